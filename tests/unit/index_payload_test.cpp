// Parsing and serialising the index payload: exact round trips, truncation
// at every field, counts beyond the data and the UTF-8 messages.
#include <gtest/gtest.h>

#include <string>

#include "index/index_payload.h"
#include "support/index_builder.h"

namespace tess_test {
namespace {

using tessary::BundleRecord;
using tessary::FileRecord;
using tessary::IndexPayload;

constexpr const char* kTruncated = "failed to fill whole buffer";

struct RoundTripCase {
  const char* label;
  IndexPayload index;
};

TEST(IndexPayload, ParseAndSerialiseRoundTrip) {
  IndexPayload one_byte_remainder = SyntheticIndex({.bundles = 3, .files = 5, .remainder_bytes = 1});
  IndexPayload odd_records;
  odd_records.bundles = {{"", 0}, {"Ünïcødé/名前/😀", 0xFFFFFFFF}, {"", 7}};
  // Two records with one hash are both kept, in order.
  odd_records.files = {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                       {0x0123456789ABCDEF, 2, 0, 0},
                       {0x0123456789ABCDEF, 1, 5, 6}};
  odd_records.remainder = {0, 0, 0, 0};  // looks like counts, but is opaque

  const RoundTripCase cases[] = {
      {"empty", {}},
      {"no files, remainder", {.bundles = {{"a", 1}}, .files = {}, .remainder = {9, 8, 7}}},
      {"no bundles", {.bundles = {}, .files = {{1, 0, 2, 3}}, .remainder = {}}},
      {"ends after the last file record", SyntheticIndex({.bundles = 4, .files = 9, .remainder_bytes = 0})},
      {"one-byte remainder", one_byte_remainder},
      {"odd records", odd_records},
      {"larger", SyntheticIndex({.bundles = 300, .files = 5000, .remainder_bytes = 4096, .seed = 7})},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes payload = IndexBytes(c.index);
    auto parsed = tessary::parse_index(payload);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, c.index);
    EXPECT_EQ(tessary::serialize_index(*parsed), payload);
  }

  // Exactly 8 zero bytes: no bundles, no files, nothing left over.
  Bytes zeros(8, 0);
  auto parsed = tessary::parse_index(zeros);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_TRUE(parsed->bundles.empty() && parsed->files.empty() && parsed->remainder.empty());
  EXPECT_EQ(tessary::serialize_index(*parsed), zeros);
}

TEST(IndexPayload, TruncationAtEveryField) {
  // Without a remainder every shorter prefix ends inside a count, a name
  // length, a name, a bundle size or a file record. Each prefix is its own
  // allocation of exactly that size, so a read past it is caught.
  IndexPayload index;
  index.bundles = {{"Folder/Bundle", 123}, {"", 4}, {"é", 5}};
  index.files = {{0x1111, 0, 1, 2}, {0x2222, 2, 3, 4}};
  Bytes full = IndexBytes(index);
  ASSERT_TRUE(tessary::parse_index(full).ok());
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes prefix(full.begin(), full.begin() + n);
    auto parsed = tessary::parse_index(prefix);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), kTruncated);
  }
  EXPECT_EQ(tessary::parse_index({}).error(), kTruncated);
}

TEST(IndexPayload, CountsBeyondTheData) {
  // Counts near 2^32 must fail when the data runs out, without reserving
  // space for them first (which would throw, or abort under the sanitizers).
  const Bytes cases[] = {
      IndexBuilder().Count(0xFFFFFFFF).Count(0).Count(0).bytes(),
      IndexBuilder().Count(0xFFFFFFFF).Bundle("a", 1).Bundle("b", 2).bytes(),
      IndexBuilder().Count(0).Count(0xFFFFFFFF).File(1, 2, 3, 4).bytes(),
      IndexBuilder().Count(0).Count(0xCCCCCCCD).bytes(),  // x 20 wraps 32 bits to 4
      IndexBuilder().Count(1).U32(0xFFFFFFFF).Raw(Bytes(16, 'a')).bytes(),
  };
  for (const Bytes& payload : cases) {
    auto parsed = tessary::parse_index(payload);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), kTruncated);
  }
  // A bad name before the data runs out is reported as such.
  auto parsed = tessary::parse_index(IndexBuilder().Count(0xFFFFFFFF).Bundle("\xFF", 1).bytes());
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(IndexPayload, BundleNamesMustBeUtf8) {
  // The bad name is the second bundle, after one good one, so that the
  // index is seen to count inside the name.
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"abc\xFF", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"a\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},     // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xC3\xA9\x80", "invalid utf-8 sequence of 1 bytes from index 2"},      // stray continuation
      {"x\xF0\x9F\x41", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ab\xF0\x9F\x98!", "invalid utf-8 sequence of 3 bytes from index 2"},
      {"\xF0\x9F", "incomplete utf-8 byte sequence from index 0"},
      {"name\xE2\x82", "incomplete utf-8 byte sequence from index 4"},
      {"\xC3\xA9\xC3", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Bytes payload = IndexBuilder().Count(2).Bundle("good/ü", 1).Bundle(c.name, 2).Count(0).bytes();
    auto parsed = tessary::parse_index(payload);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.message);
  }
  // A name that the data cannot hold fails as truncated, whatever its bytes.
  auto parsed = tessary::parse_index(IndexBuilder().Count(1).U32(4).Raw({0xFF, 0xFF}).bytes());
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), kTruncated);
}

}  // namespace
}  // namespace tess_test
