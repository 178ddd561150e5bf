// Tess_Compress: argument checks, the codec's setup, the driver.

#include <cstdint>
#include <new>

#include "codec/encode/driver/codec_table.h"
#include "codec/encode/driver/compress_blocks.h"
#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "tessary/codec.h"

extern "C" TESS_API int32_t Tess_Compress(int32_t codec, const uint8_t* src, int32_t src_len, uint8_t* dst,
                                          int32_t dst_capacity, int32_t level) {
  using namespace tess;
  if (!src || !dst || src_len < 0 || dst_capacity < 0) return -1;
  // Room for the worst case: every block uncompressed, plus the driver's
  // working bound while a block is being encoded.
  if (int64_t(dst_capacity) < int64_t(src_len) + 0x10000) return -2;
  const CodecEntry* entry = FindCodec(codec);
  if (!entry) return -1;

  // The encoders allocate their working buffers per call (hashers, scratch
  // slots, token lists, statistics). Running out of memory is a failure of
  // this call, reported as -1 like any other: it must never unwind into a C
  // caller.
  try {
    lzcoder lz;
    const LevelOptions* options = LevelOptionsFor(level);
    const uint8_t* window_start = src;
    entry->setup(&lz, codec, src_len, level, options, window_start, src);
    ScratchSlots slots;
    CompressCall call{lz, slots, entry->encode_slice};
    return int32_t(CompressInput(call, window_start, src, src_len, dst));
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
