// Standard output and standard error. Text goes out unchanged, UTF-8, with
// no newline translation.
#pragma once

#include <string_view>

namespace tessary {

void print_out(std::string_view text);
void print_err(std::string_view text);

}  // namespace tessary
