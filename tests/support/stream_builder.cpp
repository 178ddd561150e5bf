/*
 * Appends the byte-level pieces of compressed streams to one buffer. Each StreamBuilder method
 * adds one block or quantum header, with its payload where it has one, and returns the builder so
 * calls chain. The free functions build whole streams from those pieces. Callers must issue
 * headers in stream order, and no field width is checked.
 */
#include "support/stream_builder.h"

#include <algorithm>

namespace tess_test {

namespace {
void PutBE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void PutBE24(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 16));
  PutBE16(b, v);
}
}  // namespace

Bytes EncodeRepeatDistance(uint32_t distance) {
  Bytes out;
  // For distances 1 to 0x8000 the short form has bit 15 set (1 gives 0x8000), while the long form
  // below keeps bit 15 clear.
  if (distance <= 0x8000) {
    PutBE16(out, distance + 0x7FFF);
    return out;
  }
  // The rest, s, then goes out seven bits per byte, with bit 7 set only on the last byte. Example:
  // distance 0x408001 gives x = 0x400000, low part 00 00 and s = 0x80; the loop writes 00 and
  // leaves s = 0, so the bytes are 00 00 00 80.
  uint32_t x = distance - 0x8001;
  PutBE16(out, x & 0x7FFF);
  uint32_t s = x >> 15;
  // Non-final bytes contribute (byte + 0x80) << 7i, the final one
  // (byte - 0x80) << 7i.
  while (s >= 0x80) {
    out.push_back(uint8_t(s & 0x7F));
    s = (s >> 7) - 1;
  }
  out.push_back(uint8_t(s + 0x80));
  return out;
}

// Bit 6 marks an uncompressed block and bit 7 a restart; bit 7 of the type byte flags a checksum,
// and the type itself is not masked.
StreamBuilder& StreamBuilder::Block(uint8_t type, bool uncompressed, bool restart, bool checksum) {
  bytes_.push_back(uint8_t(0x0C | (uncompressed ? 0x40 : 0) | (restart ? 0x80 : 0)));
  bytes_.push_back(uint8_t(type | (checksum ? 0x80 : 0)));
  return *this;
}

StreamBuilder& StreamBuilder::Raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

StreamBuilder& StreamBuilder::Byte(uint8_t b) {
  bytes_.push_back(b);
  return *this;
}

StreamBuilder& StreamBuilder::LongFill(uint8_t value) { return Raw({0x07, 0xFF, 0xFF, value}); }

// Writes the payload size minus 1 in 18 bits, so 0x5000 bytes give 00 4F FF; an optional 3-byte
// checksum comes before the payload.
StreamBuilder& StreamBuilder::LongQuantum(const Bytes& payload, std::optional<uint32_t> checksum) {
  PutBE24(bytes_, uint32_t(payload.size() - 1) & 0x3FFFF);
  if (checksum) PutBE24(bytes_, *checksum);
  return Raw(payload);
}

StreamBuilder& StreamBuilder::ShortFill(uint8_t value) { return Raw({0x7F, 0xFF, value}); }

StreamBuilder& StreamBuilder::ShortStored(const Bytes& payload) {
  Raw({0xBF, 0xFF});
  return Raw(payload);
}

StreamBuilder& StreamBuilder::ShortRepeat(uint32_t distance) {
  Raw({0x3F, 0xFF});
  return Raw(EncodeRepeatDistance(distance));
}

StreamBuilder& StreamBuilder::ShortQuantum(const Bytes& payload, std::optional<uint32_t> checksum) {
  PutBE16(bytes_, uint32_t(payload.size() - 1) & 0x3FFF);
  if (checksum) PutBE24(bytes_, *checksum);
  return Raw(payload);
}

// Mode 1 with 100 bytes gives 0x880064, written as 88 00 64; a size of 2^19 or more carries into
// the mode bits.
Bytes SliceWithHeader(const Bytes& payload, uint32_t mode) {
  Bytes out;
  PutBE24(out, 0x800000 | (mode << 19) | uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes UncompressedStream(const Bytes& data, uint8_t decoder_type) {
  StreamBuilder sb;
  for (size_t pos = 0; pos < data.size(); pos += 0x40000) {
    size_t n = std::min<size_t>(0x40000, data.size() - pos);
    sb.Block(decoder_type, true).Raw(Bytes(data.begin() + pos, data.begin() + pos + n));
  }
  return sb.bytes();
}

Bytes StoredQuantaStream(const Bytes& data, uint8_t decoder_type) {
  const bool small = decoder_type == kNibbleLz || decoder_type == kRansLz;
  const size_t quantum = small ? 0x4000 : 0x40000;
  StreamBuilder sb;
  for (size_t pos = 0; pos < data.size(); pos += quantum) {
    size_t n = std::min<size_t>(quantum, data.size() - pos);
    Bytes q(data.begin() + pos, data.begin() + pos + n);
    if (small) {
      // Short quanta are 16 KiB, so a block header opens at each 256 KiB boundary, before every
      // sixteenth quantum.
      if (pos % 0x40000 == 0) sb.Block(decoder_type);
      sb.ShortStored(q);
    } else if (n == quantum) {
      // A full 256 KiB quantum has no stored form (its size field would be
      // the fill marker): the block goes uncompressed.
      sb.Block(decoder_type, true).Raw(q);
    } else {
      // A coded-quantum header whose size equals the output is stored.
      sb.Block(decoder_type).LongQuantum(q);
    }
  }
  return sb.bytes();
}

}  // namespace tess_test
