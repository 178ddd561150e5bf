// The compressed stream format as both sides see it: codec identifiers,
// decoder types, the block, quantum and slice headers, their sizes, and the
// working memory a decoder is given.
//
// A stream is a run of blocks, one per 256 KiB of output. A block starts with
// a 2-byte header:
//   byte 0  bits 0-3 magic 0xC, bits 4-5 reserved (0), bit 6 uncompressed,
//           bit 7 restart the adaptive models
//   byte 1  bits 0-6 decoder type, bit 7 every quantum header carries a
//           24-bit checksum
// A block holds one 256 KiB quantum (Falcon, Kestrel, Condor; 3-byte quantum
// header) or up to sixteen 16 KiB quanta (NibbleLZ, RansLZ; 2-byte header).
// A Falcon-family quantum holds slices of 128 KiB output each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess {

// Codec identifiers of Tess_Compress.
inline constexpr int32_t kCodecFalcon = 8;
inline constexpr int32_t kCodecKestrel = 9;
inline constexpr int32_t kCodecKestrelRaw = 11;  // Kestrel streams, every array stored
inline constexpr int32_t kCodecCondor = 13;

// Block-header decoder types.
enum DecoderType : uint32_t {
  kDecoderNibbleLz = 5,
  kDecoderFalcon = 6,
  kDecoderKestrel = 10,
  kDecoderRansLz = 11,
  kDecoderCondor = 12,
};

// Block header.
inline constexpr size_t kBlockHeaderSize = 2;
inline constexpr uint8_t kBlockMagic = 0x0C;  // byte 0, bits 0-3
inline constexpr uint8_t kBlockMagicMask = 0x0F;
inline constexpr uint8_t kBlockReservedMask = 0x30;     // byte 0, bits 4-5: must be 0
inline constexpr uint8_t kBlockUncompressed = 0x40;     // byte 0
inline constexpr uint8_t kBlockRestart = 0x80;          // byte 0
inline constexpr uint8_t kBlockDecoderTypeMask = 0x7F;  // byte 1
inline constexpr uint8_t kBlockChecksum = 0x80;         // byte 1

// Long quantum header (Falcon family): 24 bits, compressed size - 1 in the
// low 18; 07 FF FF followed by one byte is a fill quantum.
inline constexpr size_t kLongQuantumHeaderSize = 3;
inline constexpr uint32_t kLongQuantumSizeMask = 0x3FFFF;
inline constexpr uint32_t kLongQuantumFill = 0x07FFFF;

// Short quantum header (NibbleLZ, RansLZ): 16 bits, compressed size - 1 in
// the low 14; all 14 set selects a repeat, fill or stored quantum by the top
// two bits.
inline constexpr size_t kShortQuantumHeaderSize = 2;
inline constexpr uint32_t kShortQuantumSizeMask = 0x3FFF;

// The 24-bit checksum behind a quantum header when the block asks for it.
inline constexpr size_t kQuantumChecksumSize = 3;

// Slice header (Falcon family): 24 bits with bit 23 set (a slice whose first
// byte has bit 7 clear is one entropy-coded array instead); the slice size in
// the low 19 bits, the codec's slice mode in bits 19-22. Mode 0 with a size
// equal to the slice's output length: stored slice.
inline constexpr size_t kSliceHeaderSize = 3;
inline constexpr uint32_t kSliceHeaderFlag = 0x800000;
inline constexpr uint32_t kSliceSizeMask = 0x7FFFF;
inline constexpr uint32_t kSliceModeShift = 19;

// Sizes.
inline constexpr size_t kBlockSize = 0x40000;         // output bytes per block header
inline constexpr size_t kLargeQuantumSize = 0x40000;  // Falcon, Kestrel, Condor
inline constexpr size_t kSmallQuantumSize = 0x4000;   // NibbleLZ, RansLZ
inline constexpr size_t kSliceSize = 0x20000;         // Falcon-family slice

// The decoder's working memory, one area per call: temporary space within a
// Falcon-family quantum, the model state of NibbleLZ and RansLZ.
inline constexpr size_t kDecoderScratchSize = 0x6C000;

// Spare bytes a caller may make writable behind the output so that the
// Falcon-family decoders can copy in fixed blocks up to its end. The format
// never needs them.
inline constexpr size_t kDecodeSlack = 64;

}  // namespace tess
