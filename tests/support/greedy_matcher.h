// A plain hash-chain match finder for the test-side encoders that turn real
// data into decoder decisions (greedy parses for round trips and benchmark
// inputs). Positions are inserted in order; a search looks back through the
// last few positions with the same 4-byte prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/stream_builder.h"

namespace tess_test {

class GreedyMatcher {
 public:
  explicit GreedyMatcher(const Bytes& data, int depth = 16);

  // Inserts every position below pos that is not inserted yet.
  void InsertUpTo(size_t pos);

  struct Match {
    size_t length = 0;
    size_t distance = 0;
  };
  // The longest earlier occurrence of data[pos..] (length at most max_len).
  // Positions below pos must be inserted.
  Match Longest(size_t pos, size_t max_len) const;

  // Length of the match at pos from distance back, at most max_len.
  size_t MatchLength(size_t pos, size_t distance, size_t max_len) const;

 private:
  uint32_t Hash(size_t pos) const;

  const Bytes& data_;
  int depth_;
  size_t inserted_ = 0;
  std::vector<int64_t> head_;
  std::vector<int64_t> prev_;
};

}  // namespace tess_test
