#include "codec/encode/kestrel/kestrel_parse_state.h"

#include <algorithm>

namespace tess {

bool CollectTokens(const ParseState* states, int32_t from, int32_t to, OptimalTokenArray* arr) {
  const uint32_t start = arr->size;
  int32_t pos = to;
  while (pos > from) {
    const ParseState& s = states[pos];
    const uint32_t t = s.extra & 0xFF, h = s.extra >> 8;
    const int32_t back = int32_t(s.literals + s.match_len + t + h);
    const int32_t before = pos - back;
    // A path from a state before `from` (reached across a window's end)
    // cannot follow the tokens already written.
    if (back <= 0 || before < from) {
      arr->size = start;
      return false;
    }
    if (s.extra) arr->Push(OptimalToken{t, h, 0});
    const uint32_t distance = s.distance == states[before].distance ? 0 : s.distance;
    arr->Push(OptimalToken{s.literals, s.match_len, distance});
    pos = before;
  }
  std::reverse(arr->entries + start, arr->entries + arr->size);
  return true;
}

}  // namespace tess
