// The codecs of Tess_Compress. A codec joins by naming its setup and slice
// encoder in its row; the driver never changes.

#include "codec/encode/driver/codec_table.h"

#include "codec/common/stream_format.h"
#include "codec/encode/condor/condor_encoder.h"
#include "codec/encode/falcon/falcon_encoder.h"
#include "codec/encode/kestrel/kestrel_encoder.h"

namespace tess {
namespace {

constexpr CodecEntry kCodecs[] = {
    {kCodecFalcon, FalconSetup, FalconEncodeSlice},
    {kCodecKestrel, KestrelSetup, KestrelEncodeSlice},
    {kCodecKestrelRaw, KestrelSetup, KestrelEncodeSlice},  // Kestrel streams, every array stored
    {kCodecCondor, CondorSetup, CondorEncodeSlice},
};

}  // namespace

const CodecEntry* FindCodec(int32_t codec_id) {
  for (const CodecEntry& entry : kCodecs) {
    if (entry.codec_id == codec_id) return &entry;
  }
  return nullptr;
}

}  // namespace tess
