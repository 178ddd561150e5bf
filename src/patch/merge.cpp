// The virgin index is parsed once and serialised once, however many patches
// there are; payload bundles are copied byte for byte, never decompressed.
#include "patch/merge.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle_files.h"
#include "index/file_lookup.h"
#include "patch/index_file.h"
#include "platform/output_files.h"
#include "platform/path_text.h"
#include "platform/same_file.h"
#include "platform/utf8.h"

namespace tessary {
namespace {

constexpr std::string_view kBundleSuffix = ".bundle.bin";
constexpr std::string_view kIndexFileName = "_.index.bin";

struct NewBundle {
  std::string file_name;
  Bytes bytes;
  uint32_t uncompressed_size;
};

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Utf8Sequence seq = decode_utf8(s, i);
    if (seq.kind != Utf8Sequence::kValid) return false;
    i += seq.length;
  }
  return true;
}

// The path's last name, ignoring trailing separators and "." components;
// none for a root, an empty path or one that ends in "..", or a name that is
// not valid text.
std::optional<std::string> final_component(const Path& path) {
  std::optional<Path> last;
  for (const Path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == "..") return std::nullopt;
  std::string text = last->string();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

void remove_trailing(std::string& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "N.bundle.bin" when present; otherwise the first listed entry named
// "*.bundle.bin" other than the index.
Result<std::optional<Path>> find_payload_bundle(const Path& patch_dir) {
  Path n_bundle = patch_dir / "N.bundle.bin";
  if (tessary::is_regular_file(n_bundle)) return std::optional<Path>(n_bundle);
  Result<std::vector<Path>> entries = list_dir(patch_dir);
  if (!entries) return std::move(entries).failure();
  for (const Path& entry : *entries) {
    const std::string name = entry.filename().string();
    if (entry.extension() == ".bin" && name != kIndexFileName && name.ends_with(kBundleSuffix)) {
      return std::optional<Path>(entry);
    }
  }
  return std::optional<Path>();
}

// The name of the bundle record that the payload bundle file stands for:
// its file name without the last extension and without trailing ".bundle".
std::string payload_record_name(const Path& bundle_file) {
  std::string stem = bundle_file.stem().string();
  if (bundle_file.filename().empty() || !is_valid_utf8(stem)) stem = "N";
  remove_trailing(stem, ".bundle");
  return stem;
}

// The copied bundles' names: "Quib_{final component}_{counter}.bundle.bin".
// The counter goes up from patch to patch (0, 1, ... in a fresh merge) and
// skips every value whose name a bundle record of the index being merged
// into already has, or a file in the output directory: a second merge into
// the same directory keeps the bundles of the first.
class BundleNamer {
 public:
  BundleNamer(const IndexPayload& index, const Path& out_dir) : index_(index), out_dir_(out_dir) {}

  std::string next(const std::string& final_name) {
    for (;; ++counter_) {
      const std::string record = "Quib_" + final_name + "_" + std::to_string(counter_);
      const std::string file = record + std::string(kBundleSuffix);
      if (!record_taken(record) && !path_exists(out_dir_ / path_from_arg(file))) {
        ++counter_;
        return file;
      }
    }
  }

 private:
  // Bundle names point at files, and the game's file system ignores letter
  // case.
  bool record_taken(const std::string& name) const;

  const IndexPayload& index_;
  const Path& out_dir_;
  size_t counter_ = 0;
};

// Processes one patch directory into `merged` and reports it; the files it
// read are added to `inputs`.
Status merge_patch(const Path& patch_dir, BundleNamer& namer, IndexPayload& merged, FileLookup& lookup,
                   uint32_t virgin_bundles, std::vector<NewBundle>& new_bundles, std::vector<Path>& inputs,
                   const MergedPatchReport& report) {
  const Path index_path = patch_dir / kIndexFileName;

  Result<std::optional<Path>> found = find_payload_bundle(patch_dir);
  if (!found) return std::move(found).failure();
  if (!*found) return Failure{"no payload bundle in " + quoted_path_text(patch_dir)};
  const Path bundle_path = **found;

  Result<Bytes> index_file = read_bundle_file(index_path);
  if (!index_file) return Failure{quoted_path_text(index_path) + ": " + index_file.error()};
  Result<IndexPayload> patch = unpack_index(*index_file);
  if (!patch) return std::move(patch).failure();

  Result<Bytes> bundle_bytes = read_bundle_file(bundle_path);
  if (!bundle_bytes) return std::move(bundle_bytes).failure();
  inputs.push_back(index_path);
  inputs.push_back(bundle_path);

  if (patch->bundles.empty()) {
    return Failure{"patch " + quoted_path_text(patch_dir) + " has no payload bundle in index"};
  }
  // The size comes from the patch index's last bundle record, even when the
  // payload bundle's record is another one.
  const uint32_t uncompressed_size = patch->bundles.back().uncompressed_size;

  const std::string record_name = payload_record_name(bundle_path);
  size_t j = patch->bundles.size() - 1;
  for (size_t i = 0; i < patch->bundles.size(); ++i) {
    if (equals_ignoring_ascii_case(patch->bundles[i].name, record_name)) {
      j = i;
      break;
    }
  }

  std::vector<const FileRecord*> redirects;
  for (const FileRecord& f : patch->files) {
    if (f.bundle_index == j) redirects.push_back(&f);
  }
  if (redirects.empty()) {
    return Failure{"patch " + quoted_path_text(patch_dir) + " has no index redirects vs virgin (wrong package?)"};
  }

  const std::string file_name = namer.next(final_component(patch_dir).value_or("patch"));
  const uint32_t t = virgin_bundles + uint32_t(new_bundles.size());
  new_bundles.push_back(NewBundle{file_name, std::move(*bundle_bytes), uncompressed_size});

  size_t updated = 0;
  size_t added = 0;
  for (const FileRecord* r : redirects) {
    if (std::optional<size_t> p = lookup.find(r->path_hash)) {
      FileRecord& target = merged.files[*p];
      target.bundle_index = t;
      target.offset = r->offset;
      target.size = r->size;
      ++updated;
    } else {
      merged.files.push_back(FileRecord{r->path_hash, t, r->offset, r->size});
      lookup.insert(r->path_hash, merged.files.size() - 1);
      ++added;
    }
  }
  report(MergedPatch{patch_dir, file_name, updated, added});
  return Ok();
}

bool BundleNamer::record_taken(const std::string& name) const {
  for (const BundleRecord& b : index_.bundles) {
    if (equals_ignoring_ascii_case(b.name, name)) return true;
  }
  return false;
}

}  // namespace

// Nothing is written until every input has been read and checked and the
// merged index is compressed; the outputs are then made all or nothing.
Status merge_patches(const Path& virgin_index, const Path& out_dir, std::span<const Path> patch_dirs,
                     const MergedPatchReport& report) {
  Result<Bytes> virgin = read_bundle_file(virgin_index);
  if (!virgin) return std::move(virgin).failure();
  Result<IndexPayload> merged = unpack_index(*virgin);
  if (!merged) return std::move(merged).failure();
  virgin = Bytes();  // the compressed virgin index is not needed any more
  const uint32_t virgin_bundles = uint32_t(merged->bundles.size());
  FileLookup lookup = FileLookup::build(merged->files);

  std::vector<NewBundle> new_bundles;
  std::vector<Path> patch_inputs;
  {
    BundleNamer namer(*merged, out_dir);
    for (const Path& patch_dir : patch_dirs) {
      Status patched =
          merge_patch(patch_dir, namer, *merged, lookup, virgin_bundles, new_bundles, patch_inputs, report);
      if (!patched) return patched;
    }
  }

  for (const NewBundle& nb : new_bundles) {
    std::string name = nb.file_name;
    remove_trailing(name, kBundleSuffix);
    merged->bundles.push_back(BundleRecord{std::move(name), nb.uncompressed_size});
  }
  Result<Bytes> packed = pack_index(*merged);
  if (!packed) return std::move(packed).failure();

  // No output may be a file that was read. The merged index may replace the
  // virgin index it was made from: that is how successive merges into one
  // directory go, and it is written only once everything else is.
  const Path index_out = out_dir / kIndexFileName;
  for (const NewBundle& nb : new_bundles) {
    std::vector<Path> all_inputs = patch_inputs;
    all_inputs.push_back(virgin_index);
    if (Status distinct = check_not_an_input(out_dir / nb.file_name, all_inputs); !distinct) return distinct;
  }
  if (Status distinct = check_not_an_input(index_out, patch_inputs); !distinct) return distinct;

  OutputFiles outputs;
  if (Status made = outputs.make_dirs(out_dir); !made) return made;
  for (const NewBundle& nb : new_bundles) {
    if (Status staged = outputs.stage(out_dir / nb.file_name, nb.bytes); !staged) return staged;
  }
  if (Status staged = outputs.stage(index_out, *packed); !staged) return staged;
  return outputs.commit();
}

}  // namespace tessary
