// The Condor optimal levels (5 to 9) on candidate tables built by exhaustive
// search: the slice encoder's payloads decode with the real decoder, the
// attempts run as the level says, and the parse that codes distances below
// 8 finds what the other cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "codec/encode/condor/condor_encoder.h"
#include "codec/encode/condor/condor_optimal.h"
#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "codec/encode/match/match_table.h"
#include "support/brute_force_matches.h"
#include "support/round_trip.h"
#include "support/sample_data.h"
#include "support/slice_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

constexpr int kCondorCodec = 13;

// One Tess_Compress call's state at an optimal level, driven slice by slice
// with candidate tables from exhaustive search.
class OptimalCoder {
 public:
  explicit OptimalCoder(int level) : lz_(std::make_unique<tess::lzcoder>()) {
    static const uint8_t kWindow[1] = {0};
    tess::CondorSetup(lz_.get(), kCondorCodec, 0x20000, level, tess::LevelOptionsFor(level), kWindow, kWindow);
  }

  // Encodes the slice [pos, pos + n) of data. Returns the payload (the
  // slice's bytes when the encoder gives up) and its mode.
  std::pair<Bytes, int> Encode(const Bytes& data, size_t pos, size_t n, tess::CondorOptimalReport* report = nullptr) {
    tess::MatchTable table;
    FillBruteForceMatchTable(&table, data.data(), int32_t(pos + n), int32_t(pos));
    Bytes out(n + 0x1000);
    int32_t mode = -1;
    float cost = 0;
    last_result_ = tess::CondorOptimalSlice(lz_.get(), &slots_, table, data.data() + pos, int32_t(n), out.data(),
                                            out.data() + out.size(), int64_t(pos), &mode, &cost, report);
    if (last_result_ < 0 || size_t(last_result_) >= n) return {Bytes(data.begin() + pos, data.begin() + pos + n), 0};
    out.resize(size_t(last_result_));
    return {out, mode};
  }

  int last_result() const { return last_result_; }

 private:
  std::unique_ptr<tess::lzcoder> lz_;
  tess::ScratchSlots slots_;
  int last_result_ = 0;
};

TEST(CondorOptimal, SlicesDecodeAtEveryLevelAndKind) {
  for (int level = 5; level <= 9; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : {size_t(129), size_t(700), size_t(3000)}) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        const Bytes data = BruteForceSizedSample(kind, n, uint32_t(n));
        OptimalCoder coder(level);
        const Bytes stream =
            AssembleStream(kCondor, data, [&](size_t pos, size_t len) { return coder.Encode(data, pos, len); });
        EXPECT_EQ(DecodeStream(stream, data.size()), data);
        if (HasFailure()) return;
      }
    }
  }
}

// Parse 1 runs its second baseline only when its first compresses; parse 2
// runs at level 9 whatever parse 1 gave.
TEST(CondorOptimal, AttemptsRunAsTheLevelSays) {
  const Bytes text = BruteForceSizedSample(SampleKind::kText, 3000);
  const Bytes noise = BruteForceSizedSample(SampleKind::kRandom, 3000);
  struct Case {
    int level;
    const Bytes* data;
    int attempts;
  } cases[] = {{5, &text, 2}, {8, &text, 2}, {9, &text, 3}, {5, &noise, 1}, {9, &noise, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    OptimalCoder coder(c.level);
    tess::CondorOptimalReport report;
    coder.Encode(*c.data, 0, c.data->size(), &report);
    EXPECT_EQ(report.attempts_run, c.attempts);
    if (c.data == &noise) {
      EXPECT_EQ(coder.last_result(), -1);
      EXPECT_EQ(report.kept, -1);
    } else {
      EXPECT_GE(report.kept, 0);
    }
  }
}

// Five random bytes repeated right after themselves, then six others: only
// distance 5 finds the repeats, and only level 9 codes it.
TEST(CondorOptimal, DistancesBelowEightAreFoundAtLevelNine) {
  const Bytes noise = MakeSample(SampleKind::kRandom, 4000, 5);
  Bytes data;
  for (size_t i = 0; data.size() + 16 <= 4000; i += 11) {
    data.insert(data.end(), noise.begin() + i, noise.begin() + i + 5);
    data.insert(data.end(), noise.begin() + i, noise.begin() + i + 5);
    data.insert(data.end(), noise.begin() + i + 5, noise.begin() + i + 11);
  }
  OptimalCoder level8(8);
  level8.Encode(data, 0, data.size());
  EXPECT_EQ(level8.last_result(), -1);

  OptimalCoder level9(9);
  tess::CondorOptimalReport report;
  const Bytes stream =
      AssembleStream(kCondor, data, [&](size_t pos, size_t len) { return level9.Encode(data, pos, len, &report); });
  EXPECT_EQ(report.kept, 2);
  EXPECT_EQ(report.kept_min_distance, 1);
  EXPECT_LT(level9.last_result(), int(data.size() * 7 / 8));
  EXPECT_EQ(DecodeStream(stream, data.size()), data);
}

// Every level and kind on one short and one just-over-a-slice input;
// several blocks (matches across slices and blocks, statistics carried on)
// at the lowest and highest level.
TEST(CondorOptimal, RoundTripsThroughTessCompress) {
  for (int level = 5; level <= 9; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : {size_t(128), size_t(129), size_t(0x20001)}) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        ExpectRoundTrip(kCondorCodec, level, MakeSample(kind, n, uint32_t(n)));
        if (HasFailure()) return;
      }
    }
  }
  for (int level : {5, 9}) {
    for (SampleKind kind : {SampleKind::kText, SampleKind::kRuns, SampleKind::kMixed}) {
      SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind));
      ExpectRoundTrip(kCondorCodec, level, MakeSample(kind, 0x40000 * 2 + 12345, 11));
    }
  }
}

}  // namespace
}  // namespace tess_test
