#ifdef _WIN32

#include "platform/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/utf8.h"

namespace tessary {

std::wstring widen(std::string_view utf8) {
  // The system converter replaces invalid sequences with U+FFFD. The texts
  // are paths and arguments, far below the int lengths it takes.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t unit = uint16_t(utf16[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size()) {
      uint32_t low = uint16_t(utf16[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
  return out;
}

}  // namespace tessary

#endif  // _WIN32
