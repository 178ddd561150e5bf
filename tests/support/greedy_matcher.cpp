/*
 * Finds back-references in a byte buffer with hash chains. head_ holds the newest position for
 * each hash of four bytes, and prev_ links each position to the previous one with the same hash;
 * -1 ends a chain. Candidates are verified byte by byte, so hash collisions only cost time.
 */
#include "support/greedy_matcher.h"

#include <cstring>

namespace tess_test {

namespace {
constexpr int kHashBits = 16;
}

GreedyMatcher::GreedyMatcher(const Bytes& data, int depth)
    : data_(data), depth_(depth), head_(size_t(1) << kHashBits, -1), prev_(data.size(), -1) {}

uint32_t GreedyMatcher::Hash(size_t pos) const {
  uint32_t v;
  std::memcpy(&v, data_.data() + pos, 4);
  // Multiplicative hash keeping the top 16 bits, so results lie in 0..65535; memcpy reads host
  // byte order, which only changes which bucket is used.
  return (v * 2654435761u) >> (32 - kHashBits);
}

void GreedyMatcher::InsertUpTo(size_t pos) {
  // The last three positions lack a full 4-byte prefix and are never chained, though inserted_
  // still moves past them.
  for (; inserted_ < pos && inserted_ + 4 <= data_.size(); ++inserted_) {
    uint32_t h = Hash(inserted_);
    prev_[inserted_] = head_[h];
    head_[h] = int64_t(inserted_);
  }
  if (inserted_ < pos) inserted_ = pos;
}

size_t GreedyMatcher::MatchLength(size_t pos, size_t distance, size_t max_len) const {
  if (distance == 0 || distance > pos) return 0;
  size_t n = 0;
  while (n < max_len && pos + n < data_.size() && data_[pos + n] == data_[pos + n - distance]) ++n;
  return n;
}

GreedyMatcher::Match GreedyMatcher::Longest(size_t pos, size_t max_len) const {
  Match best;
  if (pos + 4 > data_.size()) return best;
  int64_t cand = head_[Hash(pos)];
  // Newer candidates come first and only a strictly longer match replaces best, so ties keep the
  // shortest distance; at most depth_ candidates are tried.
  for (int i = 0; i < depth_ && cand >= 0; ++i, cand = prev_[size_t(cand)]) {
    size_t len = MatchLength(pos, pos - size_t(cand), max_len);
    if (len > best.length) best = {len, pos - size_t(cand)};
  }
  return best;
}

}  // namespace tess_test
