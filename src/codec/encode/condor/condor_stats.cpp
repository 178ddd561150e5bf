/*
 * Gathers byte histograms from a Condor token list and turns them into prices for the dynamic
 * program. Each literal is counted into a table for every literal layout, and each token into the
 * token, match-length, run-length and offset tables. StartCondorStats counts a list from zero.
 * DampCondorStats shrinks the counts, blending them with a record an earlier slice saved.
 * HalveCondorStats keeps large tables bounded. BuildCondorPrices prices the tables of one literal
 * mode. Saved records sit in a byte vector of two records, one per parse.
 */
#include "codec/encode/condor/condor_stats.h"

#include <cassert>
#include <cstring>

#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/falcon/falcon_streams.h"
#include "codec/encode/falcon/offset_streams.h"

namespace tess {

namespace {

constexpr int32_t kPriceLimit = 255;
// Only tables whose counts sum to at least this are halved.
constexpr uint64_t kHalvingSum = 9000;

void CountLiterals(CondorStats* stats, const uint8_t* src, uint32_t from, uint32_t count, uint32_t delta_ref,
                   uint32_t weight) {
  for (uint32_t i = from; i < from + count; ++i) {
    const uint8_t raw = src[i];
    // Reads src[i - delta_ref] and src[i - 1], so both must lie inside the buffer.
    const uint8_t delta = uint8_t(raw - src[int64_t(i) - int64_t(delta_ref)]);
    auto& t = stats->table;
    t[kCondorRaw][raw] += weight;
    t[kCondorDelta][delta] += weight;
    // The first literal of a run is counted apart from the rest.
    t[i == from ? kCondorFirst : kCondorRest][delta] += weight;
    t[kCondorByPos4 + (i & 3)][delta] += weight;
    t[kCondorByPos16 + (i & 15)][delta] += weight;
    // The previous byte's high nibble selects the table, and the raw byte is counted there.
    t[kCondorByNibble + (src[int64_t(i) - 1] >> 4)][raw] += weight;
  }
}

void Prices(const uint32_t* counts, int32_t bias, int32_t* out) {
  ByteHistogram h;
  std::memcpy(h.count, counts, sizeof(h.count));
  SymbolCostTable(h, bias, kPriceLimit, out);
}

bool IsOffsetTable(int i) { return i == kCondorOffsetCodes || i == kCondorLowParts; }

}  // namespace

void CountCondorTokens(CondorStats* stats, const uint8_t* src, uint32_t pos, const CondorToken* tokens, uint32_t count,
                       uint32_t weight) {
  const uint32_t scale = stats->offset_scale;
  auto& t = stats->table;
  for (uint32_t i = 0; i < count; ++i) {
    const CondorToken& k = tokens[i];
    assert(k.match_len >= 2 && "t->matchlen >= 2");
    CountLiterals(stats, src, pos, k.lit_count, k.delta_ref, weight);
    // Runs of 3 or more literals count lit_count - 3, capped at 255: 5 counts as 2, and 300 as
    // 255.
    if (k.lit_count >= 3) t[kCondorRunCodes][k.lit_count - 3 < 255 ? k.lit_count - 3 : 255] += weight;
    const uint8_t byte = CondorTokenByte(k);
    t[kCondorTokens][byte] += weight;
    t[kCondorTokens8 + (pos & 7)][byte] += weight;
    if (k.match_len >= 9) t[kCondorMatchCodes][k.match_len - 9 < 255 ? k.match_len - 9 : 255] += weight;
    // Only new distances are counted; recent offsets are 0 or negative.
    if (k.offset > 0) {
      const uint32_t d = uint32_t(k.offset);
      // Scale 0 counts the plain code. A scale above 1 also counts the remainder: with scale 3, d
      // = 10 counts low part 1.
      t[kCondorOffsetCodes][scale == 0 ? FalconPlainOffsetCode(d) : ScaledOffsetCode(d, scale)] += weight;
      if (scale > 1) t[kCondorLowParts][d % scale] += weight;
    }
    // Tokens are taken as contiguous: each one starts where the previous match ended.
    pos += k.lit_count + k.match_len;
  }
}

void CountCondorList(CondorStats* stats, const CondorTokenList& list, uint32_t weight) {
  // Counting starts at the first token's literals, or at the trailing literals when there are no
  // tokens.
  uint32_t pos = list.tokens.empty() ? list.trailing_start : list.tokens.front().lit_start;
  CountCondorTokens(stats, list.source, pos, list.tokens.data(), uint32_t(list.tokens.size()), weight);
  if (list.trailing_start < list.n)
    CountLiterals(stats, list.source, list.trailing_start, list.n - list.trailing_start, list.trailing_delta_ref,
                  weight);
}

void StartCondorStats(CondorStats* stats, const CondorTokenList& list, uint32_t offset_scale,
                      bool eight_token_streams) {
  std::memset(stats, 0, sizeof(CondorStats));
  stats->offset_scale = offset_scale;
  stats->eight_token_streams = eight_token_streams ? 1 : 0;
  CountCondorList(stats, list, 1);
}

const CondorStats* SavedCondorStats(const std::vector<uint8_t>& kept, int parse) {
  // A vector that is not exactly two records means nothing was saved.
  if (kept.size() != 2 * sizeof(CondorStats)) return nullptr;
  return reinterpret_cast<const CondorStats*>(kept.data()) + parse;
}

void SaveCondorStats(std::vector<uint8_t>* kept, int parse, const CondorStats& stats) {
  // A vector of the wrong size is reset to two zeroed records, so saving parse 1 first leaves
  // parse 0 all zero.
  if (kept->size() != 2 * sizeof(CondorStats)) kept->assign(2 * sizeof(CondorStats), 0);
  std::memcpy(kept->data() + size_t(parse) * sizeof(CondorStats), &stats, sizeof(CondorStats));
}

void HalveCondorStats(CondorStats* stats) {
  for (auto& counts : stats->table) {
    uint64_t sum = 0;
    for (uint32_t c : counts) sum += c;
    if (sum < kHalvingSum) continue;
    // Halving rounds up, so a nonzero count stays nonzero: 1 stays 1, 3 becomes 2.
    for (uint32_t& c : counts) c = (c + 1) >> 1;
  }
}

void DampCondorStats(CondorStats* stats, const CondorStats* saved) {
  for (int i = 0; i < kCondorStatsTables; ++i) {
    uint32_t* counts = stats->table[i];
    // Offset tables are not blended when the scales differ, because their codes were counted under
    // another scale.
    if (!saved || (IsOffsetTable(i) && saved->offset_scale != stats->offset_scale)) {
      // Alone, counts shrink by 8 with rounding: 12 becomes (12 + 5) >> 3 = 2. Blended, (c + s +
      // 11) >> 4.
      for (int j = 0; j < 256; ++j) counts[j] = (counts[j] + 5) >> 3;
    } else {
      for (int j = 0; j < 256; ++j) counts[j] = (counts[j] + saved->table[i][j] + 11) >> 4;
    }
  }
}

void BuildCondorPrices(const CondorStats& stats, int32_t mode, CondorPrices* p) {
  p->mode = mode;
  p->scale = stats.offset_scale;
  p->eight_tokens = stats.eight_token_streams != 0;
  const auto& t = stats.table;
  // Mode 0 uses delta, 2 first and rest, 3 position mod 4, 5 position mod 16, 4 the previous
  // nibble, and any other mode raw bytes.
  switch (mode) {
    case 0: Prices(t[kCondorDelta], 0, p->literal[0]); break;
    case 2:
      Prices(t[kCondorFirst], 0, p->literal[0]);
      Prices(t[kCondorRest], 0, p->literal[1]);
      break;
    case 3:
      for (int i = 0; i < 4; ++i) Prices(t[kCondorByPos4 + i], 0, p->literal[i]);
      break;
    case 5:
      for (int i = 0; i < 16; ++i) Prices(t[kCondorByPos16 + i], 0, p->literal[i]);
      break;
    case 4:
      for (int i = 0; i < 16; ++i) Prices(t[kCondorByNibble + i], 0, p->literal[i]);
      break;
    default: Prices(t[kCondorRaw], 0, p->literal[0]); break;
  }
  // With eight token streams each position mod 8 is priced on its own. Otherwise one table is
  // copied into all eight slots.
  if (p->eight_tokens) {
    for (int i = 0; i < 8; ++i) Prices(t[kCondorTokens8 + i], 6, p->token[i]);
  } else {
    Prices(t[kCondorTokens], 6, p->token[0]);
    for (int i = 1; i < 8; ++i) std::memcpy(p->token[i], p->token[0], sizeof(p->token[0]));
  }
  Prices(t[kCondorMatchCodes], 6, p->match);
  Prices(t[kCondorRunCodes], 2, p->run);
  Prices(t[kCondorOffsetCodes], 12, p->offset);
  // The low-part prices are built only when the scale is above 1.
  if (p->scale > 1) Prices(t[kCondorLowParts], 0, p->low);
}

}  // namespace tess
