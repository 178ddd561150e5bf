/*
 * Decodes a zero-terminated record name into UTF-8, reading little-endian units of 2 or 4 bytes
 * from start until a zero unit. 16-bit units decode as UTF-16 with surrogate pairs joined; 32-bit
 * units map straight to code points. The returned units and size let the caller find the bytes
 * after the name.
 */
#include "ggpk/ggpk_name.h"

#include "platform/utf8.h"

namespace tessary {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

uint32_t load_unit(const uint8_t* p, bool wide) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  if (wide) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return v;
}

Failure no_terminator() { return Failure{"name without a terminator before the end of the archive"}; }

}  // namespace

Result<GgpkName> read_ggpk_name(std::span<const uint8_t> bytes, uint64_t start, bool wide) {
  const size_t width = wide ? 4 : 2;
  GgpkName name;
  if (start > bytes.size()) return no_terminator();
  const uint8_t* p = bytes.data() + start;
  // Whole units left before the end; a partial unit at the end never ends a name.
  const size_t avail = (bytes.size() - size_t(start)) / width;
  for (size_t i = 0;; ++i) {
    if (i >= avail) return no_terminator();
    const uint32_t unit = load_unit(p + i * width, wide);
    if (unit == 0) {
      // For the 16-bit name "ab" followed by zero: units 2, size 6. A surrogate pair counts as 2
      // units.
      name.units = i;
      name.size = (i + 1) * width;
      return name;
    }
    if (wide) {
      const bool scalar = unit <= 0x10FFFF && (unit < 0xD800 || unit > 0xDFFF);
      append_utf8(name.text, scalar ? unit : kReplacement);
      continue;
    }
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_utf8(name.text, unit);
      continue;
    }
    // A high surrogate followed by a low surrogate; anything else is unpaired.
    if (unit <= 0xDBFF && i + 1 < avail) {
      const uint32_t low = load_unit(p + (i + 1) * width, false);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(name.text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    return Failure{"name that is not valid UTF-16"};
  }
}

}  // namespace tessary
