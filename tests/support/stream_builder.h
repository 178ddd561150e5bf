// Builds compressed streams piece by piece: block headers, quantum headers of
// every kind, slice headers and raw bytes. Nothing is checked, so that tests
// can also build streams that are wrong on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tess_test {

using Bytes = std::vector<uint8_t>;

// Block-header decoder types.
enum : uint8_t { kNibbleLz = 5, kFalcon = 6, kKestrel = 10, kRansLz = 11, kCondor = 12 };

// The short-header encoding of a whole-quantum repeat distance (>= 1).
Bytes EncodeRepeatDistance(uint32_t distance);

class StreamBuilder {
 public:
  StreamBuilder& Block(uint8_t decoder_type, bool uncompressed = false, bool restart = false, bool checksum = false);
  StreamBuilder& Raw(const Bytes& bytes);
  StreamBuilder& Byte(uint8_t b);

  // Long (3-byte) quantum headers of the Falcon family.
  StreamBuilder& LongFill(uint8_t value);  // 07 FF FF v
  StreamBuilder& LongQuantum(const Bytes& payload, std::optional<uint32_t> checksum = std::nullopt);

  // Short (2-byte) quantum headers of NibbleLZ and RansLZ.
  StreamBuilder& ShortFill(uint8_t value);           // 7F FF v
  StreamBuilder& ShortStored(const Bytes& payload);  // BF FF payload
  StreamBuilder& ShortRepeat(uint32_t distance);     // 3F FF distance
  StreamBuilder& ShortQuantum(const Bytes& payload, std::optional<uint32_t> checksum = std::nullopt);

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A slice of a Falcon-family quantum payload: 3-byte header (bit 23 set,
// 4-bit mode, 19-bit size) followed by the bytes.
Bytes SliceWithHeader(const Bytes& payload, uint32_t mode = 0);

// The simplest valid encodings of a whole output: a stream of uncompressed
// blocks for the given codec, and a stream of stored quanta (short stored
// quanta for NibbleLZ and RansLZ; for the Falcon family full blocks go
// uncompressed and a shorter last quantum is stored).
Bytes UncompressedStream(const Bytes& data, uint8_t decoder_type = kKestrel);
Bytes StoredQuantaStream(const Bytes& data, uint8_t decoder_type = kKestrel);

}  // namespace tess_test
