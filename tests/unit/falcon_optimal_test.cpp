// The Falcon optimal levels (5 to 9) on candidate tables built by exhaustive
// search: the slice encoder's payloads decode with the real decoder, the
// dynamic program's tokens rebuild the slice and follow the decoder's
// recent-offset rules, and the decisions between baselines and passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "codec/encode/falcon/falcon_dynamic_program.h"
#include "codec/encode/falcon/falcon_encoder.h"
#include "codec/encode/falcon/falcon_optimal.h"
#include "codec/encode/falcon/falcon_prices.h"
#include "codec/encode/match/match_table.h"
#include "support/brute_force_matches.h"
#include "support/round_trip.h"
#include "support/sample_data.h"
#include "support/slice_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

constexpr int kFalconCodec = 8;

// One Tess_Compress call's state at an optimal level, driven slice by slice
// with candidate tables from exhaustive search.
class OptimalCoder {
 public:
  // The state lives for every slice encoded with the coder, as it does for
  // one Tess_Compress call.
  explicit OptimalCoder(int level) : lz_(std::make_unique<tess::lzcoder>()) {
    static const uint8_t kWindow[1] = {0};
    tess::FalconSetup(lz_.get(), kFalconCodec, 0x20000, level, tess::LevelOptionsFor(level), kWindow, kWindow);
  }

  // Encodes the slice [pos, pos + n) of data; matches reach back at most
  // `reach` bytes (the table's preload). Returns the payload (the slice's
  // bytes when the encoder gives up) and its mode.
  std::pair<Bytes, int> Encode(const Bytes& data, size_t pos, size_t n, size_t reach = 1 << 20,
                               tess::FalconOptimalReport* report = nullptr) {
    EXPECT_EQ(lz_->hasher, nullptr);
    const size_t preload = std::min(pos, reach);
    tess::MatchTable table;
    FillBruteForceMatchTable(&table, data.data() + pos - preload, int32_t(preload + n), int32_t(preload));
    Bytes out(n + 0x1000);
    int32_t mode = -1;
    float cost = 0;
    const int r = tess::FalconOptimalSlice(lz_.get(), &slots_, table, data.data() + pos, int32_t(n), out.data(),
                                           out.data() + out.size(), int64_t(pos), &mode, &cost, report);
    last_result_ = r;
    if (r < 0 || size_t(r) >= n) return {Bytes(data.begin() + pos, data.begin() + pos + n), 0};
    out.resize(size_t(r));
    return {out, mode};
  }

  tess::lzcoder& lz() { return *lz_; }
  int last_result() const { return last_result_; }

 private:
  std::unique_ptr<tess::lzcoder> lz_;
  tess::ScratchSlots slots_;
  int last_result_ = 0;
};

TEST(FalconOptimal, SlicesDecodeAtEveryLevelAndKind) {
  for (int level = 5; level <= 9; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : {size_t(129), size_t(700), size_t(3000)}) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        const Bytes data = BruteForceSizedSample(kind, n, uint32_t(n));
        OptimalCoder coder(level);
        const Bytes stream =
            AssembleStream(kFalcon, data, [&](size_t pos, size_t len) { return coder.Encode(data, pos, len); });
        EXPECT_EQ(DecodeStream(stream, data.size()), data);
        if (HasFailure()) return;
      }
    }
  }
}

// A slice behind a first one (no 8 raw initial bytes; matches reach into
// the earlier slice), and the statistics carried from one slice to the next.
TEST(FalconOptimal, LaterSlicesDecodeAndCarryTheirStatistics) {
  for (int level : {5, 7, 8, 9}) {
    SCOPED_TRACE(level);
    Bytes data = BruteForceSizedSample(SampleKind::kText, 0x20000 + 6000, 3);
    OptimalCoder coder(level);
    int slices = 0;
    const Bytes stream = AssembleStream(kFalcon, data, [&](size_t pos, size_t len) {
      if (pos == 0) return std::pair<Bytes, int>(Bytes(len), 0);  // stored
      ++slices;
      return coder.Encode(data, pos, len, 6000);
    });
    EXPECT_EQ(slices, 1);
    EXPECT_GT(coder.last_result(), 0);
    EXPECT_LT(stream.size(), 0x20000 + 6000);
    EXPECT_EQ(DecodeStream(stream, data.size()), data);
  }
}

// Checks the dynamic program's tokens against the slice: literal runs and
// matches cover it up to the trailing literals, every match copies equal
// bytes and ends at least 8 bytes before the slice end, and offsets follow
// the decoder's rules (a new distance is never one of the recent offsets).
void ExpectTokensRebuild(const Bytes& data, uint32_t from, const tess::FalconToken* tokens, uint32_t count,
                         uint32_t trailing) {
  uint32_t recent[3] = {8, 8, 8};
  uint32_t pos = from;
  for (uint32_t i = 0; i < count; ++i) {
    const tess::FalconToken& t = tokens[i];
    ASSERT_GE(t.match_len, 2u);
    EXPECT_EQ(t.delta_ref, recent[0]) << i;
    uint32_t d;
    if (t.offset > 0) {
      d = uint32_t(t.offset);
      EXPECT_TRUE(d != recent[0] && d != recent[1] && d != recent[2]) << "token " << i << " distance " << d;
      recent[2] = recent[1];
      recent[1] = recent[0];
      recent[0] = d;
    } else {
      ASSERT_GE(t.offset, -2);
      const int idx = -t.offset;
      d = recent[idx];
      for (int k = idx; k > 0; --k) recent[k] = recent[k - 1];
      recent[0] = d;
    }
    pos += t.lits;
    ASSERT_GE(pos, d);
    ASSERT_LE(pos + t.match_len, data.size() - 8) << "token " << i;
    for (uint32_t k = 0; k < t.match_len; ++k) ASSERT_EQ(data[pos + k], data[pos + k - d]) << "token " << i;
    pos += t.match_len;
  }
  EXPECT_EQ(pos, trailing);
}

struct ProgramRun {
  std::vector<tess::FalconToken> tokens;
  uint32_t trailing = 0;
  bool ok = false;
};

// Runs the dynamic program of the level on the whole of data (one first
// slice) with flat prices (all statistics zero, raw literals).
ProgramRun RunProgram(const Bytes& data, int level) {
  tess::MatchTable table;
  FillBruteForceMatchTable(&table, data.data(), int32_t(data.size()), 0);
  const uint32_t n = uint32_t(data.size());
  std::vector<tess::MatchPair> candidates(size_t(n) * tess::kMatchPairsPerPosition);
  tess::ReadSliceCandidates(table, data.data(), n, candidates.data());
  const tess::CandidateContext c{data.data(), n, 0, 1u << 30};
  std::vector<tess::FalconParseState> states(2 * (size_t(n) + 2));
  std::vector<uint32_t> lits(size_t(n) + 2);
  ProgramRun run;
  run.tokens.resize(n / 2 + 8);
  const tess::FalconDpBuffers buffers{states.data(), lits.data(), run.tokens.data(), uint32_t(run.tokens.size())};
  auto stats = std::make_unique<tess::FalconStats>();
  std::memset(stats.get(), 0, sizeof(*stats));
  uint32_t count = 0;
  run.ok = tess::FalconDynamicProgram(c, candidates.data(), 8, tess::FalconDpSettingsFor(level, 0), 1, stats.get(),
                                      buffers, &count, &run.trailing);
  run.tokens.resize(count);
  return run;
}

TEST(FalconOptimal, ProgramTokensRebuildTheSliceWithTheDecodersRecentOffsets) {
  for (int level : {5, 6, 7, 8, 9}) {
    for (SampleKind kind : kAllSampleKinds) {
      SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind));
      const Bytes data = BruteForceSizedSample(kind, 3000, 11);
      const ProgramRun run = RunProgram(data, level);
      ASSERT_TRUE(run.ok);
      ExpectTokensRebuild(data, 8, run.tokens.data(), uint32_t(run.tokens.size()), run.trailing);
      if (kind != SampleKind::kRandom) {
        EXPECT_GT(run.tokens.size(), 2u);
      }
      if (HasFailure()) return;
    }
  }
}

// Distances that repeat with one in between: the program's own recent list
// (a new distance pushed in front) and the decoder's (an equal distance
// moved to the front) part ways, and the tokens must follow the decoder.
TEST(FalconOptimal, ANewDistanceEqualToARecentOneIsWrittenAsThatRecentOffset) {
  Bytes data = BruteForceSizedSample(SampleKind::kRandom, 4000, 5);
  // Blocks copied from 1000 and 2000 bytes back, alternating.
  for (size_t p = 2400; p + 40 < 3900; p += 40) {
    const size_t d = ((p / 40) & 1) ? 1000 : 2000;
    for (size_t k = 0; k < 24; ++k) data[p + k] = data[p + k - d];
  }
  for (int level : {5, 8}) {
    const ProgramRun run = RunProgram(data, level);
    ASSERT_TRUE(run.ok);
    ExpectTokensRebuild(data, 8, run.tokens.data(), uint32_t(run.tokens.size()), run.trailing);
    int recent_uses = 0;
    for (const auto& t : run.tokens) recent_uses += t.offset <= 0;
    EXPECT_GT(recent_uses, 5) << level;
    OptimalCoder coder(level);
    const Bytes stream =
        AssembleStream(kFalcon, data, [&](size_t pos, size_t len) { return coder.Encode(data, pos, len); });
    EXPECT_EQ(DecodeStream(stream, data.size()), data);
  }
}

// A match of at least G bytes (32 at level 5, 128 at 7, 256 from 8) ends the
// search at its position: no token starts inside it. Below G the program
// looks inside and takes the longer match that starts there.
TEST(FalconOptimal, LongMatchesJumpToTheirEnd) {
  struct Case {
    int level;
    uint32_t first;  // the match found first
    bool jumps;
  };
  const Case cases[] = {{5, 40, true}, {6, 40, false}, {7, 200, true}, {8, 200, false}, {8, 300, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE("level " + std::to_string(k.level) + " match " + std::to_string(k.first));
    Bytes data = BruteForceSizedSample(SampleKind::kRandom, 6000, 9);
    // At 3000 a match of k.first bytes 1000 back; 10 bytes before its end
    // a match of 1200 bytes 2500 back begins (the sources agree on the 10
    // shared bytes and differ right after them).
    const uint32_t p = 3000, inner = p + k.first - 10;
    for (uint32_t i = 0; i < 10; ++i) data[inner + i - 1000] = data[inner + i - 2500];
    data[inner + 10 - 1000] = uint8_t(data[inner + 10 - 2500] ^ 0x55);
    data[inner - 1 - 2500] = uint8_t(data[inner - 1 - 1000] ^ 0x55);
    for (uint32_t i = 0; i < k.first; ++i) data[p + i] = data[p + i - 1000];
    for (uint32_t i = 10; i < 1200; ++i) data[inner + i] = data[inner + i - 2500];
    const ProgramRun run = RunProgram(data, k.level);
    ASSERT_TRUE(run.ok);
    ExpectTokensRebuild(data, 8, run.tokens.data(), uint32_t(run.tokens.size()), run.trailing);
    bool whole_first = false, starts_inside = false;
    uint32_t pos = 8;
    for (const auto& t : run.tokens) {
      pos += t.lits;
      if (pos == p && t.match_len == k.first) whole_first = true;
      if (pos > p && pos < p + k.first) starts_inside = true;
      pos += t.match_len;
    }
    EXPECT_EQ(whole_first, k.jumps);
    EXPECT_EQ(starts_inside, !k.jumps);
  }
}

TEST(FalconOptimal, ASliceThatDoesNotCompressGivesUpAndKeepsTheSavedStatistics) {
  for (int level : {5, 8}) {
    OptimalCoder coder(level);
    // A compressible slice first: its program result is saved.
    const Bytes text = BruteForceSizedSample(SampleKind::kText, 4000, 2);
    coder.Encode(text, 0, text.size());
    ASSERT_GT(coder.last_result(), 0);
    ASSERT_EQ(coder.lz().last_slice_stats.size(), sizeof(tess::FalconStats));
    const std::vector<uint8_t> saved = coder.lz().last_slice_stats;
    const int saved_mode = coder.lz().last_slice_mode;
    EXPECT_GE(saved_mode, 0);
    for (size_t n : {size_t(129), size_t(128), size_t(3000)}) {
      const Bytes noise = BruteForceSizedSample(SampleKind::kRandom, n, 4);
      tess::FalconOptimalReport report;
      coder.Encode(noise, 0, n, 1 << 20, &report);
      EXPECT_EQ(coder.last_result(), -1) << n;
      EXPECT_EQ(coder.lz().last_slice_stats, saved);
      EXPECT_EQ(coder.lz().last_slice_mode, saved_mode);
      EXPECT_EQ(report.passes, 0);
      EXPECT_EQ(report.baselines, n > 128 ? 1 : 0);
    }
  }
}

// Which attempts run: three baselines from level 7 (minimum 4, 3, 8), two
// below; a second pass only at level 8 and above, only after a kept first
// pass that switched the literal mode, and never a third.
TEST(FalconOptimal, BaselinesAndPassesRunAsTheLevelSays) {
  int switches = 0;
  for (int level = 5; level <= 9; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind));
      const Bytes data = BruteForceSizedSample(kind, 3000, 21);
      OptimalCoder coder(level);
      tess::FalconOptimalReport report;
      coder.Encode(data, 0, data.size(), 1 << 20, &report);
      if (coder.last_result() < 0) {
        EXPECT_EQ(report.passes, 0);
        continue;
      }
      EXPECT_EQ(report.baselines, level >= 7 ? 3 : 2);
      ASSERT_GE(report.passes, 1);
      ASSERT_LE(report.passes, 2);
      const bool first_kept = report.kept >= 3;
      const bool switched = report.result_mode[0] >= 0 && report.result_mode[0] != report.priced_mode[0];
      EXPECT_EQ(report.passes == 2, level >= 8 && first_kept && switched);
      if (report.passes == 2) {
        ++switches;
        EXPECT_EQ(report.priced_mode[1], report.result_mode[0]);
      }
      // The saved statistics are those of a kept program result only.
      EXPECT_EQ(coder.lz().last_slice_stats.empty(), !first_kept);
      if (first_kept) {
        EXPECT_EQ(coder.lz().last_slice_mode, report.result_mode[report.kept - 3]);
      }
    }
  }
  RecordProperty("mode_switches", switches);
}

// Blocks of 64 bytes of slowly changing 8-byte records (cheaper as delta
// literals) among blocks of binary-like bytes; `share` percent are records.
Bytes RecordsAmongBinary(size_t n, uint32_t seed, unsigned share) {
  const Bytes other = MakeSample(SampleKind::kBinary, n, seed + 100);
  Bytes data(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    const bool record = ((i / 64) * 2654435761u + seed) % 100 < share;
    data[i] = record ? uint8_t((i % 8) * 31 + (i / 8) * ((i % 8) + 1) + ((x >> 20) % 3)) : other[i];
  }
  return data;
}

// The baseline prices raw literals; the program's result codes delta
// literals better, so a second pass prices them, and no third one runs.
// With 50 percent records the first pass's result stays, with 60 the
// second pass's; either is what the next slice's prices start from.
TEST(FalconOptimal, ASwitchOfTheLiteralModeRunsOneMorePass) {
  for (unsigned share : {50u, 60u}) {
    for (int level : {8, 9}) {
      SCOPED_TRACE("level " + std::to_string(level) + " share " + std::to_string(share));
      const Bytes data = RecordsAmongBinary(2500, 2, share);
      OptimalCoder coder(level);
      tess::FalconOptimalReport report;
      const Bytes stream = AssembleStream(
          kFalcon, data, [&](size_t pos, size_t n) { return coder.Encode(data, pos, n, 1 << 20, &report); });
      EXPECT_EQ(DecodeStream(stream, data.size()), data);
      EXPECT_EQ(report.passes, 2);
      EXPECT_EQ(report.priced_mode[0], 1);
      EXPECT_EQ(report.result_mode[0], 0);
      EXPECT_EQ(report.priced_mode[1], 0);
      EXPECT_EQ(report.kept, share == 50 ? 3 : 4);
      EXPECT_EQ(coder.lz().last_slice_mode, 0);
    }
  }
  // Below level 8 the first pass is the last.
  OptimalCoder coder(7);
  tess::FalconOptimalReport report;
  const Bytes data = RecordsAmongBinary(2500, 2, 60);
  coder.Encode(data, 0, data.size(), 1 << 20, &report);
  EXPECT_EQ(report.passes, 1);
}

// A quick candidate table for whole slices, where the exhaustive search is
// too slow: the last two earlier positions with the same 4 bytes, longest
// first.
void FillHashedMatchTable(tess::MatchTable* table, const uint8_t* data, int32_t len) {
  ASSERT_TRUE(tess::InitMatchTable(table, data, len));
  std::vector<int32_t> last(1 << 16, -1), before(1 << 16, -1);
  for (int32_t e = 0; e + 4 <= len; ++e) {
    uint32_t x;
    std::memcpy(&x, data + e, 4);
    const uint32_t h = (x * 2654435761u) >> 16;
    tess::MatchPair pairs[2];
    int count = 0;
    for (int32_t from : {last[h], before[h]}) {
      if (from < 0) continue;
      uint32_t n = 0;
      while (e + int32_t(n) < len && data[e + n] == data[from + n]) ++n;
      if (n >= 3) pairs[count++] = {n, uint32_t(e - from)};
    }
    if (count == 2 && pairs[1].length > pairs[0].length) std::swap(pairs[0], pairs[1]);
    tess::StoreMatchList(table, e, pairs, count);
    before[h] = last[h];
    last[h] = e;
  }
}

// Whole slices (two of them, the second short) at the levels that change
// the parse: one state, two states with the second pass.
TEST(FalconOptimal, WholeSlicesDecode) {
  for (int level : {5, 9}) {
    for (SampleKind kind : kAllSampleKinds) {
      SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind));
      const Bytes data = MakeSample(kind, 0x20000 + 0x3000, 31);
      tess::MatchTable table;
      FillHashedMatchTable(&table, data.data(), int32_t(data.size()));
      auto lz = std::make_unique<tess::lzcoder>();
      const tess::LevelOptions& options = *tess::LevelOptionsFor(level);
      tess::FalconSetup(lz.get(), kFalconCodec, int32_t(data.size()), level, &options, data.data(), data.data());
      tess::ScratchSlots slots;
      const Bytes stream = AssembleStream(kFalcon, data, [&](size_t pos, size_t n) {
        Bytes out(n + 0x1000);
        int32_t mode = -1;
        float cost = 0;
        const int r = tess::FalconEncodeSlice(lz.get(), &slots, &table, data.data() + pos, int32_t(n), out.data(),
                                              out.data() + out.size(), int64_t(pos), &mode, &cost);
        if (r < 0 || size_t(r) >= n) return std::pair<Bytes, int>(Bytes(n), 0);
        out.resize(size_t(r));
        return std::pair<Bytes, int>(out, mode);
      });
      EXPECT_EQ(DecodeStream(stream, data.size()), data);
      if (kind == SampleKind::kText) {
        EXPECT_LT(stream.size(), data.size() / 2);
      }
    }
  }
}

TEST(FalconOptimal, RoundTripsThroughTessCompress) {
  const size_t sizes[] = {128, 129, 0x20000, 0x20001, 0x40000 * 2 + 12345};
  for (int level = 5; level <= 9; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : sizes) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        ExpectRoundTrip(kFalconCodec, level, MakeSample(kind, n, uint32_t(n)));
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace tess_test
