#include "platform/path_text.h"

#include "platform/utf8.h"

namespace tessary {
namespace {

// Decodes the code point that starts at text[i] of valid UTF-8 and advances i.
uint32_t next_code_point(std::string_view text, size_t& i) {
  // Each byte goes through uint8_t so that bytes above 0x7F do not sign-extend.
  const auto at = [&](size_t k) { return uint32_t(uint8_t(text[k])); };
  uint32_t b = at(i);
  if (b < 0x80) {
    i += 1;
    return b;
  }
  if (b < 0xE0) {
    uint32_t cp = ((b & 0x1F) << 6) | (at(i + 1) & 0x3F);
    i += 2;
    return cp;
  }
  if (b < 0xF0) {
    uint32_t cp = ((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
    i += 3;
    return cp;
  }
  uint32_t cp = ((b & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F);
  i += 4;
  return cp;
}

// Covers the C0 controls, DEL and the C1 controls.
bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

std::string plain_path_text(const Path& path) { return path_to_utf8(path); }

std::string quoted_path_text(const Path& path) { return quoted_text(path_to_utf8(path)); }

std::string quoted_text(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const uint32_t cp = next_code_point(text, i);
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (is_control(cp)) {
      static const char kHex[] = "0123456789abcdef";
      std::string digits;
      for (uint32_t v = cp; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 15]);
      out += "\\u{" + digits + "}";
    } else {
      out.append(text, start, i - start);
    }
  }
  out += "\"";
  return out;
}

}  // namespace tessary
