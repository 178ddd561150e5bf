// The walk's set of reached records: under contention every offset is
// claimed exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ggpk/record_claims.h"

namespace tess_test {
namespace {

TEST(GgpkRecordClaims, EachOffsetIsClaimedOnceAcrossThreads) {
  // Four threads claim the same offsets in different orders: neighbours,
  // multiples of large powers of two (equal low bits) and offsets past 4 GiB.
  std::vector<uint64_t> offsets;
  for (uint64_t i = 0; i < 20000; ++i) offsets.push_back(i);
  for (uint64_t i = 1; i < 2000; ++i) offsets.push_back(i << 32);
  for (uint64_t i = 1; i < 2000; ++i) offsets.push_back((uint64_t(1) << 62) + i * 4096);

  tessary::RecordClaims claims;
  std::vector<std::atomic<int>> wins(offsets.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < offsets.size(); ++k) {
        const size_t i = t % 2 ? offsets.size() - 1 - k : (k * 7919 + t) % offsets.size();
        if (claims.claim(offsets[i])) wins[i].fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t i = 0; i < offsets.size(); ++i) ASSERT_EQ(wins[i].load(), 1) << offsets[i];
  for (uint64_t o : offsets) ASSERT_FALSE(claims.claim(o));
}

}  // namespace
}  // namespace tess_test
