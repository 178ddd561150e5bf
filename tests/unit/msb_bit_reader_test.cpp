// The MSB-first bit readers of the array headers: unary numbers of every
// length from every bit offset, in both directions, and the array headers
// whose unary numbers end on the last bit of a full 64-bit window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "codec/common/msb_bit_reader.h"
#include "support/array_decode.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

// `offset` one bits, a unary number of `zeros`, 0xA5C3 in 16 bits, 96 zero
// bits and 0xA5C3 again: the reader must return exactly these, whatever the
// alignment of the run against its 64-bit window (a 1 bit left behind in the
// window shows up among the zeros).
TEST(MsbBitReader, UnaryNumbersOfEveryLengthAtEveryOffset) {
  for (bool backward : {false, true}) {
    for (uint32_t offset = 0; offset <= 16; ++offset) {
      for (uint32_t zeros = 0; zeros <= 140; ++zeros) {
        SCOPED_TRACE(testing::Message() << (backward ? "backward" : "forward") << ", offset " << offset << ", zeros "
                                        << zeros);
        MsbBitWriter w;
        if (offset) w.Write((1u << offset) - 1, int(offset));
        w.WriteUnary(zeros);
        w.Write(0xA5C3, 16);
        for (int i = 0; i < 3; ++i) w.Write(0, 32);
        w.Write(0xA5C3, 16);
        Bytes bytes = w.Finish();
        if (backward) std::reverse(bytes.begin(), bytes.end());
        auto check = [&](auto reader) {
          EXPECT_EQ(reader.Read(int(offset)), offset ? (1u << offset) - 1 : 0u);
          EXPECT_EQ(reader.ReadUnary(), int64_t(zeros));
          EXPECT_EQ(reader.Read(16), 0xA5C3u);
          for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.Read(32), 0u);
          EXPECT_EQ(reader.Read(16), 0xA5C3u);
          EXPECT_FALSE(reader.PastEnd());
        };
        if (backward)
          check(tess::MsbBackwardBitReader(bytes.data(), bytes.data() + bytes.size()));
        else
          check(tess::MsbBitReader(bytes.data(), bytes.data() + bytes.size()));
      }
    }
  }
}

// Headers whose first unary number runs from the end of the fields in front
// of it to bit 127: the reader empties its first window on the zeros, refills
// 64 bits and finds the 1 as the last of them. The arrays are malformed (the
// other numbers are missing) and must fail cleanly.
TEST(MsbBitReader, ArrayHeadersWithAUnaryNumberEndingAWindow) {
  struct Case {
    const char* what;
    uint8_t type;
    void (*fields)(MsbBitWriter&);
  };
  const Case cases[] = {
      {"Huffman code lengths, form C, 256 symbols", kArrayHuffman3,
       [](MsbBitWriter& w) {
         w.Write(2, 2);    // form C
         w.Write(0, 2);    // k
         w.Write(255, 8);  // n - 1: no run count follows
       }},
      {"tANS weights, run form, 256 symbols", kArrayTans,
       [](MsbBitWriter& w) {
         w.Write(0, 1);    // tANS marker bit
         w.Write(0, 2);    // table size 2^8
         w.Write(1, 1);    // run form
         w.Write(0, 3);    // k
         w.Write(255, 8);  // n - 1
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsbBitWriter w;
    c.fields(w);
    w.WriteUnary(uint32_t(127 - w.bit_count()));
    Bytes payload = w.Finish();
    ASSERT_EQ(payload.size(), 16u);
    payload.resize(40, 0);
    EXPECT_EQ(DecodeArray(CodedArray(c.type, 300, payload), 300).used, -1);
  }
}

}  // namespace
}  // namespace tess_test
