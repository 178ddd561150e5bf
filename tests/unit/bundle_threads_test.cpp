// Bundles read and written on several threads: the same bytes, and the same
// failure (the first failing chunk's), as on one thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <thread>

#include "bundle/bundle_reader.h"
#include "bundle/bundle_writer.h"
#include "platform/parallel.h"

namespace tess_test {
namespace {

using Bytes = std::vector<uint8_t>;
using tessary::ThreadPool;

constexpr size_t kChunk = 0x40000;

// Text-like runs, noise and zeros, so that chunks take different times and
// compress to different sizes.
Bytes MixedPayload(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    const size_t region = (i / 50000) % 3;
    if (region == 0) b[i] = uint8_t("the quick brown fox "[i % 20] ^ ((i >> 12) & 1));
    if (region == 1) b[i] = uint8_t(x >> 24);
    if (region == 2) b[i] = uint8_t(i >> 16);
  }
  return b;
}

uint32_t Le32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Where chunk i of a bundle file starts.
size_t ChunkStart(const Bytes& bundle, size_t i) {
  const uint32_t count = Le32(bundle, 36);
  size_t at = 60 + 4 * size_t(count);
  for (size_t k = 0; k < i; ++k) at += Le32(bundle, 60 + 4 * k);
  return at;
}

// Sequential (no workers), one worker beside the caller, and more threads
// than chunks.
const size_t kWorkerCounts[] = {0, 1, 9};

TEST(BundleThreads, WriteAndReadGiveTheSameBytesOnAnyNumberOfThreads) {
  const Bytes payload = MixedPayload(5 * kChunk + 1234);  // six chunks, the last one short
  ThreadPool sequential(0);
  auto expected = tessary::write_bundle(payload, sequential);
  ASSERT_TRUE(expected) << expected.error();
  ASSERT_EQ(Le32(*expected, 36), 6u);
  for (size_t workers : kWorkerCounts) {
    SCOPED_TRACE(workers);
    ThreadPool pool(workers);
    auto bundle = tessary::write_bundle(payload, pool);
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_TRUE(*bundle == *expected);
    auto back = tessary::decompress_bundle(*expected, pool);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == payload);
    auto buffer = tessary::decompress_bundle_buffer(*expected, pool);
    ASSERT_TRUE(buffer) << buffer.error();
    EXPECT_TRUE(Bytes(buffer->bytes().begin(), buffer->bytes().end()) == payload);
  }
}

TEST(BundleThreads, ReadingFailsAtTheFirstFailingChunk) {
  // Chunks 2 and 5 (of 7) are corrupt; whichever thread meets which first,
  // the failure names chunk 2, as when the chunks are decoded in order.
  const Bytes payload = MixedPayload(6 * kChunk + 99);
  ThreadPool sequential(0);
  auto bundle = tessary::write_bundle(payload, sequential);
  ASSERT_TRUE(bundle) << bundle.error();
  Bytes corrupt = *bundle;
  corrupt[ChunkStart(corrupt, 1)] = 0x0D;  // not a block header
  corrupt[ChunkStart(corrupt, 4)] = 0x0D;
  Bytes last_corrupt = *bundle;
  last_corrupt[ChunkStart(last_corrupt, 6)] = 0x0D;
  struct Case {
    const char* what;
    const Bytes& file;
    const char* message;
  };
  const Case cases[] = {{"chunks 2 and 5", corrupt, "chunk 2 of 7 failed to decompress"},
                        {"last chunk", last_corrupt, "chunk 7 of 7 failed to decompress"}};
  for (const Case& c : cases) {
    for (size_t workers : kWorkerCounts) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
      ThreadPool pool(workers);
      auto back = tessary::decompress_bundle(c.file, pool);
      ASSERT_FALSE(back);
      EXPECT_EQ(back.error(), c.message);
      auto buffer = tessary::decompress_bundle_buffer(c.file, pool);
      ASSERT_FALSE(buffer);
      EXPECT_EQ(buffer.error(), c.message);
    }
  }
}

// Collects the pieces a bundle's payload is handed on in; fails on the
// piece numbered `fail_at`, and counts the pieces handed on after that.
struct Pieces {
  size_t fail_at = SIZE_MAX;
  std::vector<Bytes> taken;
  size_t after_failure = 0;

  tessary::PayloadSink sink() {
    return [this](std::span<const uint8_t> piece) -> tessary::Status {
      if (taken.size() > fail_at) ++after_failure;
      taken.emplace_back(piece.begin(), piece.end());
      if (taken.size() == fail_at + 1) return tessary::Failure{"sink failed"};
      return tessary::Ok();
    };
  }
  Bytes joined() const {
    Bytes all;
    for (const Bytes& p : taken) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

TEST(BundleThreads, PayloadGoesOnInOrderInPiecesOfWholeChunks) {
  const Bytes payload = MixedPayload(6 * kChunk + 777);  // seven chunks, the last one short
  ThreadPool sequential(0);
  auto bundle = tessary::write_bundle(payload, sequential);
  ASSERT_TRUE(bundle) << bundle.error();
  // Pieces of at most 2 chunks, of 1 chunk (a piece smaller than a chunk
  // still takes one), and one piece of everything.
  const std::pair<size_t, std::vector<size_t>> piece_sizes[] = {
      {2 * kChunk, {2 * kChunk, 2 * kChunk, 2 * kChunk, 777}},
      {1000, {kChunk, kChunk, kChunk, kChunk, kChunk, kChunk, 777}},
      {size_t(1) << 30, {payload.size()}},
  };
  for (const auto& [piece_bytes, expected_sizes] : piece_sizes) {
    for (size_t workers : kWorkerCounts) {
      SCOPED_TRACE(std::to_string(piece_bytes) + " bytes, " + std::to_string(workers) + " workers");
      ThreadPool pool(workers);
      Pieces pieces;
      auto status = tessary::decompress_bundle_to(*bundle, pieces.sink(), pool, piece_bytes);
      ASSERT_TRUE(status) << status.error();
      std::vector<size_t> sizes;
      for (const Bytes& p : pieces.taken) sizes.push_back(p.size());
      EXPECT_EQ(sizes, expected_sizes);
      EXPECT_TRUE(pieces.joined() == payload);
    }
  }
}

TEST(BundleThreads, AFailingChunkOutranksAFailingSink) {
  const Bytes payload = MixedPayload(6 * kChunk + 99);
  ThreadPool sequential(0);
  auto bundle = tessary::write_bundle(payload, sequential);
  ASSERT_TRUE(bundle) << bundle.error();
  Bytes corrupt = *bundle;
  corrupt[ChunkStart(corrupt, 5)] = 0x0D;
  struct Case {
    const char* what;
    const Bytes& file;
    size_t fail_at;
    const char* message;
    size_t pieces;  // handed on in all
  };
  // Pieces of one chunk: those before chunk 6's are handed on; when the
  // sink fails on the first, chunk 6's failure is found all the same, and
  // without a failing chunk the sink's failure stands. A failed sink is
  // handed nothing more.
  const Case cases[] = {
      {"chunk 6 fails", corrupt, SIZE_MAX, "chunk 6 of 7 failed to decompress", 5},
      {"sink and chunk 6 fail", corrupt, 0, "chunk 6 of 7 failed to decompress", 1},
      {"sink fails", *bundle, 1, "sink failed", 2},
  };
  for (const Case& c : cases) {
    for (size_t workers : kWorkerCounts) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
      ThreadPool pool(workers);
      Pieces pieces;
      pieces.fail_at = c.fail_at;
      auto status = tessary::decompress_bundle_to(c.file, pieces.sink(), pool, kChunk);
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), c.message);
      EXPECT_EQ(pieces.taken.size(), c.pieces);
      EXPECT_EQ(pieces.after_failure, 0u);
    }
  }
}

// Stores every chunk as it is, except those that start with byte 11 or 13:
// those fail with that byte's negative, the first of them slowly, so that on
// several threads the later failure comes first.
int32_t FailOnMarkedChunks(int32_t, const uint8_t* src, int32_t src_len, uint8_t* dst, int32_t, int32_t) {
  if (src[0] == 11) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  if (src[0] == 11 || src[0] == 13) return -int32_t(src[0]);
  std::memcpy(dst, src, size_t(src_len));
  return src_len;
}

TEST(BundleThreads, WritingFailsWithTheFirstFailingChunksMessage) {
  Bytes payload(6 * kChunk, 1);
  payload[1 * kChunk] = 11;
  payload[3 * kChunk] = 13;
  for (size_t workers : kWorkerCounts) {
    SCOPED_TRACE(workers);
    ThreadPool pool(workers);
    auto bundle = tessary::write_bundle_with(payload, pool, FailOnMarkedChunks);
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error(), "Tess_Compress failed: code=-11 codec=9 level=4 input_len=262144");
  }
}

}  // namespace
}  // namespace tess_test
