// Pins the exact bytes that Tess_Compress writes for the levels whose output
// is settled beyond the fast Kestrel ones: Kestrel and KestrelRaw at the
// optimal levels 5-9, Falcon and Condor at every level.
// Each level's bytes are fixed by the format's design, so speed work on the
// match finders, the parsers or the entropy coders must leave these digests
// unchanged. Only a deliberate change of the design may update a digest, and
// then every digest of the affected column is recomputed
// (TESSARY_PRINT_PINS=1 prints the table of the current encoder), never
// edited by hand to fit.
//
// The inputs are smaller than the fast levels' pins so that the optimal
// levels stay quick under the sanitizers; they still cover a slice split in
// two, several slices and odd tails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/sample_data.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

// FNV-1a, 64-bit, over the compressed bytes.
uint64_t Digest(const uint8_t* p, size_t n) {
  // Starts from the 64-bit offset basis and, for each byte, XORs it in before multiplying by the
  // prime, so the digest depends on byte order and length. Unsigned arithmetic wraps modulo 2^64,
  // and n == 0 returns the basis unchanged.
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// The enumerator's spelling, for printing the table.
const char* KindEnumerator(SampleKind kind) {
  // The switch names all seven SampleKind enumerators. The trailing "?" is reached only for a
  // value outside them, which would print a row that does not compile when pasted back.
  switch (kind) {
    case SampleKind::kText: return "kText";
    case SampleKind::kSource: return "kSource";
    case SampleKind::kBinary: return "kBinary";
    case SampleKind::kRandom: return "kRandom";
    case SampleKind::kRuns: return "kRuns";
    case SampleKind::kIndexRecords: return "kIndexRecords";
    case SampleKind::kMixed: return "kMixed";
  }
  return "?";
}

// One cell of the table: a codec id and a level, passed unchanged to Tess_Compress.
struct Column {
  int codec;
  int level;
};

// Thirty-one columns: codec 9 at levels 5-9, codec 11 at 5-9, codec 8 at -3..-1 and 1-9 (no level
// 0), and codec 13 at 1-9. The position of a column here is the index of its digest in every
// PinInput row, so inserting or reordering columns means regenerating every row.
constexpr Column kColumns[] = {
    {9, 5},  {9, 6},  {9, 7},  {9, 8},  {9, 9},  {11, 5}, {11, 6}, {11, 7}, {11, 8}, {11, 9}, {8, -3},
    {8, -2}, {8, -1}, {8, 1},  {8, 2},  {8, 3},  {8, 4},  {8, 5},  {8, 6},  {8, 7},  {8, 8},  {8, 9},
    {13, 1}, {13, 2}, {13, 3}, {13, 4}, {13, 5}, {13, 6}, {13, 7}, {13, 8}, {13, 9},
};
// Sizes PinInput::digest. A row with fewer initializers than this would compile with zeros in its
// trailing slots and then fail those columns, rather than fail to build.
constexpr size_t kNumColumns = sizeof(kColumns) / sizeof(kColumns[0]);

// kind, size and seed are handed to MakeSample, so each row regenerates the same input on every
// run. Sizes such as 0x21003 or 0x6345 give slices that do not divide the input evenly.
struct PinInput {
  SampleKind kind;
  size_t size;
  uint32_t seed;
  // One digest per column, in the order of kColumns: Kestrel 5-9, KestrelRaw
  // 5-9, Falcon -3..-1 and 1-9, Condor 1-4, Condor 5-9.
  uint64_t digest[kNumColumns];
};

// clang-format off
const PinInput kInputs[] = {
    {SampleKind::kText, 0x21003, 21,
     {0x7F48F0CAC9FF3656ull, 0x6B7705150D2CC82Full, 0x62EAEA2C1B1F438Aull, 0x62EAEA2C1B1F438Aull, 0x62EAEA2C1B1F438Aull,
      0xD9FCD90974D50315ull, 0x7D8054795E5D8ED7ull, 0x41988CFCA1C63A57ull, 0x41988CFCA1C63A57ull, 0x41988CFCA1C63A57ull,
      0xE7090809702EE1FEull, 0x6CB454F54644F36Eull, 0x2E466549AAB650B0ull, 0x18B1C2941F4FD76Bull, 0xDA104B1F50A09297ull, 0x30FF1EB690425A23ull,
      0xE6A3E389403DA2DDull, 0xA40BA5FB1909560Eull, 0x04870FFE1579E617ull, 0xFAC8A89DBF7A1900ull, 0x946FD712F862D272ull, 0x946FD712F862D272ull,
      0xCF428875A223B4C5ull, 0x631F6713EE8F00E8ull, 0x5A3F4B8F94562657ull, 0xB06B8A28BB7E91C0ull,
      0x5AF56E521676DE9Dull, 0xCB74602BE49EF46Full, 0x6104ED996B3108C9ull, 0xB4CA0FBB02D9A480ull, 0x8ABEF17131065F8Cull}},
    {SampleKind::kSource, 0x9001, 22,
     {0x5B3E019D290666D9ull, 0x06EB420F17F7C603ull, 0x9BF18894541E0A9Bull, 0x9BF18894541E0A9Bull, 0x9BF18894541E0A9Bull,
      0x9021C4E02714C65Full, 0x6F8B372536D77639ull, 0x7991BADB3C425DD4ull, 0x7991BADB3C425DD4ull, 0x7991BADB3C425DD4ull,
      0xBA4663973CF1E8B6ull, 0x62592C988CE80781ull, 0x62592C988CE80781ull, 0xF207A75F5C25C22Eull, 0x1EBABBC30FE45842ull, 0xDA8718FF105B7F44ull,
      0xC47D0F97D6810FFFull, 0x3599F6EC13E44BA4ull, 0x87E7D920875CE3F5ull, 0xC22595746DE2BE01ull, 0x0E37F0B4CEA9AD40ull, 0x0E37F0B4CEA9AD40ull,
      0x35E6AEEED0DF8E48ull, 0xE0E082B21BF0139Full, 0x8098126CC07C69EAull, 0xE38EA392D5602565ull,
      0x4EBF193A8F22F869ull, 0x57FDAA707AD72C23ull, 0x842B03C4ECA3A2D3ull, 0x28B996FBDB2A1A0Cull, 0x8CC929B5D78C017Aull}},
    {SampleKind::kBinary, 0x8000, 23,
     {0xEFFB56CA1A597BF8ull, 0x08E8272DB4E1C919ull, 0x76082541F4A06672ull, 0x76082541F4A06672ull, 0x76082541F4A06672ull,
      0xD23A2C9627BF70D3ull, 0x837E5D91CFE0A29Cull, 0x5B4B95BCC0542078ull, 0x5B4B95BCC0542078ull, 0x5B4B95BCC0542078ull,
      0x213C1AC3385D29C0ull, 0x213C1AC3385D29C0ull, 0x213C1AC3385D29C0ull, 0x3479DD41EB34BFB6ull, 0x512E307D0B369093ull, 0x45E37A3A10EBA27Cull,
      0x58E725D989ECF120ull, 0xDFF3D957653FFD25ull, 0xC4AFA6D18AD92E0Dull, 0x9CE4782A8D738B76ull, 0xA5A4351C7112C7D2ull, 0xA5A4351C7112C7D2ull,
      0xAE36F69FC2CAB5A9ull, 0xE35B80F0DADD1B54ull, 0x3AFA656BA7870C5Aull, 0x3E4CC18EAADF67F9ull,
      0x7D0E2F133B0287B2ull, 0xBBE6A40215D809AAull, 0x4E6D03FDD1CBACBAull, 0xA7EB122173EA890Eull, 0xA7EB122173EA890Eull}},
    {SampleKind::kIndexRecords, 0x4801, 24,
     {0xACEBC0C801CB61A5ull, 0xC360750940D06EECull, 0xC360750940D06EECull, 0xC360750940D06EECull, 0xC360750940D06EECull,
      0x0CA54F5B0327B47Full, 0x0CA54F5B0327B47Full, 0x0CA54F5B0327B47Full, 0x0CA54F5B0327B47Full, 0x0CA54F5B0327B47Full,
      0x13559F3F50606719ull, 0x13559F3F50606719ull, 0xCFF96EDAFEC6BB3Dull, 0x87BB2774BD77ECCFull, 0xD1DD6307F8DD6996ull, 0x23937EA1FEFD2AD8ull,
      0xF265F2ECE7664951ull, 0x59D3801DFBA06D62ull, 0x59D3801DFBA06D62ull, 0xF45547C9D475A545ull, 0x59D3801DFBA06D62ull, 0x59D3801DFBA06D62ull,
      0xD08C234936AC084Full, 0x4E65D5C2A60B4F76ull, 0x0D578CB84EC112BEull, 0x2A97C87B1D27DE64ull,
      0x151365F45332E01Cull, 0x2A97C87B1D27DE64ull, 0x2A97C87B1D27DE64ull, 0x2A97C87B1D27DE64ull, 0x2A97C87B1D27DE64ull}},
    {SampleKind::kMixed, 0x6345, 25,
     {0x1593DB2E57EF8612ull, 0xFF6D719B966706E6ull, 0x26B4FBC24E67157Cull, 0x26B4FBC24E67157Cull, 0x26B4FBC24E67157Cull,
      0x1B8C302BAAD3360Full, 0x2156681E8E84A519ull, 0x435BC8AE44DE1C09ull, 0x435BC8AE44DE1C09ull, 0x435BC8AE44DE1C09ull,
      0x40E90D7E36925B52ull, 0x40E90D7E36925B52ull, 0xE5D6F386A4E57871ull, 0x6BA5B19DCF223E43ull, 0x35AAEA3811934234ull, 0xED3B9290C91A2602ull,
      0xCBB7E021748FD86Bull, 0x19D2E0279F687A6Aull, 0x55BD39545BCCB948ull, 0x7518FDABA9078AC4ull, 0x281B183ED813A0A8ull, 0x281B183ED813A0A8ull,
      0xF728511B2DB700BDull, 0x23EFE49F0CC64955ull, 0x07C7D70F8FFDCBC2ull, 0xDB49282C525E2420ull,
      0x1ECA16412E69CC57ull, 0xA9EC4EF14EFCDC3Bull, 0xE17004E39F480C0Cull, 0x80E9BE6F7D6D75D4ull, 0x74FBD5679EFB252Bull}},
    {SampleKind::kRuns, 0x3000, 26,
     {0x3B8CB1D4571D1D4Cull, 0x3B8CB1D4571D1D4Cull, 0x3B8CB1D4571D1D4Cull, 0x3B8CB1D4571D1D4Cull, 0x3B8CB1D4571D1D4Cull,
      0x1AD5C5B5C7BD0DF8ull, 0x0A8088D71FAE8488ull, 0x0A8088D71FAE8488ull, 0x0A8088D71FAE8488ull, 0x0A8088D71FAE8488ull,
      0x5B344134036F39ECull, 0x5B344134036F39ECull, 0x5B344134036F39ECull, 0x057B31AB9653CF42ull, 0x242833962CC135B3ull, 0xE1B4B94F7AA067A0ull,
      0xE1B4B94F7AA067A0ull, 0xE1B4B94F7AA067A0ull, 0xE1B4B94F7AA067A0ull, 0xE1B4B94F7AA067A0ull, 0xE1B4B94F7AA067A0ull, 0xE1B4B94F7AA067A0ull,
      0x999A738D70178CBEull, 0x999A738D70178CBEull, 0x999A738D70178CBEull, 0x999A738D70178CBEull,
      0x999A738D70178CBEull, 0x999A738D70178CBEull, 0x999A738D70178CBEull, 0x999A738D70178CBEull, 0x999A738D70178CBEull}},
    {SampleKind::kRandom, 0x2001, 27,
     {0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull,
      0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull, 0xD24BC2AB9DFB2F18ull,
      0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull,
      0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull, 0x011AB6313B5ACEDCull,
      0x5C2BA8BE308CF862ull, 0x5C2BA8BE308CF862ull, 0x5C2BA8BE308CF862ull, 0x5C2BA8BE308CF862ull,
      0x5C2BA8BE308CF862ull, 0x5C2BA8BE308CF862ull, 0x5C2BA8BE308CF862ull, 0x5C2BA8BE308CF862ull, 0x5C2BA8BE308CF862ull}},
};
// clang-format on

TEST(CodecOutputPin, DigestsAndRoundTripAtSettledLevels) {
  // Any value of the variable, even an empty one, switches to print mode. There the digests are
  // only printed, not compared, while the round trip below is still asserted.
  const bool print = std::getenv("TESSARY_PRINT_PINS") != nullptr;
  for (const PinInput& in : kInputs) {
    const Bytes src = MakeSample(in.kind, in.size, in.seed);
    // Gives 64 KiB of headroom over the input, e.g. 0x21003 + 0x10000 = 0x31003 for the text row.
    // This is the same margin the other driver tests hand to Tess_Compress.
    const int32_t capacity = int32_t(src.size()) + 0x10000;
    std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
    // Sized exactly to the input, so the decoder must produce exactly src.size() bytes with no
    // slack to overrun into.
    std::unique_ptr<uint8_t[]> back(new uint8_t[src.size()]);
    // Prints the row opening in the same layout as kInputs, so the printed table can replace the
    // initializer as it stands.
    if (print) std::printf("{SampleKind::%s, 0x%zX, %u, {\n", KindEnumerator(in.kind), in.size, in.seed);
    for (size_t c = 0; c < kNumColumns; ++c) {
      const Column col = kColumns[c];
      // Names the sample, size, codec and level, so a failing cell can be found among 7 x 31
      // calls.
      SCOPED_TRACE(SampleName(in.kind) + " " + std::to_string(in.size) + " codec " + std::to_string(col.codec) +
                   " level " + std::to_string(col.level));
      const int32_t len = Tess_Compress(col.codec, src.data(), int32_t(src.size()), dst.get(), capacity, col.level);
      // Every input is non-empty, so a zero or negative result is a failure. The test stops here
      // because the digest and decode below need a valid length.
      ASSERT_GT(len, 0);
      // Hashes only the len bytes just written. Stale bytes left in dst by an earlier, longer
      // column stay out of the digest.
      const uint64_t digest = Digest(dst.get(), size_t(len));
      if (print)
        std::printf("  0x%016llXull,  // codec %d level %d\n", static_cast<unsigned long long>(digest), col.codec,
                    col.level);
      else
        EXPECT_EQ(digest, in.digest[c]) << "encoder output changed";
      // The decoder gets the stream's exact length and the exact original size, and must return
      // that size. This runs in print mode too, so a printed table always comes from streams that
      // decode.
      ASSERT_EQ(Tess_Decompress(dst.get(), len, back.get(), src.size()), int32_t(src.size()));
      // A matching length alone is not enough; the decoded bytes must equal the sample byte for
      // byte.
      ASSERT_EQ(std::memcmp(back.get(), src.data(), src.size()), 0);
    }
    // Closes the digest list and the row, matching the opening printed before the columns.
    if (print) std::printf("}},\n");
  }
}

}  // namespace
}  // namespace tess_test
