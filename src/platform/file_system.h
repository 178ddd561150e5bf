// Whole-file input and output, directory operations and the file-system
// error text. Failures carry the platform's description of the error,
// followed by " (os error N)" with the system's numeric code; never the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessary {

using Path = std::filesystem::path;
using Bytes = std::vector<uint8_t>;

// "No such file or directory (os error 2)" for ENOENT on Linux.
std::string os_error_text(int code);

// A path from a command-line operand (UTF-8 text on every platform).
Path path_from_arg(const std::string& arg);

// The path as UTF-8 text, for messages (invalid sequences become U+FFFD).
std::string path_to_utf8(const Path& path);

Result<Bytes> read_file(const Path& path);
// Creates or truncates the file and writes all bytes. Missing parent
// directories are not created.
Status write_file(const Path& path, std::span<const uint8_t> data);
bool is_regular_file(const Path& path);
// Creates the directory and every missing parent; an existing directory is fine.
Status create_dir_all(const Path& path);
// The directory's entries (full paths) in the order the platform lists them.
Result<std::vector<Path>> list_dir(const Path& path);

}  // namespace tessary
