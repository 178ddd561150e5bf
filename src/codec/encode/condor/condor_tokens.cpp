/*
 * Fills a Condor slice's token list. InitCondorTokens resets the list first. CondorAddToken then
 * appends tokens in slice order: it counts each token's literal run into every layout's
 * histograms, then updates the seven recent distances and the delta reference for the next run.
 * CondorFinishTokens counts the final run. CondorRecodeOffsets works on its own, turning distances
 * into recent indexes as the decoder tracks them.
 */
#include "codec/encode/condor/condor_tokens.h"

#include <cassert>
#include <utility>

namespace tess {

namespace {

// Reads the byte before `from` and the byte d back from each literal, so the source must extend
// that far before the slice.
void CountRun(CondorTokenList& list, uint32_t from, uint32_t count, uint32_t d) {
  CondorLiteralStats& st = list.stats;
  const uint8_t* s = list.source;
  for (uint32_t i = from; i < from + count; ++i) {
    const uint8_t raw = s[i];
    const uint8_t delta = uint8_t(raw - s[int64_t(i) - int64_t(d)]);
    st.raw.count[raw] += 1;
    st.delta.count[delta] += 1;
    (i == from ? st.first : st.rest).count[delta] += 1;
    st.by_pos4[i & 3].count[delta] += 1;
    st.by_pos16[i & 15].count[delta] += 1;
    st.by_nibble[s[int64_t(i) - 1] >> 4].count[raw] += 1;
  }
  st.count += count;
}

}  // namespace

void InitCondorTokens(CondorTokenList& list, const uint8_t* source, uint32_t n) {
  // Moving the vector out and back in keeps its allocation across the reset of every other field.
  std::vector<CondorToken> storage = std::move(list.tokens);
  storage.clear();
  list = CondorTokenList{};
  list.tokens = std::move(storage);
  list.source = source;
  list.n = n;
  // Every token's match is at least 2 bytes, so an n-byte slice holds at most n / 2 tokens.
  list.capacity = n / 2;
  list.tokens.reserve(list.capacity);
}

void CondorRecodeOffsets(CondorToken* tokens, uint32_t count, uint32_t recent[kCondorRecentCount]) {
  for (uint32_t i = 0; i < count; ++i) {
    CondorToken& t = tokens[i];
    const uint32_t d = uint32_t(t.offset);
    t.delta_ref = recent[0];
    int k = 0;
    while (k < kCondorRecentCount && recent[k] != d) ++k;
    // A distance not found stays positive and shifts all seven entries, dropping the oldest; one
    // found at index k shifts only the entries below k.
    if (k == kCondorRecentCount) {
      k = kCondorRecentCount - 1;
    } else {
      t.offset = -k;
    }
    for (int j = k; j > 0; --j) recent[j] = recent[j - 1];
    recent[0] = d;
  }
}

void CondorAddToken(CondorTokenList& list, uint32_t lit_start, uint32_t lits, uint32_t match_len, int32_t offset,
                    CondorRecentZero recent_zero) {
  assert(list.tokens.size() < list.capacity && "lz_token_array->size < lz_token_array->capacity");
  assert(match_len >= 2 && "t->matchlen >= 2");
  uint32_t* recent = list.recent;
  // Recent offset 0 right behind the previous match: the same distance at
  // index 1 codes it too, but only where both hold it.
  if (recent_zero == CondorRecentZero::kRecodeAfterMatch && offset == 0 && lits == 0 && recent[0] == recent[1])
    offset = -1;
  CountRun(list, lit_start, lits, list.delta_ref);
  list.tokens.push_back({list.delta_ref, lit_start, lits, match_len, offset});
  if (offset > 0) {
    for (int j = kCondorRecentCount - 1; j > 0; --j) recent[j] = recent[j - 1];
    recent[0] = uint32_t(offset);
  } else {
    const int k = -offset;
    assert(k < kCondorRecentCount);
    const uint32_t d = recent[k];
    for (int j = k; j > 0; --j) recent[j] = recent[j - 1];
    recent[0] = d;
  }
  list.delta_ref = recent[0];
}

void CondorFinishTokens(CondorTokenList& list, uint32_t from) {
  list.trailing_start = from;
  list.trailing_delta_ref = list.delta_ref;
  if (from < list.n) CountRun(list, from, list.n - from, list.delta_ref);
}

}  // namespace tess
