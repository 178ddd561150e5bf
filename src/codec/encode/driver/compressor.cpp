// Tess_Compress: argument checks, the codec's setup, the driver.

#include <cstdint>
#include <memory>
#include <new>

#include "codec/compress_stream.h"
#include "codec/encode/driver/codec_table.h"
#include "codec/encode/driver/compress_blocks.h"
#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "tessary/codec.h"

namespace tess {

// What a context keeps from one call to the next: the scratch slots and the
// hasher the last call's setup built, which the next setup may take over.
struct CompressWorkspace {
  ScratchSlots slots;
  std::unique_ptr<MatchHasher> hasher;
};

CompressContext::CompressContext() noexcept = default;
CompressContext::~CompressContext() = default;

namespace {

int32_t Compress(CompressWorkspace& work, int32_t codec, const uint8_t* src, int32_t src_len, uint8_t* dst,
                 int32_t dst_capacity, int32_t level) {
  if (!src || !dst || src_len < 0 || dst_capacity < 0) return -1;
  // Room for the worst case: every block uncompressed, plus the driver's
  // working bound while a block is being encoded.
  if (int64_t(dst_capacity) < int64_t(src_len) + 0x10000) return -2;
  const CodecEntry* entry = FindCodec(codec);
  if (!entry) return -1;

  lzcoder lz;
  lz.spare_hasher = std::move(work.hasher);
  const LevelOptions* options = LevelOptionsFor(level);
  const uint8_t* window_start = src;
  entry->setup(&lz, codec, src_len, level, options, window_start, src);
  work.slots.StartCall();
  CompressCall call{lz, work.slots, entry->encode_slice};
  const int32_t written = int32_t(CompressInput(call, window_start, src, src_len, dst));
  work.hasher = lz.hasher ? std::move(lz.hasher) : std::move(lz.spare_hasher);
  return written;
}

}  // namespace

int32_t CompressStream(CompressContext& context, int32_t codec, const uint8_t* src, int32_t src_len, uint8_t* dst,
                       int32_t dst_capacity, int32_t level) {
  // Running out of memory is a failure of this call, reported as -1 like
  // any other; the context stays usable.
  try {
    if (!context.workspace_) context.workspace_ = std::make_unique<CompressWorkspace>();
    return Compress(*context.workspace_, codec, src, src_len, dst, dst_capacity, level);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace tess

// The encoders allocate their working memory per call (hashers, scratch
// slots, token lists, statistics) and release it at the end. Running out of
// memory is a failure of this call, reported as -1: it must never unwind
// into a C caller.
extern "C" TESS_API int32_t Tess_Compress(int32_t codec, const uint8_t* src, int32_t src_len, uint8_t* dst,
                                          int32_t dst_capacity, int32_t level) {
  try {
    tess::CompressWorkspace work;
    return tess::Compress(work, codec, src, src_len, dst, dst_capacity, level);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
