#include <string_view>

#include "bundle/bundle_files.h"
#include "cli/commands.h"
#include "ggpk/ggpk_archive.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/output_files.h"
#include "platform/path_text.h"
#include "platform/same_file.h"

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

// The loose index beside the archive.
Path loose_index(const Path& archive) { return archive_dir(archive) / "Bundles2" / "_.index.bin"; }

// The index bytes: the loose file beside the archive wins; the archive is
// only looked at when the loose file is absent.
Result<Bytes> read_index(const Path& archive) {
  const Path loose = loose_index(archive);
  if (tessary::is_regular_file(loose)) return read_bundle_file(loose);
  if (tessary::is_regular_file(archive)) return read_from_archive(archive);
  return Failure{"missing ggpk " + quoted_path_text(archive)};
}

}  // namespace

// extract-index <Content.ggpk> <out_index.bin>: the index bundle, taken from
// the loose Bundles2 directory beside the archive when it is there, else from
// inside the archive; the bytes are copied unchanged.
Status cmd_extract_index(const Operands& operands) {
  const Path archive = path_from_arg(operands[0]);
  const Path out = path_from_arg(operands[1]);
  // Neither the archive nor the loose index may be overwritten, whichever
  // one the bytes come from.
  const Path inputs[] = {archive, loose_index(archive)};
  if (Status distinct = check_not_an_input(out, inputs); !distinct) return distinct;
  Result<Bytes> data = read_index(archive);
  if (!data) return std::move(data).failure();

  OutputFiles outputs;
  if (const Path dir = out.parent_path(); !dir.empty()) {
    Status made = outputs.make_dirs(dir);
    if (!made) return made;
  }
  if (Status staged = outputs.stage(out, *data); !staged) return staged;
  if (Status committed = outputs.commit(); !committed) return committed;
  print_out("extracted " + std::to_string(data->size()) + " bytes -> " + plain_path_text(out) + "\n");
  return Ok();
}

}  // namespace tessary
