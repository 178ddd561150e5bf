/*
 * Sorts Huffman work lists of packed count-and-symbol entries, choosing by length: lists over 32
 * entries take a two-pass counting sort on the count bytes through the caller's scratch buffer,
 * and shorter ones take an in-place quicksort of whole entries.
 */
#include "codec/encode/entropy/sort_by_count.h"

#include <cstring>
#include <utility>

namespace tess {

void RadixSortByCount(uint32_t* entries, int32_t n, uint32_t* tmp) {
  // lo counts bits 16-23 and hi counts bits 24-31 of each entry, and both are filled before
  // anything moves.
  uint32_t lo[256] = {}, hi[256] = {};
  for (int32_t i = 0; i < n; i++) {
    lo[(entries[i] >> 16) & 0xFF]++;
    hi[entries[i] >> 24]++;
  }
  auto pass = [n](const uint32_t* from, uint32_t* to, uint32_t* counts, int shift) {
    // Turns the bucket counts into exclusive prefix sums, the first output index of each bucket,
    // then scatters in input order, so equal keys keep their order.
    uint32_t sum = 0;
    for (int b = 0; b < 256; b++) {
      uint32_t c = counts[b];
      counts[b] = sum;
      sum += c;
    }
    for (int32_t i = 0; i < n; i++) to[counts[(from[i] >> shift) & 0xFF]++] = from[i];
  };
  pass(entries, tmp, lo, 16);
  // entries is still unmoved here, so if the high-byte bucket of entries[0] holds all n, every
  // count shares that byte and tmp is already fully sorted. With n of 0 the check fails and the
  // second pass moves nothing.
  if (n && hi[entries[0] >> 24] == uint32_t(n)) {
    std::memcpy(entries, tmp, size_t(n) * sizeof(uint32_t));
    return;
  }
  pass(tmp, entries, hi, 24);
}

void QuicksortEntries(uint32_t* entries, int32_t n) {
  struct Range {
    int32_t lo, hi;
  };  // inclusive
  Range stack[64];
  int32_t depth = 0;
  if (n > 1) stack[depth++] = {0, n - 1};
  while (depth > 0) {
    Range r = stack[--depth];
    while (r.hi - r.lo >= 2) {
      // Median of three to entries[hi - 1], the ends already on their sides.
      const int32_t mid = r.lo + ((r.hi - r.lo) >> 1);
      if (entries[mid] < entries[r.lo]) std::swap(entries[mid], entries[r.lo]);
      if (entries[r.hi] < entries[r.lo]) std::swap(entries[r.hi], entries[r.lo]);
      if (entries[r.hi] < entries[mid]) std::swap(entries[r.hi], entries[mid]);
      std::swap(entries[mid], entries[r.hi - 1]);
      const uint32_t pivot = entries[r.hi - 1];
      // After the median step entries[lo] is no larger than the pivot and entries[hi] no smaller,
      // so the ++i and --j scans stop inside the range without bound checks.
      int32_t i = r.lo, j = r.hi - 1;
      for (;;) {
        while (entries[++i] < pivot) {}
        while (pivot < entries[--j]) {}
        if (i >= j) break;
        std::swap(entries[i], entries[j]);
      }
      std::swap(entries[i], entries[r.hi - 1]);
      // Continue with the smaller side, push the larger: the stack stays
      // within log2(n) entries.
      Range left = {r.lo, i - 1}, right = {i + 1, r.hi};
      if (left.hi - left.lo < right.hi - right.lo) std::swap(left, right);
      stack[depth++] = left;
      r = right;
    }
    // Ranges of two skip the partition loop and need only this one compare; ranges of one need
    // nothing.
    if (r.hi - r.lo == 1 && entries[r.hi] < entries[r.lo]) std::swap(entries[r.lo], entries[r.hi]);
  }
}

void SortByCount(uint32_t* entries, int32_t n, uint32_t* tmp) {
  if (n > kQuicksortMaxEntries)
    RadixSortByCount(entries, n, tmp);
  else
    QuicksortEntries(entries, n);
}

}  // namespace tess
