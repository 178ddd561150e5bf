// The bundle writer: head fields, chunking, and payloads read back.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <cstring>
#include <string>

#include "bundle/bundle_reader.h"
#include "bundle/bundle_writer.h"

namespace tess_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies four bytes from offset `at` in host byte order; the caller keeps `at + 4` within the
// buffer.
uint32_t Le32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint64_t Le64(const Bytes& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

Bytes Payload(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7919) >> 5 ^ (i >> 13));
  return b;
}

TEST(BundleWriter, EmptyPayloadIsTheHeadAlone) {
  auto bundle = tessary::write_bundle({});
  ASSERT_TRUE(bundle) << bundle.error();
  // With no payload there are no chunk entries or streams, so the bundle is the 60-byte head. Byte
  // 42 is the third byte of the 32-bit field at 40, so 0x40000 is stored as 00 00 04 00.
  Bytes expected(60, 0);
  expected[8] = 48;  // head size
  expected[12] = 9;  // codec
  expected[16] = 1;
  expected[42] = 0x04;  // chunk granularity 0x40000
  EXPECT_EQ(*bundle, expected);
}

TEST(BundleWriter, HeadDescribesTheChunksAndReadsBack) {
  struct Case {
    size_t size;
    uint32_t chunks;
  };
  // The chunk count is the size divided by 0x40000, rounded up: 0x40001 needs 2 chunks, and 3 *
  // 0x40000 + 77 needs 4.
  const Case cases[] = {{1, 1}, {1000, 1}, {0x40000, 1}, {0x40001, 2}, {3 * 0x40000 + 77, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes payload = Payload(c.size);
    auto result = tessary::write_bundle(payload);
    ASSERT_TRUE(result) << result.error();
    const Bytes& b = *result;
    const uint32_t n = c.chunks;
    EXPECT_EQ(Le32(b, 0), c.size);
    EXPECT_EQ(Le64(b, 20), c.size);
    // The field at 8 grows by one four-byte entry per chunk; four chunks give 48 + 16 = 64.
    EXPECT_EQ(Le32(b, 8), 48 + 4 * n);
    EXPECT_EQ(Le32(b, 12), 9u);
    EXPECT_EQ(Le32(b, 16), 1u);
    EXPECT_EQ(Le32(b, 36), n);
    EXPECT_EQ(Le32(b, 40), 0x40000u);
    EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 60), Bytes(16, 0));
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += Le32(b, 60 + 4 * i);
    EXPECT_EQ(Le32(b, 4), total);
    EXPECT_EQ(Le64(b, 28), total);
    // The layout is the 60-byte head, n entries starting at offset 60, and then the chunk streams
    // back to back, whose lengths sum to `total`.
    EXPECT_EQ(b.size(), 60 + 4 * n + total);
    // The last chunk's stream is a complete stream for the remaining bytes.
    auto back = tessary::decompress_bundle(b);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, payload);
  }
}

TEST(BundleWriter, CompressorFailureNamesTheCall) {
  Bytes chunk = Payload(5);
  // The error text carries the return code, codec, level and input length, so a failure can be
  // traced to its call.
  auto r = tessary::compress_chunk(chunk, 10, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Tess_Compress failed: code=-1 codec=10 level=4 input_len=5");
  // An empty chunk never reaches the compressor.
  auto empty = tessary::compress_chunk({}, 10, 4);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(BundleWriter, PayloadOf2GiBIsRejectedBeforeCompressing) {
#ifdef _WIN32
  GTEST_SKIP() << "reserves address space with the POSIX mapping call";
#else
  // Reserved address space only: the writer must not touch it.
  const size_t size = size_t(1) << 31;
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto r = tessary::write_bundle(std::span<const uint8_t>(static_cast<const uint8_t*>(p), size));
  // The mapping is released before the asserts, which can return early.
  munmap(p, size);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "payload of 2147483648 bytes is too large for a bundle (limit 2147483647 bytes)");
#endif
}

}  // namespace
}  // namespace tess_test
