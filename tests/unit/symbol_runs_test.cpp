// The unary numbers of the run-coded symbol lists, read several at a time
// from one look at the next 32 bits: lists of short and long numbers at
// every bit offset must read exactly as one ReadUnary after another, leave
// the reader at the same position, and fail where a number runs past the
// range.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/common/msb_bit_reader.h"
#include "codec/decode/entropy/symbol_runs.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

struct UnaryCase {
  const char* name;
  std::vector<uint32_t> zeros;
};

// Numbers that end inside, on the edge of and past the 32 bits looked at.
std::vector<UnaryCase> UnaryCases() {
  std::vector<UnaryCase> cases = {
      {"all zero", std::vector<uint32_t>(300, 0)},
      {"window edges", {31, 0, 30, 1, 32, 0, 33, 2, 63, 64, 65, 0, 0, 31}},
      {"long", {200, 255, 3, 96, 0}},
  };
  std::mt19937 rng(5);
  for (int k = 0; k < 4; ++k) {
    UnaryCase c{"random", {}};
    for (int i = 0; i < 400; ++i) c.zeros.push_back(rng() % 8 == 0 ? rng() % 48 : rng() % 5);
    cases.push_back(c);
  }
  return cases;
}

TEST(SymbolRuns, UnaryNumbersReadAsOneByOne) {
  for (const UnaryCase& c : UnaryCases()) {
    for (uint32_t offset = 0; offset < 32; offset += 5) {
      // tail: bits behind the list: none (the last number ends the range),
      // a marker, or 40 bits with a 1 at the very end.
      for (int tail = 0; tail < 3; ++tail) {
        SCOPED_TRACE(testing::Message() << c.name << ", offset " << offset << ", tail " << tail);
        MsbBitWriter w;
        if (offset) w.Write(0x55555555u & ((1u << offset) - 1), int(offset));
        for (uint32_t z : c.zeros) w.WriteUnary(z);
        if (tail == 1) w.Write(0x5A, 8);
        if (tail == 2) {
          w.Write(0, 32);
          w.Write(1, 8);
        }
        const size_t end_bits = w.bit_count();
        const Bytes bytes = w.Finish();

        tess::MsbBitReader reference(bytes.data(), bytes.data() + bytes.size());
        tess::MsbBitReader reader(bytes.data(), bytes.data() + bytes.size());
        reference.Read(int(offset));
        reader.Read(int(offset));
        std::vector<uint8_t> expected, got(c.zeros.size());
        for (size_t i = 0; i < c.zeros.size(); ++i) expected.push_back(uint8_t(reference.ReadUnary()));
        ASSERT_TRUE(tess::ReadUnaryNumbers(reader, got.data(), uint32_t(got.size())));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(reader.Position(), reference.Position());
        if (tail == 1) {
          EXPECT_EQ(reader.Read(8), 0x5Au);
        }
        if (tail == 0) {
          EXPECT_EQ(reader.Position(), end_bits);
        }
      }
    }
  }
}

// A list whose last number has no closing 1 bit inside the range, as its
// zeros reach the end exactly or the range ends part-way: the read fails,
// whether that number starts inside a full 32-bit look or near the end.
TEST(SymbolRuns, UnaryNumberRunningPastTheRangeFails) {
  for (uint32_t before : {0u, 3u, 40u}) {
    for (uint32_t zeros_left : {1u, 7u, 31u, 32u, 33u, 70u}) {
      SCOPED_TRACE(testing::Message() << before << " numbers, then " << zeros_left << " zeros");
      MsbBitWriter w;
      for (uint32_t i = 0; i < before; ++i) w.WriteUnary(i % 3);
      for (uint32_t i = 0; i < zeros_left; ++i) w.Write(0, 1);
      // Pad to whole bytes with zeros: the range ends there.
      const Bytes bytes = w.Finish();
      tess::MsbBitReader reader(bytes.data(), bytes.data() + bytes.size());
      std::vector<uint8_t> got(before + 1);
      EXPECT_FALSE(tess::ReadUnaryNumbers(reader, got.data(), before + 1));
    }
  }
}

}  // namespace
}  // namespace tess_test
