// The compressed stream driver: block headers, quantum headers, the quanta
// that the driver produces itself (uncompressed blocks, stored, fill and
// whole-quantum repeats) and the hand-off of coded quanta to each codec.
// The stream format is in codec/common/stream_format.h; the driver's entry
// points are Tess_Decompress and DecompressStream (codec/decompress_stream.h).
#pragma once

#include "codec/common/stream_format.h"
#include "codec/decompress_stream.h"
