// The parallel map: results in item order, nesting at any depth on any
// number of workers without deadlock, real concurrency, and exceptions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "platform/parallel.h"

namespace tess_test {
namespace {

using tessary::ThreadPool;

// Leaves of a tree of nested maps: each level maps `width` items, the last
// of which goes one level deeper.
uint64_t NestedSum(ThreadPool& pool, int depth, size_t width) {
  std::vector<uint64_t> parts = pool.map(width, [&](size_t i) -> uint64_t {
    if (i + 1 == width && depth > 0) return NestedSum(pool, depth - 1, width);
    return i + 1;
  });
  return std::accumulate(parts.begin(), parts.end(), uint64_t(0));
}

// A full tree of nested maps: width^depth leaves.
uint64_t CountLeaves(ThreadPool& pool, int depth, size_t width) {
  if (depth == 0) return 1;
  std::vector<uint64_t> parts = pool.map(width, [&](size_t) { return CountLeaves(pool, depth - 1, width); });
  return std::accumulate(parts.begin(), parts.end(), uint64_t(0));
}

TEST(Parallel, ResultsComeInItemOrder) {
  for (size_t workers : {0, 1, 2, 7}) {
    ThreadPool pool(workers);
    for (size_t count : {0, 1, 2, 3, 1000}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count) + " items");
      std::vector<std::string> got = pool.map(count, [](size_t i) { return std::to_string(i * i); });
      ASSERT_EQ(got.size(), count);
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(got[i], std::to_string(i * i));
    }
  }
}

TEST(Parallel, NestedMapsNeverDeadlock) {
  // Deep chains and full trees of nested maps, with fewer, as many and
  // more workers than cores.
  const size_t kWidth = 3;
  const int kDepth = 600;
  const uint64_t chain = uint64_t(kDepth) * (kWidth * (kWidth + 1) / 2 - kWidth) + kWidth * (kWidth + 1) / 2;
  for (size_t workers : {0, 1, 2, 5}) {
    SCOPED_TRACE(workers);
    ThreadPool pool(workers);
    EXPECT_EQ(NestedSum(pool, kDepth, kWidth), chain);
    EXPECT_EQ(CountLeaves(pool, 8, 4), 65536u);
  }
  EXPECT_EQ(tessary::parallel_map(4, [](size_t i) { return i; }).size(), 4u);
}

TEST(Parallel, ItemsRunConcurrently) {
  // Four items that each wait until all four have started: this finishes
  // only when the caller and three workers run them at the same time.
  ThreadPool pool(3);
  std::atomic<int> started{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<int> seen = pool.map(4, [&](size_t) {
    started.fetch_add(1);
    while (started.load() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return started.load();
  });
  EXPECT_EQ(seen, (std::vector<int>{4, 4, 4, 4}));
}

TEST(Parallel, AnExceptionIsRethrownAfterEveryItemFinished) {
  for (size_t workers : {0, 2}) {
    ThreadPool pool(workers);
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.map(50,
                          [&](size_t i) {
                            if (i % 7 == 3) {
                              finished.fetch_add(1);
                              throw std::runtime_error("item");
                            }
                            // Nested work inside a failing group still completes.
                            int nested = int(pool.map(3, [](size_t k) { return k; }).size());
                            finished.fetch_add(1);
                            return nested;
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 50);
  }
}

TEST(Parallel, ThreadCountComesFromTheEnvironment) {
  struct Case {
    const char* env;
    size_t expected;
  };
  // 4 hardware threads; anything but a whole number from 1 to 256 keeps that.
  const Case cases[] = {{nullptr, 4},
                        {"", 4},
                        {"1", 1},
                        {"2", 2},
                        {"16", 16},
                        {"256", 256},
                        {"257", 4},
                        {"0", 4},
                        {"-1", 4},
                        {"two", 4},
                        {"3x", 4},
                        {" 2", 4},
                        {"99999999999999999999", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env == nullptr ? "unset" : c.env);
    EXPECT_EQ(tessary::thread_count(c.env, 4), c.expected);
  }
  EXPECT_EQ(tessary::thread_count(nullptr, 0), 1u);  // the hardware count unknown
}

}  // namespace
}  // namespace tess_test
