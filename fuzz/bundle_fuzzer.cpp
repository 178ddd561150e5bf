// The bundle reader on arbitrary files: decompress_bundle, as unpack and
// merge call it, on a copy of the input of exactly its size.
//
// Properties: a failure carries a message; a payload is never longer than
// the head's declared size (empty for a head that declares none, or no chunks).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  ExactBuffer file = CopyExact(data, size);
  auto payload = tessary::decompress_bundle({file.data(), file.size()});
  if (!payload) {
    FUZZ_CHECK(!payload.error().empty());
    return 0;
  }
  FUZZ_CHECK(size >= 60);
  uint64_t declared;
  std::memcpy(&declared, data + 20, 8);
  FUZZ_CHECK(payload->size() <= declared);
  return 0;
}
