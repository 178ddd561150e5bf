// Whole-file input and output, directory operations and the file-system
// error text. Failures carry the platform's description of the error,
// followed by " (os error N)" with the system's numeric code; never the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The message of an input that is larger than its reader's limit: given the
// file's size when the system knows it in advance (a regular file), none for
// a pipe or device that has just passed the limit.
using TooLargeMessage = std::string (*)(std::optional<uint64_t> size);

// Reads the whole file, but no more than `max_size` bytes: a regular file
// larger than that fails from its size, before anything is read; a pipe or
// device is read until it passes the limit, and fails then.
Result<Bytes> read_file(const Path& path, uint64_t max_size, TooLargeMessage too_large);

// Writes all bytes to the file, all or nothing: they go to a new file beside
// it, which then replaces the target in one step. On failure the target is
// as it was and nothing else is left behind. Missing parent directories are
// not created. A target that exists and is neither a regular file nor a
// directory (a device, a pipe) is written in place.
Status write_file(const Path& path, std::span<const uint8_t> data);

bool is_regular_file(const Path& path);
// True when anything (of any kind, even a dangling link) has this name.
bool path_exists(const Path& path);
// Creates the directory and every missing parent; an existing directory is fine.
Status create_dir_all(const Path& path);
// The directory's entries (full paths) in the order the platform lists them.
Result<std::vector<Path>> list_dir(const Path& path);

// Which file a path names, whatever its spelling or the link it goes
// through: device and inode on POSIX systems, volume serial number and file
// index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};
// None when nothing can be opened under the path (it does not exist yet).
std::optional<FileId> file_id(const Path& path);

// --- the pieces of an all-or-nothing write (output_files.h) ---

// A new file with a unique name in the directory of a target, written in
// pieces. Unless finish() succeeds, the file is closed and removed again
// when the object goes away.
class TempFile {
 public:
  static Result<TempFile> create_beside(const Path& target);

  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Appends the bytes to the file.
  Status append(std::span<const uint8_t> data);
  // Closes the file, after flushing its bytes to the disk with `flush` (see
  // write_temp_beside), and hands over its path: the file now stays.
  Result<Path> finish(bool flush);

 private:
  void discard();

  Path path_;
  intptr_t handle_ = -1;  // the descriptor, or the Windows handle
};

// Writes the bytes to a new file with a unique name in the directory of
// `target` (a TempFile); returns its path. On failure nothing is left behind. With
// `flush` the bytes reach the disk before the call returns, so that a file
// renamed over an existing target afterwards leaves, after a crash, either
// the target's old bytes or all of the new ones. A new target needs no
// flush: a crash can at worst leave an incomplete file where there was none
// (flushing would cost more time than writing the bytes).
Result<Path> write_temp_beside(const Path& target, std::span<const uint8_t> data, bool flush);
// Renames `from` over `to`, replacing a file that is there.
Status replace_file(const Path& from, const Path& to);
// Removals of what a failed command made; failures are ignored.
void remove_file_quietly(const Path& path);
void remove_empty_dir_quietly(const Path& path);

enum class PathKind { kMissing, kRegular, kDirectory, kOther };
// What the path names, following links.
PathKind path_kind(const Path& path);
// Writes into an existing device or pipe in place (it cannot be replaced).
Status write_in_place(const Path& path, std::span<const uint8_t> data);

}  // namespace tessary
