#include "patch/make_dummy.h"

#include <optional>

#include "bundle/bundle_writer.h"
#include "index/file_lookup.h"
#include "index/path_hash.h"
#include "index/unicode_lowercase.h"
#include "patch/index_file.h"

namespace tessary {

Status make_dummy_package(const Path& virgin_index, const Path& out_package, const std::string& logical_path,
                          const std::string& stem) {
  Result<Bytes> virgin = read_file(virgin_index);
  if (!virgin) return std::move(virgin).failure();
  Result<IndexPayload> index = unpack_index(*virgin);
  if (!index) return std::move(index).failure();

  const FileLookup lookup = FileLookup::build(index->files);
  std::optional<size_t> found = lookup.find(hash_logical_path(logical_path));
  if (!found) return Failure{"path not in index: " + unicode_lowercase(logical_path)};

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
  return write_file(bundles2 / "_.index.bin", *packed);
}

}  // namespace tessary
