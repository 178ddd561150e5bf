// The two ways messages show a path.
//
// Plain: the path's text as given, with every byte sequence that is not
// valid text replaced by U+FFFD.
// Quoted: the same text between double quotes, with each backslash doubled,
// each double quote preceded by a backslash and control characters written
// as escapes (\n, \r, \t, \0, otherwise \u{hex}); so C:\dir\file shows as
// "C:\\dir\\file".
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tessary {

std::string plain_path_text(const Path& path);
std::string quoted_path_text(const Path& path);

// The quoted rendering of any UTF-8 text (invalid sequences become U+FFFD).
std::string quoted_text(std::string_view text);

}  // namespace tessary
