#include "codec/encode/match/looks_like_text.h"

#include <algorithm>

namespace tess {
namespace {

constexpr bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// One window [p, end). A window may begin in the middle of a multi-byte
// sequence (up to 3 continuation bytes are skipped), and a sequence cut by
// the window's end passes as long as the bytes it has are continuations.
bool WindowLooksLikeText(const uint8_t* p, const uint8_t* end) {
  int skipped = 0;
  while (p < end && IsContinuation(*p)) {
    if (++skipped > 3) return false;
    ++p;
  }
  while (p < end) {
    uint8_t b = *p++;
    int follow;
    if (b >= 0x09 && b <= 0x7E) {
      continue;
    } else if (b >= 0xC1 && b <= 0xDF) {
      follow = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      follow = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      follow = 3;
    } else {
      return false;
    }
    for (; follow > 0 && p < end; --follow, ++p) {
      if (!IsContinuation(*p)) return false;
    }
  }
  return true;
}

}  // namespace

bool LooksLikeText(const uint8_t* p, size_t len) {
  size_t step = len / 32;
  if (step < 32) return false;
  const uint8_t* end = p + len;
  int plausible = 0;
  for (size_t i = 0; i < 32; ++i) {
    const uint8_t* w = p + i * step;
    if (WindowLooksLikeText(w, std::min(w + 32, end))) ++plausible;
  }
  return plausible >= 14;
}

}  // namespace tess
