/*
 * Pairs each of two size limits, the bundle file limit and the payload limit, with a message
 * builder, and hands both to the platform's whole-file read or mapped open, so every entry point
 * checks its limit with the same wording.
 */
#include "bundle/bundle_files.h"

#include <optional>
#include <string>

#include "bundle/bundle_writer.h"

namespace tessary {
namespace {

// With a known size the message states it beside the limit; with none, it says only that the limit
// was exceeded.
std::string bundle_file_too_large(std::optional<uint64_t> size) {
  const std::string limit = std::to_string(kMaxBundleFileSize);
  if (size) return "bundle file of " + std::to_string(*size) + " bytes is too large (limit " + limit + " bytes)";
  return "bundle file is too large (more than " + limit + " bytes)";
}

std::string payload_too_large(std::optional<uint64_t> size) {
  const std::string limit = std::to_string(kMaxBundlePayload);
  if (size)
    return "payload of " + std::to_string(*size) + " bytes is too large for a bundle (limit " + limit + " bytes)";
  return "payload is too large for a bundle (more than " + limit + " bytes)";
}

}  // namespace

Result<Bytes> read_bundle_file(const Path& path) { return read_file(path, kMaxBundleFileSize, bundle_file_too_large); }

// Payloads use kMaxBundlePayload, the writer's limit, rather than the bundle file limit.
Result<Bytes> read_payload_file(const Path& path) { return read_file(path, kMaxBundlePayload, payload_too_large); }

Result<InputFile> open_bundle_file(const Path& path) {
  return InputFile::open(path, kMaxBundleFileSize, bundle_file_too_large);
}

Result<InputFile> open_payload_file(const Path& path) {
  return InputFile::open(path, kMaxBundlePayload, payload_too_large);
}

}  // namespace tessary
