#include "index/unicode_lowercase.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "index/unicode_lowercase_tables.h"
#include "platform/utf8.h"

namespace tessary {

namespace {

using unicode::CodePointRange;

constexpr uint32_t kCapitalSigma = 0x03A3;
constexpr uint32_t kSmallSigma = 0x03C3;
constexpr uint32_t kFinalSigma = 0x03C2;

// A byte that is not part of valid UTF-8 travels through the code point list
// as a value above U+10FFFF, which no table contains.
constexpr uint32_t kRawByte = 0x110000;

bool in_ranges(std::span<const CodePointRange> ranges, uint32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](uint32_t c, const CodePointRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_cased(uint32_t cp) { return in_ranges(unicode::kCased, cp); }
bool is_case_ignorable(uint32_t cp) { return in_ranges(unicode::kCaseIgnorable, cp); }

// Whether a cased character comes first when walking from `from` in steps
// of `step` over case-ignorable characters. A character that is both cased
// and case-ignorable counts as the cased one.
bool cased_across_ignorables(const std::vector<uint32_t>& cps, ptrdiff_t from, ptrdiff_t step) {
  for (ptrdiff_t j = from; j >= 0 && j < ptrdiff_t(cps.size()); j += step) {
    if (is_cased(cps[j])) return true;
    if (!is_case_ignorable(cps[j])) return false;
  }
  return false;
}

// A capital sigma is final when a cased character precedes it (across
// case-ignorable ones) and none follows it.
bool is_final_sigma(const std::vector<uint32_t>& cps, size_t i) {
  return cased_across_ignorables(cps, ptrdiff_t(i) - 1, -1) && !cased_across_ignorables(cps, ptrdiff_t(i) + 1, +1);
}

void append_lowercase(std::string& out, uint32_t cp) {
  const auto& single = unicode::kLowercaseSingle;
  auto s = std::lower_bound(single.begin(), single.end(), cp,
                            [](const unicode::CaseMapping& m, uint32_t c) { return m.from < c; });
  if (s != single.end() && s->from == cp) return append_utf8(out, s->to);
  const auto& multiple = unicode::kLowercaseMultiple;
  auto m = std::lower_bound(multiple.begin(), multiple.end(), cp,
                            [](const unicode::CaseExpansion& e, uint32_t c) { return e.from < c; });
  if (m != multiple.end() && m->from == cp) {
    for (uint32_t k = 0; k < m->length; ++k) append_utf8(out, m->to[k]);
    return;
  }
  append_utf8(out, cp);
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; })) {
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
  }

  // The sigma rule looks at neighbouring characters, so decode first.
  std::vector<uint32_t> cps;
  cps.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Sequence seq = decode_utf8(text, i);
    if (seq.kind == Utf8Sequence::kValid) {
      cps.push_back(seq.code_point);
    } else {
      for (size_t k = 0; k < seq.length; ++k) cps.push_back(kRawByte | uint8_t(text[i + k]));
    }
    i += seq.length;
  }

  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t cp = cps[i];
    if (cp >= kRawByte) {
      out += char(cp & 0xFF);
    } else if (cp == kCapitalSigma) {
      append_utf8(out, is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma);
    } else {
      append_lowercase(out, cp);
    }
  }
  return out;
}

}  // namespace tessary
