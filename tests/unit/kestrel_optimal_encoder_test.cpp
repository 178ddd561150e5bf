// The Kestrel encoder of the optimal levels (5 to 9), driven slice by slice
// over candidate tables built in the test, and decoded by the real decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/encode/driver/compress_blocks.h"
#include "codec/encode/driver/level_options.h"
#include "codec/encode/kestrel/kestrel_encoder.h"
#include "codec/encode/match/match_rules.h"
#include "codec/encode/match/match_table.h"
#include "support/brute_force_matches.h"
#include "support/sample_data.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

// Candidate lists from a hash chain over 4-byte prefixes (up to 32 earlier
// positions each), listed like a match finder: each one longer than every
// nearer one, longest first, lengths capped at 1000 bytes (still real
// matches). Fast enough for whole blocks.
constexpr int32_t kLongestListed = 1000;
void FillChainMatchTable(tess::MatchTable* table, const uint8_t* data, int32_t len) {
  ASSERT_TRUE(tess::InitMatchTable(table, data, len));
  std::vector<int32_t> head(1 << 16, -1), prev(size_t(len), -1);
  auto hash = [&](int32_t p) {
    return (uint32_t(data[p]) * 0x9E37u ^ uint32_t(data[p + 1]) * 0x85EBu ^ uint32_t(data[p + 2]) * 0xC2B2u ^
            uint32_t(data[p + 3]) * 0x27D4u) &
           0xFFFFu;
  };
  for (int32_t e = 0; e + 4 <= len; ++e) {
    std::vector<tess::MatchPair> grown;
    uint32_t longest = 3;
    const uint32_t h = hash(e);
    int steps = 0;
    for (int32_t from = head[h]; from >= 0 && steps < 32; from = prev[size_t(from)], ++steps) {
      const uint32_t cap = uint32_t(std::min(len - e, kLongestListed));
      const uint32_t n = tess::MatchLength(data + e, data + e + cap, uint32_t(e - from));
      if (n > longest) {
        longest = n;
        grown.push_back({n, uint32_t(e - from)});
        if (n == cap) break;  // nothing can be longer
      }
    }
    prev[size_t(e)] = head[h];
    head[h] = e;
    std::reverse(grown.begin(), grown.end());
    const int count = int(std::min<size_t>(grown.size(), tess::kMatchPairsPerPosition));
    ASSERT_TRUE(tess::StoreMatchList(table, e, grown.data(), count));
  }
}

struct Compressed {
  Bytes stream;
  int32_t last_slice_mode = -1;
};

// The level-5+ path of the driver for an input of one piece: the codec's
// setup, and the block loop over a table covering the whole input.
Compressed CompressWithTable(int codec, int level, const Bytes& src, const tess::MatchTable& table) {
  tess::lzcoder lz;
  const tess::LevelOptions* options = tess::LevelOptionsFor(level);
  tess::KestrelSetup(&lz, codec, int32_t(src.size()), level, options, src.data(), src.data());
  tess::ScratchSlots slots;
  tess::CompressCall call{lz, slots, tess::KestrelEncodeSlice};
  Compressed out;
  out.stream.resize(src.size() + 0x10000);
  int64_t len =
      tess::CompressBlocks(call, src.data(), int64_t(src.size()), out.stream.data(), src.data(), src.data(), &table);
  out.stream.resize(size_t(len));
  out.last_slice_mode = lz.last_slice_mode;
  return out;
}

void ExpectDecodes(const Bytes& stream, const Bytes& src) {
  std::unique_ptr<uint8_t[]> back(new uint8_t[src.size()]);
  ASSERT_EQ(Tess_Decompress(stream.data(), int32_t(stream.size()), back.get(), src.size()), int32_t(src.size()));
  ASSERT_EQ(std::memcmp(back.get(), src.data(), src.size()), 0);
}

int32_t Level4Size(int codec, const Bytes& src) {
  std::vector<uint8_t> dst(src.size() + 0x10000);
  return Tess_Compress(codec, src.data(), int32_t(src.size()), dst.data(), int32_t(dst.size()), 4);
}

TEST(KestrelOptimal, SmallInputsRoundTripWithExactCandidates) {
  const size_t sizes[] = {129, 1000, 2500};
  for (SampleKind kind : kAllSampleKinds) {
    for (size_t n : sizes) {
      Bytes src = MakeSample(kind, n, uint32_t(n));
      tess::MatchTable table;
      // Exhaustive lists cost a cube of the length on long runs.
      if (kind != SampleKind::kRuns || n <= 1000)
        FillBruteForceMatchTable(&table, src.data(), int32_t(src.size()), 0);
      else
        FillChainMatchTable(&table, src.data(), int32_t(src.size()));
      if (HasFatalFailure()) return;
      for (int codec : {9, 11}) {
        for (int level = 5; level <= 9; ++level) {
          SCOPED_TRACE("codec " + std::to_string(codec) + " level " + std::to_string(level) + " " + SampleName(kind) +
                       " " + std::to_string(n));
          ExpectDecodes(CompressWithTable(codec, level, src, table).stream, src);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(KestrelOptimal, BlocksRoundTripAndBeatTheLazyParse) {
  // Both halves of a slice, a second half too short to parse, several
  // blocks; each kind of parse (every level runs on the small inputs).
  struct Setting {
    int codec, level;
  };
  const Setting settings[] = {{9, 8}, {11, 6}};
  const size_t sizes[] = {0x10008, 0x20000, 0x40000 + 0x20000 + 777};
  for (SampleKind kind : kAllSampleKinds) {
    for (size_t n : sizes) {
      if (n > 0x20000 && kind != SampleKind::kMixed) continue;
      if (n == 0x20000 && (kind == SampleKind::kRandom || kind == SampleKind::kIndexRecords)) continue;
      Bytes src = MakeSample(kind, n, uint32_t(n));
      tess::MatchTable table;
      FillChainMatchTable(&table, src.data(), int32_t(src.size()));
      if (HasFatalFailure()) return;
      for (const Setting& setting : settings) {
        SCOPED_TRACE("codec " + std::to_string(setting.codec) + " level " + std::to_string(setting.level) + " " +
                     SampleName(kind) + " " + std::to_string(n));
        Compressed c = CompressWithTable(setting.codec, setting.level, src, table);
        ExpectDecodes(c.stream, src);
        if (HasFatalFailure()) return;
        if (kind == SampleKind::kText || kind == SampleKind::kSource) {
          // The optimal parse prices what the lazy parse guesses.
          EXPECT_LE(c.stream.size(), size_t(Level4Size(setting.codec, src)));
          // Its re-encode won some slice and seeded the next one.
          if (setting.codec == 9) {
            EXPECT_NE(c.last_slice_mode, -1);
          }
        }
      }
    }
  }
}

// Until the match finders run in Tess_Compress these levels store or
// entropy-code every slice; with them, every slice is parsed.
TEST(KestrelOptimal, CompressRoundTripsAtEveryOptimalLevel) {
  const size_t sizes[] = {129, 0x10001, 0x20000, 0x40000 * 2 + 4321};
  for (int codec : {9, 11}) {
    for (int level = 5; level <= 9; ++level) {
      for (SampleKind kind : kAllSampleKinds) {
        for (size_t n : sizes) {
          if (n > 0x20000 && kind != SampleKind::kMixed) continue;
          SCOPED_TRACE("codec " + std::to_string(codec) + " level " + std::to_string(level) + " " + SampleName(kind) +
                       " " + std::to_string(n));
          Bytes src = MakeSample(kind, n, uint32_t(n));
          std::vector<uint8_t> dst(n + 0x10000);
          int32_t len = Tess_Compress(codec, src.data(), int32_t(n), dst.data(), int32_t(dst.size()), level);
          ASSERT_GT(len, 0);
          ExpectDecodes(Bytes(dst.begin(), dst.begin() + len), src);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tess_test
