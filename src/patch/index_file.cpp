/*
 * Converts between an index bundle file and its records. Unpacking decompresses the bundle and
 * then parses it, refusing an empty payload first. Packing serialises the records and then
 * compresses them.
 */
#include "patch/index_file.h"

#include "bundle/bundle_reader.h"
#include "bundle/bundle_writer.h"

namespace tessary {

Result<IndexPayload> unpack_index(std::span<const uint8_t> bundle) {
  Result<std::vector<uint8_t>> payload = decompress_bundle(bundle);
  if (!payload) return std::move(payload).failure();
  if (payload->empty()) return Failure{"failed to unpack index"};
  return parse_index(*payload);
}

Result<std::vector<uint8_t>> pack_index(const IndexPayload& index) { return write_bundle(serialize_index(index)); }

}  // namespace tessary
