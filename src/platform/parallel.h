// Parallel map over a range of items on a thread pool.
//
// `parallel_map(count, fn)` runs fn(0) .. fn(count - 1) on the pool's
// workers and on the calling thread, and returns the results in item order,
// exactly as a sequential loop would.
//
// Work nests: an item may call parallel_map again. Every group of items
// sits in the pool's queue until all its items are claimed; items are
// claimed one at a time from an atomic counter, so the caller of a group
// runs its own unclaimed items itself and never waits for a queued item.
// Once everything is claimed it waits only for items that are already
// running on other threads, each of which drives its own nested groups the
// same way; so no thread ever waits for work that nobody runs, whatever the
// depth of nesting and the number of workers (zero included). While it
// waits, a thread helps with items of other groups, but only with items
// nested deeper than the one it is running: each help goes one level deeper,
// which keeps its stack bounded by the depth of nesting.
//
// An exception thrown by an item is rethrown by parallel_map once every
// item has finished (the first one caught, if several throw).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessary {

class ThreadPool;

namespace parallel_detail {

// One parallel_map call: `count` items, claimed through `next_`.
class TaskGroup {
 public:
  TaskGroup(ThreadPool& pool, size_t count, int depth) : pool_(pool), count_(count), depth_(depth) {}
  virtual ~TaskGroup() = default;

  // Claims and runs one item; false when every item is already claimed.
  bool run_one();
  bool has_unclaimed() const { return next_.load(std::memory_order_relaxed) < count_; }
  bool finished() const { return done_.load(std::memory_order_acquire) == count_; }
  int depth() const { return depth_; }
  void rethrow_if_failed() const {
    if (error_) std::rethrow_exception(error_);
  }

 protected:
  virtual void run_item(size_t index) = 0;

 private:
  ThreadPool& pool_;
  const size_t count_;
  const int depth_;  // nesting depth of the items (1 for a top-level call)
  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
  std::atomic<bool> failed_{false};
  std::exception_ptr error_;
};

template <class F, class R>
class MapGroup final : public TaskGroup {
 public:
  MapGroup(ThreadPool& pool, size_t count, int depth, F& fn)
      : TaskGroup(pool, count, depth), fn_(fn), results_(count) {}
  std::vector<R> take_results() {
    std::vector<R> out;
    out.reserve(results_.size());
    for (auto& r : results_) out.push_back(std::move(*r));
    return out;
  }

 private:
  void run_item(size_t index) override { results_[index].emplace(fn_(index)); }
  F& fn_;
  std::vector<std::optional<R>> results_;
};

}  // namespace parallel_detail

class ThreadPool {
 public:
  // A pool with `workers` threads of its own; 0 makes every map sequential.
  explicit ThreadPool(size_t workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  size_t workers() const { return threads_.size(); }

  template <class F>
  auto map(size_t count, F&& fn) -> std::vector<std::invoke_result_t<F&, size_t>> {
    using R = std::invoke_result_t<F&, size_t>;
    std::vector<R> out;
    if (count == 0) return out;
    if (count == 1 || threads_.empty()) {
      // On this thread alone, with the same outcome: every item runs, then
      // the first exception is rethrown.
      std::exception_ptr error;
      out.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        try {
          out.push_back(fn(i));
        } catch (...) {
          if (!error) error = std::current_exception();
        }
      }
      if (error) std::rethrow_exception(error);
      return out;
    }
    auto group = std::make_shared<parallel_detail::MapGroup<std::remove_reference_t<F>, R>>(*this, count,
                                                                                            current_depth() + 1, fn);
    run_group(group);
    group->rethrow_if_failed();
    return group->take_results();
  }

 private:
  friend class parallel_detail::TaskGroup;
  using GroupPtr = std::shared_ptr<parallel_detail::TaskGroup>;

  static int current_depth();
  // Queues the group, runs its items with the workers and returns when all
  // of them have finished.
  void run_group(const GroupPtr& group);
  void worker_loop();
  void group_finished();
  // The newest queued group with unclaimed items whose depth exceeds
  // min_depth; drops exhausted groups from the queue. Called with mutex_ held.
  GroupPtr pick_group(int min_depth);

  std::mutex mutex_;
  std::condition_variable changed_;  // a group was queued or finished, or the pool stops
  std::vector<GroupPtr> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The number of threads the tool's parallel work runs on: the value of
// TESSARY_THREADS when it is a whole number from 1 to kMaxThreads, otherwise
// one per hardware thread. `env` is the variable's text (null when unset).
constexpr size_t kMaxThreads = 256;
size_t thread_count(const char* env, size_t hardware_threads);

// The process-wide pool: thread_count() threads in all, the calling thread
// being one of them (so TESSARY_THREADS=1 gives a pool without workers,
// where every map runs item after item on the caller).
ThreadPool& default_pool();

template <class F>
auto parallel_map(size_t count, F&& fn) {
  return default_pool().map(count, std::forward<F>(fn));
}

}  // namespace tessary
