#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/wide_text.h"

namespace tessary {
namespace {

// The bytes go out unchanged (UTF-8, a line feed stays one byte) to a file or
// a pipe. A console window shows text in its own code page, so there the
// text is written as UTF-16 instead.
void write_text(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring wide = widen(text);
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD put = 0;
    if (!WriteFile(h, text.data(), DWORD(std::min<size_t>(text.size(), 1u << 30)), &put, nullptr) || put == 0) return;
    text.remove_prefix(put);
  }
}

}  // namespace

void print_out(std::string_view text) { write_text(STD_OUTPUT_HANDLE, text); }

void print_err(std::string_view text) { write_text(STD_ERROR_HANDLE, text); }

}  // namespace tessary

#endif  // _WIN32
