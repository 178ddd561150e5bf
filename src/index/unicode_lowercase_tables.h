// Tables of the Unicode lowercase mapping and of the two properties that
// place a final sigma. Their definitions are generated from the Unicode
// Character Database by tools/gen_unicode_lowercase.py; every table is
// sorted by code point, and the ranges neither overlap nor touch.
#pragma once

#include <cstdint>
#include <span>

namespace tessary::unicode {

// A code point whose lowercase form is one other code point.
struct CaseMapping {
  uint32_t from;
  uint32_t to;
};

// A code point whose lowercase form is several code points.
struct CaseExpansion {
  uint32_t from;
  uint32_t length;  // 2 or 3
  uint32_t to[3];
};

// The inclusive range [first, last].
struct CodePointRange {
  uint32_t first;
  uint32_t last;
};

extern const std::span<const CaseMapping> kLowercaseSingle;
extern const std::span<const CaseExpansion> kLowercaseMultiple;
extern const std::span<const CodePointRange> kCased;
extern const std::span<const CodePointRange> kCaseIgnorable;

}  // namespace tessary::unicode
