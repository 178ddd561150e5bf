// Tess_Decompress for callers that keep spare writable bytes behind the
// output (the bundle reader keeps kDecodeSlack): the decoders may then copy
// in fixed blocks up to the end of that room instead of stepping down to
// exact copies near the end of the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/common/stream_format.h"

namespace tess {

// Decodes src[0, src_len) into exactly dst_len bytes at dst, as
// Tess_Decompress does, and may also write to [dst + dst_len,
// dst + dst_capacity), whose contents are then unspecified. Requires
// dst_capacity >= dst_len. Returns dst_len, or -1 on any failure.
int32_t DecompressStream(const uint8_t* src, int32_t src_len, uint8_t* dst, size_t dst_len, size_t dst_capacity);

}  // namespace tess
