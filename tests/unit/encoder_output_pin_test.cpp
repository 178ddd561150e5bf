// Pins the exact bytes that Tess_Compress writes for Kestrel and KestrelRaw
// at every level from -3 to 4. The encoder's output is fixed byte for byte by
// the format's design: every comparison, tie rule and cost is part of it, so
// speed work on the hashers, the parse, the token writer or the entropy coders
// must leave these digests unchanged. A digest that changes means the output
// changed; only a deliberate change of the design may update the table (and
// then every digest of the affected levels is recomputed, never edited by
// hand to fit).
//
// The inputs come from the deterministic sample generators; a change there
// changes the digests as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/sample_data.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

// FNV-1a, 64-bit, over the compressed bytes.
uint64_t Fnv1a64(const uint8_t* p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// The enumerator's name, for printing the table.
const char* KindName(SampleKind kind) {
  switch (kind) {
    case SampleKind::kText: return "Text";
    case SampleKind::kSource: return "Source";
    case SampleKind::kBinary: return "Binary";
    case SampleKind::kRandom: return "Random";
    case SampleKind::kRuns: return "Runs";
    case SampleKind::kIndexRecords: return "IndexRecords";
    case SampleKind::kMixed: return "Mixed";
  }
  return "?";
}

constexpr int kCodecs[] = {9, 11};
constexpr int kLevels[] = {-3, -2, -1, 0, 1, 2, 3, 4};
constexpr size_t kNumCodecs = sizeof(kCodecs) / sizeof(kCodecs[0]);
constexpr size_t kNumLevels = sizeof(kLevels) / sizeof(kLevels[0]);

// Sizes cover a single slice, a slice split in two halves, several slices
// and several blocks, and odd tails.
struct PinInput {
  SampleKind kind;
  size_t size;
  uint32_t seed;
  // digest[codec index][level index]; TESSARY_PRINT_PINS=1 prints the table
  // of the current encoder.
  uint64_t digest[kNumCodecs][kNumLevels];
};

// clang-format off
const PinInput kInputs[] = {
    {SampleKind::kText, 0x44000, 11,
     {{0x7609955F048D6DBBull, 0x41CE0AFDFDD04423ull, 0x17EE61477CED3E5Cull, 0x0A842D290AC50FBFull,
       0x5DBF01D66760E802ull, 0x9D3CD4F150909793ull, 0x897C85D073AE3241ull, 0x88D296785C03AF0Dull},
      {0x32B5881EFAC14000ull, 0x09F61C2F961AD491ull, 0x151DD87EA5C46DDAull, 0x0A842D290AC50FBFull,
       0x6323D793B6CB69E3ull, 0xB801B3B3E3C09EE2ull, 0x9CCE9439D7BB05ABull, 0x99801A974EBC7DB9ull}}},
    {SampleKind::kSource, 0x21003, 12,
     {{0xD8A81B6FDA1F29CEull, 0x6336CF69DEBBF354ull, 0xE2F05C912BCC3D25ull, 0x01CE3CC09417E7FDull,
       0xE2F05C912BCC3D25ull, 0x94BA5BE8EC126C8Eull, 0xB4759F299EB7DB7Dull, 0xB3160B20609F7049ull},
      {0x4B6E915942937861ull, 0xAF5509E33970814Bull, 0xC9495877537AB8FBull, 0x01CE3CC09417E7FDull,
       0xC9495877537AB8FBull, 0x2A61D981034261F5ull, 0xE43175E9B2864312ull, 0x6E06B224EE8C8E42ull}}},
    {SampleKind::kBinary, 0x11000, 13,
     {{0x54AF1E4F2D7ED171ull, 0x9F3E5752D94313F8ull, 0x04CBEC1D66AA79EEull, 0xDE854705A4BB77BAull,
       0x04CBEC1D66AA79EEull, 0x719E5C71BEADA926ull, 0xF0B0C3A861D92A90ull, 0x0F5DB0271ED89CC0ull},
      {0x4E28FCF1974F2046ull, 0x33134430FC286713ull, 0x57F3E52B16F9FFB1ull, 0xDE854705A4BB77BAull,
       0x57F3E52B16F9FFB1ull, 0xDDCE4D094B45E2DBull, 0x443CBF73F7FFC31Cull, 0x1A268389EC3FB6D7ull}}},
    {SampleKind::kIndexRecords, 0x10801, 14,
     {{0x933507AB5F5ADBD9ull, 0x3ADB59499F9D6235ull, 0xF9F3CB9768D14C5Bull, 0xAFD8132865A82CC9ull,
       0xF9F3CB9768D14C5Bull, 0x261A7FA7CEB30103ull, 0x49A530AF917FDBA7ull, 0xD5105D1A0D8F70DDull},
      {0xAFD8132865A82CC9ull, 0xAFD8132865A82CC9ull, 0xAFD8132865A82CC9ull, 0xAFD8132865A82CC9ull,
       0xAFD8132865A82CC9ull, 0xAFD8132865A82CC9ull, 0xAFD8132865A82CC9ull, 0xAFD8132865A82CC9ull}}},
    {SampleKind::kMixed, 0x12345, 15,
     {{0xAA7B52C5D568CA91ull, 0x5A72D5F52AD1479Dull, 0x79A74A7C6767E3F6ull, 0x89D44B10FE69C48Full,
       0x79A74A7C6767E3F6ull, 0x5C0344D7C690AAA5ull, 0x5F2C8A9183BE2429ull, 0x6B98E15512DD1D83ull},
      {0xF753C693BC5A94C1ull, 0x04FBC6F3DCDCF042ull, 0x50E34AA98B2E3BE7ull, 0x89D44B10FE69C48Full,
       0x50E34AA98B2E3BE7ull, 0x31D59C86187D674Eull, 0xE0C6A324A866F631ull, 0xCE64E9966F8DC425ull}}},
    {SampleKind::kRuns, 0x6000, 16,
     {{0x4721827C5E844C82ull, 0x91EEFEDE258BB6C5ull, 0x91EEFEDE258BB6C5ull, 0x4C0E81A6D8E2542Bull,
       0x91EEFEDE258BB6C5ull, 0x55A7BBB9E405C49Cull, 0xB8545D332A15C262ull, 0x735CDA9AB4A70A96ull},
      {0x4721827C5E844C82ull, 0x91EEFEDE258BB6C5ull, 0x91EEFEDE258BB6C5ull, 0x4C0E81A6D8E2542Bull,
       0x91EEFEDE258BB6C5ull, 0x55A7BBB9E405C49Cull, 0xB8545D332A15C262ull, 0x8EBD0138A2F03604ull}}},
    {SampleKind::kRandom, 0x3000, 17,
     {{0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull,
       0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull},
      {0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull,
       0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull, 0x7EAE473C267465E3ull}}},
};
// clang-format on

TEST(EncoderOutputPin, DigestsAndRoundTripAtEveryKestrelLevel) {
  const bool print = std::getenv("TESSARY_PRINT_PINS") != nullptr;
  for (const PinInput& in : kInputs) {
    const Bytes src = MakeSample(in.kind, in.size, in.seed);
    const int32_t capacity = int32_t(src.size()) + 0x10000;
    std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
    std::unique_ptr<uint8_t[]> back(new uint8_t[src.size()]);
    if (print) std::printf("    {SampleKind::k%s, 0x%zX, %u, {", KindName(in.kind), in.size, in.seed);
    for (size_t c = 0; c < kNumCodecs; ++c) {
      if (print) std::printf("%s{", c ? ", " : "");
      for (size_t l = 0; l < kNumLevels; ++l) {
        SCOPED_TRACE(SampleName(in.kind) + " " + std::to_string(in.size) + " codec " + std::to_string(kCodecs[c]) +
                     " level " + std::to_string(kLevels[l]));
        const int32_t len = Tess_Compress(kCodecs[c], src.data(), int32_t(src.size()), dst.get(), capacity, kLevels[l]);
        ASSERT_GT(len, 0);
        const uint64_t digest = Fnv1a64(dst.get(), size_t(len));
        if (print)
          std::printf("%s0x%016llXull", l ? ", " : "", static_cast<unsigned long long>(digest));
        else
          EXPECT_EQ(digest, in.digest[c][l]) << "encoder output changed";
        ASSERT_EQ(Tess_Decompress(dst.get(), len, back.get(), src.size()), int32_t(src.size()));
        ASSERT_EQ(std::memcmp(back.get(), src.data(), src.size()), 0);
      }
      if (print) std::printf("}");
    }
    if (print) std::printf("}},\n");
  }
}

}  // namespace
}  // namespace tess_test
