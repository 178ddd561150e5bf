// The index payload parser on arbitrary payloads.
//
// Properties: a failure carries a message; a parsed payload serialises back
// to the input byte for byte, and the lookup built from its file records
// finds every hash at the last record that carries it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "fuzz_support.h"
#include "index/file_lookup.h"
#include "index/index_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  ExactBuffer payload = CopyExact(data, size);
  auto index = tessary::parse_index({payload.data(), payload.size()});
  if (!index) {
    FUZZ_CHECK(!index.error().empty());
    return 0;
  }
  const std::vector<uint8_t> again = tessary::serialize_index(*index);
  FUZZ_CHECK(again.size() == size && (size == 0 || std::memcmp(again.data(), data, size) == 0));

  const auto lookup = tessary::FileLookup::build(index->files);
  std::unordered_map<uint64_t, size_t> last;
  for (size_t i = 0; i < index->files.size(); ++i) last[index->files[i].path_hash] = i;
  FUZZ_CHECK(lookup.size() == last.size());
  for (const auto& [hash, position] : last) FUZZ_CHECK(lookup.find(hash) == position);
  return 0;
}
