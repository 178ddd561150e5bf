// Code lengths, in three steps.
//
// 1. The work list. Counts enter as 16-bit numbers: a histogram of more than
//    0xFFFF bytes is scaled to a total of at most 0xFFFF first, every used
//    value keeping a count of at least 1 and the most frequent value
//    absorbing the rounding excess. The list holds one entry per used value,
//    sorted by count with equal counts in ascending byte order.
//
// 2. Minimum-redundancy lengths, in place on the sorted counts A[0..n-1]:
//    phase 1 turns the counts into the weights of the internal nodes and
//    their parent links (leaves are consumed in order, internal nodes form a
//    queue behind them; on equal weights the leaf is taken), phase 2 turns
//    parent links into depths, phase 3 turns internal-node depths into leaf
//    depths. No tree is ever allocated. The lengths do not increase along the
//    list: A[0] is the longest.
//
// 3. The limit. When the longest code is too long, either
//    - the repair (levels below 6): clamp every length to the limit, then
//      walk the Kraft sum K (in units of 2^-32) back to exactly 1 by
//      lengthening the least frequent symbol of the length whose change costs
//      least (count x 2^l), or shortening the most frequent symbol of the
//      length where it gains most, first only by steps that do not overshoot
//      by more than the current error, then by any step that is still
//      needed; or
//    - package-merge (levels 6 and above): the optimal lengths under the
//      limit, from `limit` lists of leaves and packages.
#include "codec/encode/entropy/huffman_code_lengths.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "codec/encode/entropy/sort_by_count.h"

namespace tess {
namespace {

constexpr uint32_t kMaxCount = 0xFFFF;

// A copy of the counts whose sum is at most 0xFFFF. Every operation is single
// precision as written: scale = 65535 / sum, c' = trunc(scale x c + 0.5).
void ScaleCounts(const ByteHistogram& histogram, uint32_t* out_counts) {
  uint32_t best_index = 0, sum = 0;
  for (uint32_t i = 0; i < 256; i++) {
    if (histogram.count[i] > histogram.count[best_index]) best_index = i;
    sum += histogram.count[i];
  }
  const float scale = 65535.0f / float(sum);
  uint32_t new_total_counts = 0;
  for (uint32_t i = 0; i < 256; i++) {
    const uint32_t c = histogram.count[i];
    uint32_t scaled = 0;
    if (c) {
      scaled = uint32_t(scale * float(c) + 0.5f);
      scaled = std::clamp<uint32_t>(scaled, 1, kMaxCount);
    }
    out_counts[i] = scaled;
    new_total_counts += scaled;
  }
  if (new_total_counts > kMaxCount) out_counts[best_index] -= new_total_counts - kMaxCount;
}

// Minimum-redundancy code lengths in place on n >= 2 ascending counts.
void MinimumRedundancyLengths(uint32_t* a, int32_t n) {
  // Phase 1: internal-node weights and parent links.
  a[0] += a[1];
  int32_t root = 0, leaf = 2;
  for (int32_t next = 1; next < n - 1; next++) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root] = uint32_t(next);
      root++;
    } else {
      a[next] = a[leaf];
      leaf++;
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root] = uint32_t(next);
      root++;
    } else {
      a[next] += a[leaf];
      leaf++;
    }
  }
  // Phase 2: depths of the internal nodes.
  a[n - 2] = 0;
  for (int32_t next = n - 3; next >= 0; next--) a[next] = a[a[next]] + 1;
  // Phase 3: depths of the leaves.
  int32_t avail = 1, used = 0, depth = 0;
  root = n - 2;
  int32_t next = n - 1;
  while (avail > 0) {
    while (root >= 0 && a[root] == uint32_t(depth)) {
      used++;
      root--;
    }
    while (avail > used) {
      a[next--] = uint32_t(depth);
      avail--;
    }
    avail = 2 * used;
    depth++;
    used = 0;
  }
}

// Brings the Kraft sum of lengths clamped to the limit back to exactly 1.
// len[] and count[] are indexed by list position (ascending counts,
// non-increasing lengths), and stay so.
void RepairLengths(const uint32_t* count, uint32_t* len, int32_t n, int32_t limit) {
  const int32_t max_len = std::min(limit, 15);
  constexpr uint64_t kOne = uint64_t(1) << 32;
  auto weight = [](int32_t l) { return uint64_t(1) << (32 - l); };

  uint64_t kraft = 0;
  for (int32_t i = 0; i < n; i++) {
    len[i] = std::min<uint32_t>(len[i], uint32_t(max_len));
    kraft += weight(int32_t(len[i]));
  }
  // first[l]: the position of the first entry of length <= l, n when none.
  // Entries of length exactly l sit at first[l] .. first[l - 1] - 1.
  int32_t first[16];
  for (int32_t l = 0; l <= max_len; l++) {
    int32_t p = n;
    while (p > 0 && len[p - 1] <= uint32_t(l)) p--;
    first[l] = p;
  }
  auto has_length = [&](int32_t l) { return first[l] < first[l - 1]; };

  // The length l whose least frequent entry is cheapest to lengthen (the
  // smallest count x 2^l, the smaller l on ties), or 0.
  auto pick_lengthen = [&](bool bounded) {
    const uint32_t excess2 = uint32_t((kraft - kOne) * 2);
    int32_t best = 0;
    uint32_t best_score = 0;
    for (int32_t l = 1; l < max_len; l++) {
      if (!has_length(l) || (bounded && weight(l + 1) >= excess2)) continue;
      const uint32_t score = count[first[l]] << l;
      if (best == 0 || score < best_score) {
        best = l;
        best_score = score;
      }
    }
    return best;
  };
  // The length l + 1 whose most frequent entry gains most from becoming l
  // long (the largest count x 2^(l + 1), the smaller l on ties), or 0.
  auto pick_shorten = [&](bool bounded) {
    const uint32_t deficit2 = uint32_t((kOne - kraft) * 2);
    int32_t best = 0;
    uint32_t best_score = 0;
    for (int32_t l = 1; l < max_len; l++) {
      if (!has_length(l + 1)) continue;
      if (bounded ? weight(l + 1) >= deficit2 : kraft + weight(l + 1) > kOne) continue;
      const uint32_t score = count[first[l] - 1] << (l + 1);
      if (best == 0 || score > best_score) {
        best = l;
        best_score = score;
      }
    }
    return best;
  };
  auto lengthen = [&](int32_t l) {
    len[first[l]]++;
    kraft -= weight(l + 1);
    first[l]++;
  };
  auto shorten = [&](int32_t l) {
    len[first[l] - 1]--;
    kraft += weight(l + 1);
    first[l]--;
  };

  // Phase 1: steps that never overshoot by more than the current error.
  while (kraft != kOne) {
    const int32_t l = kraft > kOne ? pick_lengthen(true) : pick_shorten(true);
    if (l == 0) break;
    if (kraft > kOne)
      lengthen(l);
    else
      shorten(l);
  }
  // Phase 2: whatever is still needed.
  while (kraft > kOne) lengthen(pick_lengthen(false));
  while (kraft < kOne) {
    const int32_t l = pick_shorten(false);
    if (l == 0) break;
    shorten(l);
  }
}

// Optimal lengths of at most `limit` bits for n >= 2 ascending counts.
//
// Level 0 lists the leaves. Level k merges the leaves with packages of
// consecutive pairs of level k - 1 (a package weighs the sum of its pair),
// lightest first, keeping at most 2n - 2 items; a sentinel leaf of weight
// 0xFFFF ends the merge when it would be taken. Walking back from the last
// level, every leaf item used adds one to its symbol's length, and the last
// package used at a level tells how many items of the level below are used.
void PackageMergeLengths(const uint32_t* count, uint32_t* len, int32_t n, int32_t limit) {
  assert(limit >= 1 && limit <= kHuffmanMaxCodeLength);
  constexpr int32_t kMaxItems = 2 * 256 - 2;
  constexpr uint32_t kSentinel = 0xFFFF;
  // kind >= 0: a leaf (its list position); kind < 0: package of pair -kind - 1.
  int16_t kind[kHuffmanMaxCodeLength][kMaxItems];
  int32_t size[kHuffmanMaxCodeLength];
  uint32_t weight_a[kMaxItems], weight_b[kMaxItems];
  uint32_t* prev = weight_a;
  uint32_t* cur = weight_b;

  const int32_t cap = 2 * n - 2;
  for (int32_t i = 0; i < n; i++) {
    kind[0][i] = int16_t(i);
    prev[i] = count[i];
  }
  size[0] = n;
  for (int32_t k = 1; k < limit; k++) {
    const int32_t pairs = size[k - 1] / 2;
    int32_t leaf = 0, pair = 0, s = 0;
    while (s < cap) {
      const uint32_t leaf_weight = leaf < n ? count[leaf] : kSentinel;
      const bool has_pair = pair < pairs;
      const uint32_t package_weight = has_pair ? prev[2 * pair] + prev[2 * pair + 1] : 0;
      if (!has_pair || leaf_weight < package_weight) {
        if (leaf >= n) break;
        cur[s] = leaf_weight;
        kind[k][s++] = int16_t(leaf++);
      } else {
        cur[s] = package_weight;
        kind[k][s++] = int16_t(-1 - pair++);
      }
    }
    size[k] = s;
    std::swap(prev, cur);
  }

  for (int32_t i = 0; i < n; i++) len[i] = 0;
  int32_t used = size[limit - 1];
  for (int32_t k = limit - 1; k >= 0; k--) {
    int32_t last_pair = -1;
    for (int32_t i = 0; i < used; i++) {
      if (kind[k][i] >= 0)
        len[kind[k][i]]++;
      else
        last_pair = -1 - kind[k][i];
    }
    used = 2 * last_pair + 2;
  }
}

}  // namespace

void BuildHuffmanLengths(HuffmanCodeLengths* hl, const ByteHistogram& histogram, uint32_t total, int32_t limit,
                         bool optimal) {
  std::memset(hl->lengths, 0, sizeof(hl->lengths));
  std::memset(hl->len_count, 0, sizeof(hl->len_count));
  hl->num_syms = hl->last_sym = hl->max_code_len_ = hl->min_code_len = 0;

  const uint32_t* counts = histogram.count;
  uint32_t out_counts[256];
  if (total > kMaxCount) {
    ScaleCounts(histogram, out_counts);
    counts = out_counts;
  }

  uint32_t entries[256], tmp[256];
  int32_t n = 0;
  for (uint32_t s = 0; s < 256; s++) {
    if (counts[s] == 0) continue;
    entries[n++] = (counts[s] << 16) | s;
    hl->last_sym = s;
  }
  hl->num_syms = uint32_t(n);
  if (n < 2) return;

  SortByCount(entries, n, tmp);
  uint32_t count[256], len[256];
  for (int32_t i = 0; i < n; i++) count[i] = len[i] = entries[i] >> 16;
  MinimumRedundancyLengths(len, n);
  if (len[0] > uint32_t(limit)) {
    if (optimal)
      PackageMergeLengths(count, len, n, limit);
    else
      RepairLengths(count, len, n, limit);
  }

  uint32_t min_len = 16, max_len = 0;
  for (int32_t i = 0; i < n; i++) {
    hl->lengths[entries[i] & 0xFF] = uint8_t(len[i]);
    hl->len_count[len[i]]++;
    min_len = std::min(min_len, len[i]);
    max_len = std::max(max_len, len[i]);
  }
  hl->max_code_len_ = max_len;
  hl->min_code_len = min_len;
  assert(hl->max_code_len_ <= uint32_t(limit));
}

void BuildHuffmanCodes(HuffmanCodeLengths* hl) {
  std::memset(hl->codes, 0, sizeof(hl->codes));
  if (hl->num_syms < 2) return;
  uint32_t next[17] = {};
  for (uint32_t l = hl->min_code_len; l < hl->max_code_len_; l++) next[l + 1] = (next[l] + hl->len_count[l]) << 1;
  for (uint32_t s = 0; s < 256; s++) {
    const uint32_t l = hl->lengths[s];
    if (l == 0) continue;
    // The code's l bits reversed: all 32 bits reversed, shifted back down.
    uint32_t r = next[l]++;
    r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
    r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
    r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
    r = ((r >> 8) & 0x00FF00FFu) | ((r & 0x00FF00FFu) << 8);
    r = (r >> 16) | (r << 16);
    hl->codes[s] = r >> (32 - l);
  }
}

}  // namespace tess
