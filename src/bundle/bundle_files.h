// Reading the files that the commands take in whole, each with its size
// limit checked before it is read: bundle files, and payloads to be packed
// into a bundle.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "platform/input_file.h"
#include "platform/result.h"

namespace tessary {

// A bundle file's chunk data is counted by the head's 32-bit compressed
// total: no bundle file this tool reads or writes comes near 4 GiB.
constexpr uint64_t kMaxBundleFileSize = uint64_t(1) << 32;

// A bundle file (an index, a patch's payload bundle). Fails with "bundle
// file of {} bytes is too large (limit {} bytes)" from a regular file's
// size, or "bundle file is too large (more than {} bytes)" once a pipe or
// device has given more.
Result<Bytes> read_bundle_file(const Path& path);

// A payload to be packed: below 2^31 bytes (kMaxBundlePayload). Fails with
// "payload of {} bytes is too large for a bundle (limit {} bytes)", the
// writer's own message, or "payload is too large for a bundle (more than {}
// bytes)" for a pipe or device.
Result<Bytes> read_payload_file(const Path& path);

// The same files with the same limits and messages, mapped where the
// platform allows rather than read (for pack and unpack, whose inputs may be
// large and are used once).
Result<InputFile> open_bundle_file(const Path& path);
Result<InputFile> open_payload_file(const Path& path);

}  // namespace tessary
