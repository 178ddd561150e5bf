// The codecs of Tess_Compress. A codec joins by naming its setup and slice
// encoder in its row; the driver never changes.

#include "codec/encode/driver/codec_table.h"
#include "codec/encode/condor/condor_encoder.h"
#include "codec/encode/falcon/falcon_encoder.h"
#include "codec/encode/kestrel/kestrel_encoder.h"

namespace tess {
namespace {

constexpr CodecEntry kCodecs[] = {
    {8, FalconSetup, FalconEncodeSlice},     // Falcon
    {9, KestrelSetup, KestrelEncodeSlice},   // Kestrel
    {11, KestrelSetup, KestrelEncodeSlice},  // KestrelRaw: Kestrel streams, every array stored
    {13, CondorSetup, CondorEncodeSlice},    // Condor
};

}  // namespace

const CodecEntry* FindCodec(int32_t codec_id) {
  for (const CodecEntry& entry : kCodecs) {
    if (entry.codec_id == codec_id) return &entry;
  }
  return nullptr;
}

}  // namespace tess
