#include <string_view>

#include "cli/commands.h"
#include "ggpk/ggpk_archive.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

namespace tessary {
namespace {

constexpr std::string_view kIndexPath = "Bundles2/_.index.bin";

// The directory that holds the archive: "." for a bare file name or a root.
Path archive_dir(const Path& archive) {
  Path dir = archive.has_relative_path() ? archive.parent_path() : Path();
  return dir.empty() ? Path(".") : dir;
}

// Copies the index entry's data out of the archive; the mapping is released
// on return.
Result<Bytes> read_from_archive(const Path& archive_path) {
  Result<GgpkArchive> archive = GgpkArchive::open(archive_path);
  if (!archive) return std::move(archive).failure();
  Result<GgpkFileEntry> entry = get_file(*archive, kIndexPath);
  if (!entry) return std::move(entry).failure();
  Bytes data;  // read_into reserves the entry's size once the range is checked
  Status read = entry->read_into(data);
  if (!read) return std::move(read).failure();
  return data;
}

// The index bytes: the loose file beside the archive wins; the archive is
// only looked at when the loose file is absent.
Result<Bytes> read_index(const Path& archive) {
  const Path loose = archive_dir(archive) / "Bundles2" / "_.index.bin";
  if (tessary::is_regular_file(loose)) return read_file(loose);
  if (tessary::is_regular_file(archive)) return read_from_archive(archive);
  return Failure{"missing ggpk " + quoted_path_text(archive)};
}

}  // namespace

// extract-index <Content.ggpk> <out_index.bin>: the index bundle, taken from
// the loose Bundles2 directory beside the archive when it is there, else from
// inside the archive; the bytes are copied unchanged.
Status cmd_extract_index(const Operands& operands) {
  const Path out = path_from_arg(operands[1]);
  Result<Bytes> data = read_index(path_from_arg(operands[0]));
  if (!data) return std::move(data).failure();

  if (const Path dir = out.parent_path(); !dir.empty()) {
    Status made = create_dir_all(dir);
    if (!made) return made;
  }
  Status written = write_file(out, *data);
  if (!written) return written;
  print_out("extracted " + std::to_string(data->size()) + " bytes -> " + plain_path_text(out) + "\n");
  return Ok();
}

}  // namespace tessary
