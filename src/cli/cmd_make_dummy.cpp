#include <optional>
#include <string>
#include <string_view>

#include "bundle/bundle_writer.h"
#include "cli/commands.h"
#include "cli/index_file.h"
#include "index/file_lookup.h"
#include "index/path_hash.h"
#include "index/unicode_lowercase.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

namespace tessary {
namespace {

// What the redirected file reads after the patch: a fixed marker.
constexpr std::string_view kMarkerPayload = "QUIB_DUMMY_PATCH_PAYLOAD_V1";

}  // namespace

// make-dummy <virgin_index.bin> <out_package_dir> <logical_path> <bundle_stem>:
// a patch package, in the layout merge expects, that points one file of the
// index at a new bundle holding the marker.
Status cmd_make_dummy(const Operands& operands) {
  const Path out_package = path_from_arg(operands[1]);
  const std::string& stem = operands[3];

  Result<Bytes> virgin = read_file(path_from_arg(operands[0]));
  if (!virgin) return std::move(virgin).failure();
  Result<IndexPayload> index = unpack_index(*virgin);
  if (!index) return std::move(index).failure();

  const std::string logical = unicode_lowercase(operands[2]);
  const FileLookup lookup = FileLookup::build(index->files);
  std::optional<size_t> found = lookup.find(hash_logical_path(operands[2]));
  if (!found) return Failure{"path not in index: " + logical};

  const uint32_t marker_size = uint32_t(kMarkerPayload.size());
  const uint32_t bundle_index = uint32_t(index->bundles.size());
  index->bundles.push_back(BundleRecord{stem, marker_size});
  FileRecord& file = index->files[*found];
  file.bundle_index = bundle_index;
  file.offset = 0;
  file.size = marker_size;

  const Path bundles2 = out_package / "Bundles2";
  if (Status made = create_dir_all(bundles2); !made) return made;

  Result<Bytes> marker = write_bundle(std::span(reinterpret_cast<const uint8_t*>(kMarkerPayload.data()),
                                                kMarkerPayload.size()));
  if (!marker) return std::move(marker).failure();
  // Under the stem's own name, and as "N.bundle.bin", the name merge looks
  // for first.
  if (Status w = write_file(bundles2 / path_from_arg(stem + ".bundle.bin"), *marker); !w) return w;
  if (Status w = write_file(bundles2 / "N.bundle.bin", *marker); !w) return w;

  Result<Bytes> packed = pack_index(*index);
  if (!packed) return std::move(packed).failure();
  if (Status w = write_file(bundles2 / "_.index.bin", *packed); !w) return w;

  print_out("dummy package at " + plain_path_text(out_package) + "\n");
  return Ok();
}

}  // namespace tessary
