// Reading a GGPK content pack: a tree of records in one file, mapped
// read-only and walked from the root record at offset 0 to find files by
// their full path.
//
// Every record starts with an 8-byte head: the record length (head
// included) and a four-byte tag. All integers are little-endian.
//   "GGPK" root: version (4) at 8, then 8-byte absolute child offsets up to
//          the record's end.
//   "PDIR" directory: name length in units (4) at 8, child count (4) at 12,
//          digest (32) at 16, the name at 48, then per child 4 unused bytes
//          and its 8-byte absolute offset.
//   "FILE" file: name length in units (4) at 8, digest (32) at 12, the name
//          at 44, then the file's data up to the record's end.
//   "FREE" free space and every other tag: nothing to find there.
//
// Paths: a directory's path is its name under an empty parent path, else
// parent path + "/" + name; the top directory has an empty name and so the
// empty path. A file's path is always parent path + "/" + name. Paths are
// compared byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/mapped_file.h"
#include "platform/result.h"

namespace tessary {

class GgpkArchive;

struct GgpkFileEntry {
  std::string name;
  std::string parent_path;
  std::array<uint8_t, 32> digest{};
  uint64_t data_offset = 0;  // absolute in the archive
  uint32_t data_size = 0;
  const GgpkArchive* archive = nullptr;  // must not outlive the archive

  std::string path() const { return parent_path + "/" + name; }
  // Appends the file's data to the buffer; fails with "Read outside GGPK"
  // when the data range does not lie inside the archive.
  Status read_into(Bytes& buffer) const;
};

class GgpkArchive {
 public:
  // Opens and maps the archive and reads its version. An operating-system
  // error fails with its debug rendering (Os { code: .., kind: .., message:
  // ".." }); so does an archive shorter than 12 bytes, with its own message.
  static Result<GgpkArchive> open(const Path& path);
  // The same over bytes that the caller holds and keeps unchanged while the
  // archive is in use: the walk reads these bytes and nothing behind them
  // (for tests and fuzzing without a file).
  static Result<GgpkArchive> over_bytes(std::span<const uint8_t> bytes);

  // Every file whose path equals the target, in tree order. Directories whose
  // path is not a prefix of the target are not entered. Fails on a malformed
  // archive: a read past the end of the mapping, a tag that is not text, a
  // 16-bit name that is not UTF-16, children that do not fit their record, a
  // record reached a second time, or nesting deeper than kGgpkMaxNesting.
  Result<std::vector<GgpkFileEntry>> find_files(std::string_view target) const;

  uint32_t version() const { return version_; }
  bool wide_names() const { return wide_names_; }
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  GgpkArchive(MappedFile mapping, std::span<const uint8_t> bytes);
  static Result<GgpkArchive> read_version(GgpkArchive archive);

  MappedFile mapping_;  // empty for an archive over the caller's bytes
  std::span<const uint8_t> bytes_;
  uint32_t version_ = 0;
  bool wide_names_ = true;  // 32-bit name units: version 4 and unknown versions
};

// Nested records with children (the root, directories, and any further GGPK
// record) that the walk enters at most; deeper nesting makes the archive
// malformed. The walk recurses once per level, so this bounds its stack
// (about 1 KiB per level, a few KiB with the sanitizers: well inside the
// smallest default thread stack of 1 MiB).
// A real archive nests a few levels, and only a chain of directories with
// empty names (or of GGPK records) can go deep: any other path outgrows the
// target after as many levels as the target has bytes.
inline constexpr int kGgpkMaxNesting = 256;

// The one file with this path: "get_file('{}') didn't find any matches." or
// "get_file('{}') found multiple matches. [...]" otherwise.
Result<GgpkFileEntry> get_file(const GgpkArchive& archive, std::string_view path);

}  // namespace tessary
