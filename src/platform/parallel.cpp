/*
 * Runs the items of parallel map groups on a pool of worker threads and on each group's caller. A
 * queue of groups, guarded by one mutex, links the parts: run_group queues a group and runs its
 * items, workers pick queued groups, and each item is claimed through TaskGroup::run_one. The
 * thread that finishes a group's last item wakes every waiter through the condition variable. A
 * thread-local depth records how deeply nested the running item is, and this limits which groups a
 * waiting caller may help with.
 */
#include "platform/parallel.h"

#include <algorithm>
#include <cstdlib>

namespace tessary {
namespace {

// Nesting depth of the item this thread is running (0 outside any item).
thread_local int t_depth = 0;

}  // namespace

namespace parallel_detail {

bool TaskGroup::run_one() {
  // Each index goes to exactly one thread. Once all items are claimed, the counter keeps growing
  // past count_, and every later claim returns false.
  const size_t index = next_.fetch_add(1, std::memory_order_relaxed);
  if (index >= count_) return false;
  // The previous depth is restored afterwards, so a thread that helps with another group returns
  // to its own depth; nested maps inside the item see depth_ + 1.
  const int saved = t_depth;
  t_depth = depth_;
  try {
    run_item(index);
  } catch (...) {
    // Only the first failing item stores its exception. The acq_rel increment below orders this
    // store before the caller's acquire check in finished().
    if (!failed_.exchange(true, std::memory_order_relaxed)) error_ = std::current_exception();
  }
  t_depth = saved;
  // The last item to finish wakes the caller, which may then return and drop
  // everything the items referred to: nothing of the group is touched after.
  ThreadPool& pool = pool_;
  // For example, with count_ 3 the third finisher sees 2 returned, and 2 + 1 == 3.
  if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) pool.group_finished();
  return true;
}

}  // namespace parallel_detail

ThreadPool::ThreadPool(size_t workers) {
  threads_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { worker_loop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int ThreadPool::current_depth() { return t_depth; }

ThreadPool::GroupPtr ThreadPool::pick_group(int min_depth) {
  // Walks from the newest group back, so erasing at i leaves the indices still to be visited
  // unchanged.
  for (size_t i = queue_.size(); i-- > 0;) {
    if (!queue_[i]->has_unclaimed()) {
      queue_.erase(queue_.begin() + ptrdiff_t(i));
      continue;
    }
    if (queue_[i]->depth() > min_depth) return queue_[i];
  }
  return nullptr;
}

void ThreadPool::group_finished() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

void ThreadPool::run_group(const GroupPtr& group) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(group);
  }
  changed_.notify_all();
  // The caller first claims its own group's items until none are unclaimed.
  while (group->run_one()) {}
  std::unique_lock<std::mutex> lock(mutex_);
  auto own = std::find(queue_.begin(), queue_.end(), group);
  if (own != queue_.end()) queue_.erase(own);
  while (!group->finished()) {
    // Helps with a group whose depth is at least this group's, running one item per pass and
    // rechecking finished() between passes.
    if (GroupPtr other = pick_group(group->depth() - 1)) {
      lock.unlock();
      other->run_one();
      lock.lock();
    } else {
      changed_.wait(lock);
    }
  }
}

void ThreadPool::worker_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    // Workers pass 0 and take any group, since every group's depth is at least 1.
    GroupPtr group = pick_group(0);
    if (!group) {
      changed_.wait(lock);
      continue;
    }
    lock.unlock();
    while (group->run_one()) {}
    // Drops the worker's reference before relocking, so the group can be freed once its caller
    // returns.
    group.reset();
    lock.lock();
  }
}

size_t thread_count(const char* env, size_t hardware_threads) {
  // For example: "8" gives 8; "", "0", "-1", "abc" and "300" give the fallback; a hardware count
  // of 0 gives 1. The check after each digit stops long digit strings before they can overflow.
  const size_t fallback = std::max<size_t>(1, hardware_threads);
  if (env == nullptr || *env == '\0') return fallback;
  size_t n = 0;
  for (const char* p = env; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return fallback;
    n = n * 10 + size_t(*p - '0');
    if (n > kMaxThreads) return fallback;
  }
  return n == 0 ? fallback : n;
}

ThreadPool& default_pool() {
  // The caller counts as one thread, hence minus one; thread_count is at least 1, so this never
  // wraps.
  static ThreadPool pool(thread_count(std::getenv("TESSARY_THREADS"), std::thread::hardware_concurrency()) - 1);
  return pool;
}

}  // namespace tessary
