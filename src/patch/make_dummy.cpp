/*
 * Builds a one-file test patch. check_bundle_stem vets the new bundle's name first.
 * make_dummy_package then reads the virgin index and finds the record whose hash matches the
 * logical path. It appends a new bundle record and points that file record at it. It stages the
 * marker bundle twice and the repacked index through OutputFiles, and only commit writes them.
 */
#include "patch/make_dummy.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "bundle/bundle_files.h"
#include "bundle/bundle_writer.h"
#include "index/file_lookup.h"
#include "index/path_hash.h"
#include "index/unicode_lowercase.h"
#include "patch/index_file.h"
#include "platform/output_files.h"
#include "platform/path_text.h"
#include "platform/same_file.h"

namespace tessary {

Status check_bundle_stem(const std::string& stem) {
  const auto invalid = [&](const char* why) {
    return Failure{"invalid bundle stem " + quoted_text(stem) + ": " + why};
  };
  if (stem.empty()) return invalid("it is empty");
  if (stem.find('\0') != std::string::npos) return invalid("it contains a NUL character");
  if (stem.find('\\') != std::string::npos) return invalid("it contains a backslash");
  // The root-name test catches absolute forms that the platform recognises without a leading "/",
  // which the first test alone would let through.
  if (stem.front() == '/' || path_from_arg(stem).has_root_name()) return invalid("it is an absolute path");
  // Splitting on "/" turns "a//b", "a/" and "a/../b" into a rejected component. "Data/Textures"
  // yields "Data" and then "Textures", and the loop stops once end reaches the stem's size.
  for (size_t start = 0;;) {
    const size_t end = std::min(stem.find('/', start), stem.size());
    const std::string_view part = std::string_view(stem).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return invalid("it has an empty, \".\" or \"..\" component");
    if (end == stem.size()) break;
    start = end + 1;
  }
  return Ok();
}

// Everything is read, checked and built in memory before the package
// directory is touched; the three files are then made all or nothing.
Status make_dummy_package(const Path& virgin_index, const Path& out_package, const std::string& logical_path,
                          const std::string& stem) {
  if (Status valid = check_bundle_stem(stem); !valid) return valid;
  Result<Bytes> virgin = read_bundle_file(virgin_index);
  if (!virgin) return std::move(virgin).failure();
  Result<IndexPayload> index = unpack_index(*virgin);
  if (!index) return std::move(index).failure();

  const FileLookup lookup = FileLookup::build(index->files);
  std::optional<size_t> found = lookup.find(hash_logical_path(logical_path));
  // The message shows the lowercased path, which is the form that was hashed.
  if (!found) return Failure{"path not in index: " + unicode_lowercase(logical_path)};

  const uint32_t marker_size = uint32_t(kMarkerPayload.size());
  // The count is taken before push_back, so it is the position the appended record gets and the
  // value the redirected file must carry.
  const uint32_t bundle_index = uint32_t(index->bundles.size());
  index->bundles.push_back(BundleRecord{stem, marker_size});
  FileRecord& file = index->files[*found];
  file.bundle_index = bundle_index;
  // The file's data is the marker bundle's whole payload: it starts at offset 0 and runs for the
  // marker's length.
  file.offset = 0;
  file.size = marker_size;

  Result<Bytes> marker =
      write_bundle(std::span(reinterpret_cast<const uint8_t*>(kMarkerPayload.data()), kMarkerPayload.size()));
  if (!marker) return std::move(marker).failure();
  Result<Bytes> packed = pack_index(*index);
  if (!packed) return std::move(packed).failure();

  // The stem is the bundle's name in the index, a path under Bundles2 as
  // the index's own names are ("Data/Textures"). The marker bundle also goes
  // to "N.bundle.bin", the name merge looks for first.
  const Path bundles2 = out_package / "Bundles2";
  const Path stem_file = bundles2 / path_from_arg(stem + ".bundle.bin");
  const Path n_file = bundles2 / "N.bundle.bin";
  const Path index_file = bundles2 / "_.index.bin";
  const Path inputs[] = {virgin_index};
  // Each output is compared with the virgin index so that writing cannot overwrite the file that
  // was read.
  for (const Path& out : {stem_file, n_file, index_file}) {
    if (Status distinct = check_not_an_input(out, inputs); !distinct) return distinct;
  }

  OutputFiles outputs;
  if (Status made = outputs.make_dirs(stem_file.parent_path()); !made) return made;
  if (Status staged = outputs.stage(stem_file, *marker); !staged) return staged;
  if (Status staged = outputs.stage(n_file, *marker); !staged) return staged;
  if (Status staged = outputs.stage(index_file, *packed); !staged) return staged;
  return outputs.commit();
}

}  // namespace tessary
