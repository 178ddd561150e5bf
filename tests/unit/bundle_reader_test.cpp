// Reading bundles: chunk layout, the size rules and malformed files.
#include <gtest/gtest.h>

#include "bundle/bundle_reader.h"
#include "support/bundle_builder.h"
#include "support/stream_builder.h"

namespace tess_test {
namespace {

// Deterministic bytes: the top byte of each step of a 32-bit LCG, the same for the same seed.
Bytes Pattern(size_t n, uint32_t seed = 7) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    c = uint8_t(x >> 24);
  }
  return b;
}

// Requires pos + n to lie within data.
Bytes Slice(const Bytes& data, size_t pos, size_t n) { return Bytes(data.begin() + pos, data.begin() + pos + n); }

TEST(BundleReader, ChunkKindsAcrossSeveralChunks) {
  // Four chunks, each a different stream form.
  const size_t kChunk = 0x40000;
  Bytes payload = Pattern(3 * kChunk + 0x5000);
  // Chunk 2 is all 0x5A, so a single fill header stands for its 256 KiB.
  std::fill(payload.begin() + kChunk, payload.begin() + 2 * kChunk, 0x5A);  // fill chunk
  // Chunk 3: stored NibbleLZ quanta and a whole-quantum repeat.
  for (size_t i = 2 * kChunk + 0x4000; i < 2 * kChunk + 0x8000; ++i) payload[i] = payload[i - 0x4000];
  StreamBuilder third;
  // Sixteen 16 KiB quanta in all: one stored, one repeat of the quantum 0x4000 bytes back (the
  // copy made above), then 14 stored from offset 0x8000.
  third.Block(kNibbleLz).ShortStored(Slice(payload, 2 * kChunk, 0x4000)).ShortRepeat(0x4000);
  for (size_t pos = 0x8000; pos < kChunk; pos += 0x4000) third.ShortStored(Slice(payload, 2 * kChunk + pos, 0x4000));

  BundleSpec spec;
  spec.uncompressed_size = payload.size();
  // Chunk 1 is uncompressed, chunk 2 a Kestrel fill, chunk 3 the NibbleLZ quanta, and chunk 4 a
  // single 0x5000-byte stored Condor quantum, since a short last quantum gets a long header.
  spec.chunks = {
      UncompressedStream(Slice(payload, 0, kChunk)),
      StreamBuilder().Block(kKestrel).LongFill(0x5A).bytes(),
      third.bytes(),
      StoredQuantaStream(Slice(payload, 3 * kChunk, 0x5000), kCondor),
  };
  auto result = tessary::decompress_bundle(BuildBundle(spec));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, payload);
}

TEST(BundleReader, ChunkBoundaries) {
  // Exactly one chunk's worth, and one byte more (a second chunk of 1 byte);
  // trailing bytes after the last chunk are ignored.
  for (size_t size : {size_t(1), size_t(0x40000), size_t(0x40001)}) {
    SCOPED_TRACE(size);
    // The size doubles as the seed, so each case gets its own bytes.
    Bytes payload = Pattern(size, uint32_t(size));
    Bytes bundle = UncompressedBundle(payload);
    bundle.insert(bundle.end(), {1, 2, 3});
    auto result = tessary::decompress_bundle(bundle);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, payload);
  }
}

TEST(BundleReader, ReadIntoReportsTheNeededCapacity) {
  Bytes payload = Pattern(1000);
  Bytes bundle = UncompressedBundle(payload);
  std::vector<uint8_t> out;
  // With an empty vector the call writes nothing and returns the capacity it needs; once reserve
  // provides that capacity, it fills out and returns 0.
  auto needed = tessary::read_bundle_into(bundle, out);
  ASSERT_TRUE(needed.ok());
  EXPECT_EQ(*needed, 1000u);
  EXPECT_TRUE(out.empty());
  out.reserve(1000);
  auto done = tessary::read_bundle_into(bundle, out);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, 0u);
  EXPECT_EQ(out, payload);
}

TEST(BundleReader, CodecFieldIsNotRead) {
  Bytes payload = Pattern(300);
  BundleSpec spec;
  spec.uncompressed_size = payload.size();
  // 13 is not the Kestrel type that the chunk's block header carries, yet the payload decodes.
  spec.codec = 13;
  spec.chunks = {UncompressedStream(payload)};
  auto result = tessary::decompress_bundle(BuildBundle(spec));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, payload);
}

struct BadBundle {
  const char* name;
  Bytes file;
  const char* message;
};

// Takes the spec by value, so the caller's spec keeps its own size.
Bytes WithSize(BundleSpec spec, uint64_t size) {
  spec.uncompressed_size = size;
  return BuildBundle(spec);
}

TEST(BundleReader, MalformedBundlesFailCleanly) {
  Bytes payload = Pattern(5000);
  BundleSpec good;
  good.uncompressed_size = payload.size();
  good.chunks = {UncompressedStream(payload)};
  Bytes good_file = BuildBundle(good);

  BundleSpec corrupt = good;
  corrupt.chunks[0][0] = 0x0D;  // bad block magic

  BundleSpec second_bad = good;
  second_bad.uncompressed_size = 0x40000 + 10;
  // The declared size splits into 256 KiB for chunk 1 and 10 bytes for chunk 2.
  second_bad.chunks = {StreamBuilder().Block(kKestrel).LongFill(1).bytes(),
                       StreamBuilder().Block(kKestrel).LongFill(1).bytes()};
  second_bad.chunks[1].push_back(0);  // trailing byte inside the chunk

  BundleSpec many = good;
  many.chunk_count = 1000000;  // size table far beyond the file

  BundleSpec huge_granularity = good;
  huge_granularity.granularity = 0xFFFFFFFF;

  BundleSpec absurd_claim;
  absurd_claim.chunks = {StreamBuilder().Block(kKestrel).LongFill(1).bytes()};
  // The one chunk is 6 bytes, a 2-byte block header and a 4-byte fill header, set against a 2 GiB
  // claim.
  absurd_claim.granularity = 0x7FFFFFFF;

  // 62 bytes is the 60-byte head plus part of the first size entry; dropping the file's last byte
  // cuts the only chunk short.
  const BadBundle cases[] = {
      {"empty file", {}, "bundle is truncated: 0 bytes, shorter than its 60-byte head"},
      {"59-byte head", Bytes(good_file.begin(), good_file.begin() + 59),
       "bundle is truncated: 59 bytes, shorter than its 60-byte head"},
      {"truncated size table", Bytes(good_file.begin(), good_file.begin() + 62),
       "bundle is truncated: its chunk size table of 1 entries runs past the end of the file"},
      {"truncated chunk", Bytes(good_file.begin(), good_file.end() - 1),
       "bundle is truncated: chunk 1 of 1 runs past the end of the file"},
      {"size table of a million", BuildBundle(many),
       "bundle is truncated: its chunk size table of 1000000 entries runs past the end of the file"},
      {"corrupt chunk", BuildBundle(corrupt), "chunk 1 of 1 failed to decompress"},
      {"second chunk corrupt", BuildBundle(second_bad), "chunk 2 of 2 failed to decompress"},
      {"declared size beyond the chunk", WithSize(good, 1 << 20), "chunk 1 of 1 failed to decompress"},
      {"chunk of 4 GiB", WithSize(huge_granularity, 0xFFFFFFFFull),
       "chunk 1 of 1 declares 4294967295 bytes, more than a chunk can hold"},
      {"2 GiB from 6 bytes", WithSize(absurd_claim, 0x7FFFFFFF),
       "chunk 1 of 1 declares 2147483647 bytes, more than its 6 compressed bytes can hold"},
  };
  // Each case must fail with exactly its message, not merely fail.
  for (const BadBundle& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = tessary::decompress_bundle(c.file);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST(BundleReader, BundlesDeclaringNoPayloadAreEmpty) {
  // The head alone, and a chunk behind a head that declares size 0: the
  // reader gives an empty payload and leaves the judgement to its caller.
  BundleSpec one_chunk;
  one_chunk.chunks = {UncompressedStream(Pattern(100))};
  for (const Bytes& file : {BuildBundle(BundleSpec{}), WithSize(one_chunk, 0)}) {
    auto result = tessary::decompress_bundle(file);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->empty());
  }
}

}  // namespace
}  // namespace tess_test
