// The GGPK walk on arbitrary archives held in memory, in a heap block of
// exactly their size: the lookup of "Bundles2/_.index.bin" and the copy of
// its data, as extract-index does them.
//
// Properties: failures carry a message; every file found has the target
// path, and its data is copied whole or refused with "Read outside GGPK".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "ggpk/ggpk_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  constexpr std::string_view kTarget = "Bundles2/_.index.bin";
  ExactBuffer file = CopyExact(data, size);
  auto archive = tessary::GgpkArchive::over_bytes({file.data(), file.size()});
  if (!archive) {
    FUZZ_CHECK(!archive.error().empty());
    return 0;
  }
  auto found = archive->find_files(kTarget);
  if (!found) {
    FUZZ_CHECK(!found.error().empty());
    return 0;
  }
  for (const tessary::GgpkFileEntry& entry : *found) {
    FUZZ_CHECK(entry.path() == kTarget);
    tessary::Bytes copy;
    auto read = entry.read_into(copy);
    if (read) {
      FUZZ_CHECK(copy.size() == entry.data_size);
      FUZZ_CHECK(entry.data_offset <= size && entry.data_size <= size - entry.data_offset);
    } else {
      FUZZ_CHECK(read.error() == "Read outside GGPK");
    }
  }
  auto one = tessary::get_file(*archive, kTarget);
  FUZZ_CHECK(one.ok() == (found->size() == 1));
  return 0;
}
