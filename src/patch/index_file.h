// The index as the commands that change it read and write it: a bundle whose
// payload is an index payload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index/index_payload.h"
#include "platform/result.h"

namespace tessary {

// Decompresses the bundle and parses its payload. A bundle without payload
// bytes is no index: "failed to unpack index".
Result<IndexPayload> unpack_index(std::span<const uint8_t> bundle);

// Serialises the index and compresses it into a bundle.
Result<std::vector<uint8_t>> pack_index(const IndexPayload& index);

}  // namespace tessary
