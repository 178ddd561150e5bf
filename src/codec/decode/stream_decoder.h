// The compressed stream driver: block headers, quantum headers, the quanta
// that the driver produces itself (uncompressed blocks, stored, fill and
// whole-quantum repeats) and the hand-off of coded quanta to each codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess {

// Block-header decoder types.
enum DecoderType : uint32_t {
  kDecoderNibbleLz = 5,
  kDecoderFalcon = 6,
  kDecoderKestrel = 10,
  kDecoderRansLz = 11,
  kDecoderCondor = 12,
};

constexpr size_t kBlockSize = 0x40000;          // output bytes per block header
constexpr size_t kLargeQuantumSize = 0x40000;   // Falcon, Kestrel, Condor
constexpr size_t kSmallQuantumSize = 0x4000;    // NibbleLZ, RansLZ
constexpr size_t kSliceSize = 0x20000;          // Falcon-family slice
constexpr size_t kDecoderScratchSize = 0x6C000;

// Tess_Decompress with an explicit writable capacity: the decoder must produce
// exactly dst_len bytes but may use [dst + dst_len, dst + dst_capacity) as
// slack for its block copies. dst_capacity >= dst_len.
int32_t DecompressStream(const uint8_t* src, int32_t src_len, uint8_t* dst, size_t dst_len, size_t dst_capacity);

}  // namespace tess
