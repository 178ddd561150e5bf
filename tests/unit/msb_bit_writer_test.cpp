// The MSB-first bit writers of the encoders' headers and length streams.
#include <gtest/gtest.h>

#include <vector>

#include "codec/common/msb_bit_writer.h"
#include "unit/entropy_sources.h"

namespace tess_test {
namespace {

// One write: the value, its width in bits, and whether it goes through WriteAndFlush instead of
// Write.
struct Field {
  uint32_t value;
  int bits;
  bool flush;
};

// Random fields of up to 24 bits, flushed now and then and always once 24
// bits are pending, so that a write never finds fewer than 24 + 7 free bits.
std::vector<Field> RandomFields(uint32_t seed) {
  std::vector<Field> fields;
  uint32_t x = seed;
  int pending = 0;
  for (int i = 0; i < 300; i++) {
    const int bits = int(NextRandom(x) % 25);
    const bool flush = NextRandom(x) % 3 == 0 || pending + bits >= 24;
    pending = flush ? 0 : pending + bits;
    // A zero-width field gets value 0 without drawing a random number; others are masked to their
    // width.
    fields.push_back({bits ? NextRandom(x) & ((1u << bits) - 1) : 0, bits, flush});
  }
  return fields;
}

// The expected bit stream: each field's bits from its most significant down.
std::vector<bool> BitsOf(const std::vector<Field>& fields) {
  std::vector<bool> bits;
  for (const Field& f : fields)
    for (int b = f.bits - 1; b >= 0; b--) bits.push_back((f.value >> b) & 1);
  return bits;
}

// Bit i goes to byte i / 8 at position 7 - i % 8, so bits 1, 0, 1 pack to 0b10100000 and the last
// byte is zero-padded.
Bytes Pack(const std::vector<bool>& bits) {
  Bytes out((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); i++) out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
  return out;
}

TEST(MsbBitWriter, ForwardBitsComeOutMostSignificantFirst) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<Field> fields = RandomFields(seed);
    const Bytes expected = Pack(BitsOf(fields));
    // The 8 spare bytes filled with 0xEE let an overrun past Length() go unnoticed by the compare,
    // which only reads the written prefix.
    Bytes buf(expected.size() + 8, 0xEE);
    tess::MsbBitWriter w(buf.data());
    for (const Field& f : fields) f.flush ? w.WriteAndFlush(f.value, f.bits) : w.Write(f.value, f.bits);
    w.Flush();
    EXPECT_EQ(w.TotalBits(), BitsOf(fields).size());
    ASSERT_EQ(size_t(w.Length()), expected.size());
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + w.Length()), expected);
  }
}

TEST(MsbBitWriter, BackwardBytesReadDownwardGiveTheBits) {
  for (uint32_t seed : {4u, 5u}) {
    const std::vector<Field> fields = RandomFields(seed);
    const Bytes expected = Pack(BitsOf(fields));
    Bytes buf(expected.size() + 8, 0xEE);
    // The backward writer grows down from the end of the buffer.
    tess::MsbBitWriterBackward w(buf.data() + buf.size());
    for (const Field& f : fields) f.flush ? w.WriteAndFlush(f.value, f.bits) : w.Write(f.value, f.bits);
    w.Flush();
    ASSERT_EQ(size_t(w.Length()), expected.size());
    // With 8 spare bytes, Start() landing at buf + 8 means exactly expected.size() bytes were
    // written, ending at the buffer's end.
    EXPECT_EQ(w.Start(), buf.data() + 8);
    Bytes downward(buf.rbegin(), buf.rbegin() + w.Length());
    EXPECT_EQ(downward, expected);
  }
}

// A flushed partial byte is written padded with zeros, then overwritten as later bits fill it: 101
// and 11111 make 0b10111111, and the next bit starts a second byte.
TEST(MsbBitWriter, PartialByteIsPaddedAndRewritten) {
  uint8_t buf[16] = {};
  tess::MsbBitWriter w(buf);
  w.WriteAndFlush(0b101, 3);
  EXPECT_EQ(w.Length(), 1);
  EXPECT_EQ(buf[0], 0b10100000);
  w.WriteAndFlush(0b11111, 5);
  w.WriteAndFlush(1, 1);
  EXPECT_EQ(w.Length(), 2);
  EXPECT_EQ(buf[0], 0b10111111);
  EXPECT_EQ(buf[1], 0b10000000);
}

}  // namespace
}  // namespace tess_test
