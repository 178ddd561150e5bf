// Shows where an unpacked index payload says a logical path lies: the file
// record's bundle, offset and size. The demo uses it to show a merge.
//
//   show_index_record <payload.bin> <logical_path>

#include <cstdio>
#include <string>

#include "index/file_lookup.h"
#include "index/index_payload.h"
#include "index/path_hash.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: show_index_record <payload.bin> <logical_path>\n");
    return 2;
  }
  auto payload = tessary::read_file(tessary::path_from_arg(argv[1]));
  if (!payload) {
    std::fprintf(stderr, "show_index_record: %s\n", payload.error().c_str());
    return 1;
  }
  auto index = tessary::parse_index(*payload);
  if (!index) {
    std::fprintf(stderr, "show_index_record: %s\n", index.error().c_str());
    return 1;
  }
  const uint64_t hash = tessary::hash_logical_path(argv[2]);
  auto found = tessary::FileLookup::build(index->files).find(hash);
  if (!found) {
    std::printf("%s: not in the index\n", argv[2]);
    return 1;
  }
  const tessary::FileRecord& f = index->files[*found];
  const std::string bundle =
      f.bundle_index < index->bundles.size() ? index->bundles[f.bundle_index].name + ".bundle.bin" : "?";
  std::printf("%s (hash %016llx): bundle %u %s, offset %u, size %u\n", argv[2], (unsigned long long)hash,
              f.bundle_index, bundle.c_str(), f.offset, f.size);
  return 0;
}
