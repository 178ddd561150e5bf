#include "index/index_payload.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

#include "codec/common/mem.h"
#include "platform/utf8.h"

namespace tessary {

namespace {

using tess::LoadLE32;
using tess::LoadLE64;
using tess::StoreLE32;
using tess::StoreLE64;

constexpr const char* kTruncated = "failed to fill whole buffer";

// The smallest bundle record: a name length, an empty name and a size.
constexpr size_t kMinBundleRecordSize = 8;

// The first UTF-8 error of a bundle name as the message that reports it, with
// the byte position inside the name.
std::optional<std::string> utf8_error(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    if (uint8_t(name[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Sequence seq = decode_utf8(name, i);
    if (seq.kind == Utf8Sequence::kInvalid) {
      return "invalid utf-8 sequence of " + std::to_string(seq.length) + " bytes from index " + std::to_string(i);
    }
    if (seq.kind == Utf8Sequence::kIncomplete) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    }
    i += seq.length;
  }
  return std::nullopt;
}

}  // namespace

Result<IndexPayload> parse_index(std::span<const uint8_t> payload) {
  const uint8_t* ip = payload.data();
  const uint8_t* const src_end = ip + payload.size();
  const auto remaining = [&] { return size_t(src_end - ip); };
  const auto truncated = [] { return Failure{kTruncated}; };
  IndexPayload index;

  if (remaining() < 4) return truncated();
  const uint32_t bundle_count = LoadLE32(ip);
  ip += 4;
  // A name may still turn out invalid before the data runs out, so a large
  // count is not a failure yet; it only reserves what the data can hold.
  index.bundles.reserve(std::min<size_t>(bundle_count, remaining() / kMinBundleRecordSize));
  for (uint32_t b = 0; b < bundle_count; ++b) {
    if (remaining() < 4) return truncated();
    const uint32_t name_length = LoadLE32(ip);
    ip += 4;
    if (remaining() < name_length) return truncated();
    std::string_view name(reinterpret_cast<const char*>(ip), name_length);
    if (auto error = utf8_error(name)) return Failure{std::move(*error)};
    ip += name_length;
    if (remaining() < 4) return truncated();
    index.bundles.push_back(BundleRecord{std::string(name), LoadLE32(ip)});
    ip += 4;
  }

  if (remaining() < 4) return truncated();
  const uint32_t file_count = LoadLE32(ip);
  ip += 4;
  // Nothing but running out can fail among the file records, so a count
  // that the data cannot hold fails before anything is reserved.
  if (remaining() / kFileRecordSize < file_count) return truncated();
  index.files.resize(file_count);
  for (FileRecord& file : index.files) {
    file.path_hash = LoadLE64(ip);
    file.bundle_index = LoadLE32(ip + 8);
    file.offset = LoadLE32(ip + 12);
    file.size = LoadLE32(ip + 16);
    ip += kFileRecordSize;
  }

  index.remainder.assign(ip, src_end);
  return index;
}

std::vector<uint8_t> serialize_index(const IndexPayload& index) {
  [[maybe_unused]] constexpr size_t kMaxCount = std::numeric_limits<uint32_t>::max();
  assert(index.bundles.size() <= kMaxCount && index.files.size() <= kMaxCount);

  size_t total = 4 + 4 + index.files.size() * kFileRecordSize + index.remainder.size();
  for (const BundleRecord& bundle : index.bundles) total += kMinBundleRecordSize + bundle.name.size();

  std::vector<uint8_t> out(total);
  uint8_t* op = out.data();
  StoreLE32(op, uint32_t(index.bundles.size()));
  op += 4;
  for (const BundleRecord& bundle : index.bundles) {
    assert(bundle.name.size() <= kMaxCount);
    StoreLE32(op, uint32_t(bundle.name.size()));
    op += 4;
    op = std::copy(bundle.name.begin(), bundle.name.end(), op);
    StoreLE32(op, bundle.uncompressed_size);
    op += 4;
  }
  StoreLE32(op, uint32_t(index.files.size()));
  op += 4;
  for (const FileRecord& file : index.files) {
    StoreLE64(op, file.path_hash);
    StoreLE32(op + 8, file.bundle_index);
    StoreLE32(op + 12, file.offset);
    StoreLE32(op + 16, file.size);
    op += kFileRecordSize;
  }
  op = std::copy(index.remainder.begin(), index.remainder.end(), op);
  assert(op == out.data() + out.size());
  return out;
}

}  // namespace tessary
