/*
 * Encodes code points as UTF-8 and strictly decodes UTF-8 one sequence at a time, so that
 * utf8_lossy can keep valid sequences byte for byte and put U+FFFD in place of each invalid
 * stretch.
 */
#include "platform/utf8.h"

namespace tessary {

// Code points are not checked; the caller passes a scalar value. For example, 0xE9 gives 0xC3
// 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

Utf8Sequence decode_utf8(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return uint8_t(s[k]); };
  uint8_t b = at(i);
  if (b < 0x80) return {Utf8Sequence::kValid, 1, b};
  // The lead byte fixes the number of continuation bytes and the range of
  // the first one (which excludes overlong forms, surrogates and values
  // above U+10FFFF).
  size_t need;
  uint32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are refused as leads, because they could only start overlong two-byte forms.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b == 0xE0) {
    need = 2;
    cp = 0;
    lo = 0xA0;
  } else if (b >= 0xE1 && b <= 0xEC) {
    need = 2;
    cp = b & 0x0F;
  } else if (b == 0xED) {
    need = 2;
    cp = 0x0D;
    hi = 0x9F;
  } else if (b >= 0xEE && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
  } else if (b == 0xF0) {
    need = 3;
    cp = 0;
    lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
    cp = b & 0x07;
  } else if (b == 0xF4) {
    need = 3;
    cp = 4;
    hi = 0x8F;
  } else
    return {Utf8Sequence::kInvalid, 1, 0};
  for (size_t k = 1; k <= need; ++k) {
    // The length counts the bytes that are present: for 0xE2 0x82 at the text's end, k reaches 2
    // and the result is kIncomplete with length 2.
    if (i + k >= s.size()) return {Utf8Sequence::kIncomplete, uint8_t(k), 0};
    uint8_t c = at(i + k);
    // The bad byte is not counted, so the next step starts at it: for 0xE2 0x41, the result is
    // kInvalid with length 1, and 0x41 then decodes as 'A'.
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return {Utf8Sequence::kInvalid, uint8_t(k), 0};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {Utf8Sequence::kValid, uint8_t(need + 1), cp};
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Utf8Sequence seq = decode_utf8(s, i);
    if (seq.kind == Utf8Sequence::kValid) {
      out.append(s.substr(i, seq.length));
    } else {
      // Invalid and incomplete sequences alike become a single replacement character.
      out += "\xEF\xBF\xBD";
    }
    i += seq.length;
  }
  return out;
}

}  // namespace tessary
