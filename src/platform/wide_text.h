// Conversions between the tool's UTF-8 text and the UTF-16 text of the
// Windows API. Invalid input (bad UTF-8, unpaired surrogates) becomes U+FFFD.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace tessary {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tessary

#endif  // _WIN32
