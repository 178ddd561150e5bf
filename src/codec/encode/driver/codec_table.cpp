// The codecs of Tess_Compress. A codec joins by naming its setup and slice
// encoder in its row; the driver never changes.
//
// Until a codec's own encoder exists its row uses an interim setup that fills
// the fields the driver reads (the same values the codec's setup will store)
// and a slice encoder that gives up on every slice, so that the driver writes
// stored, fill and entropy-only slices and the streams stay valid.

#include <cassert>

#include "codec/encode/driver/codec_table.h"

#include "codec/common/stream_format.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/falcon/falcon_encoder.h"
#include "codec/encode/kestrel/kestrel_encoder.h"

namespace tess {
namespace {

void InterimCondorSetup(lzcoder* lz, int32_t codec_id, int32_t, int32_t level, const LevelOptions* options,
                        [[maybe_unused]] const uint8_t* src_base, [[maybe_unused]] const uint8_t* src_start) {
  assert(src_base && src_start);
  uint32_t flags = 0xFF;
  if (level <= 3) flags -= 0x20;
  if (level <= 2) flags -= 0x10;
  if (level <= 1) flags -= 0x02;
  lz->codec_id = codec_id;
  lz->level = level;
  lz->options = options;
  lz->slice_size = kSliceSize;
  lz->entropy_flags = flags;
  lz->encode_flags = 0;
  lz->speed_tradeoff = SpeedTradeoff(*options, 0.0025f);
  lz->try_entropy_only = true;
  lz->bounded_chunks = level >= 6;
  lz->decoder_type = kDecoderCondor;
}

int GiveUpEncodeSlice(lzcoder*, ScratchSlots*, const MatchTable*, const uint8_t*, int32_t, uint8_t*, uint8_t*, int64_t,
                      int32_t*, float*) {
  return -1;
}

constexpr CodecEntry kCodecs[] = {
    {kCodecFalcon, FalconSetup, FalconEncodeSlice},
    {kCodecKestrel, KestrelSetup, KestrelEncodeSlice},
    {kCodecKestrelRaw, KestrelSetup, KestrelEncodeSlice},  // Kestrel streams, every array stored
    {kCodecCondor, InterimCondorSetup, GiveUpEncodeSlice},
};

}  // namespace

const CodecEntry* FindCodec(int32_t codec_id) {
  for (const CodecEntry& entry : kCodecs) {
    if (entry.codec_id == codec_id) return &entry;
  }
  return nullptr;
}

}  // namespace tess
