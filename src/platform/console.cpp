/*
 * On POSIX systems, writes the bytes unchanged to standard output or error and flushes after every
 * call.
 */
#ifndef _WIN32

#include "platform/console.h"

#include <cstdio>

namespace tessary {

void print_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void print_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tessary

#endif  // !_WIN32
