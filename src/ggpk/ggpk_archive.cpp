/*
 * Finds files by full path by walking the GGPK record tree from offset 0. open maps a file and
 * over_bytes takes caller-held bytes; both go through read_version, which picks the name unit
 * width. find_files makes a fresh Walk whose visit reads each record head and dispatches by tag to
 * the root, directory or file visitor, each returning the entries found below it. The walk's
 * RecordClaims is shared by the threads visiting directory children in parallel, and it rejects
 * any record reached twice. get_file then requires exactly one match.
 */
#include "ggpk/ggpk_archive.h"

#include <cstring>
#include <utility>
#include <variant>

#include "ggpk/ggpk_name.h"
#include "ggpk/record_claims.h"
#include "platform/log.h"
#include "platform/os_error.h"
#include "platform/parallel.h"
#include "platform/utf8.h"

namespace tessary {
namespace {

constexpr std::string_view kLogTarget = "tessary::ggpk";

// Fixed parts of the records, up to their names.
constexpr uint64_t kHeadSize = 8;
constexpr uint64_t kRootFixedSize = 12;
// 48 bytes: head 8, name length 4, child count 4, digest 32.
constexpr uint64_t kDirFixedSize = 48;
// 44 bytes: head 8, name length 4, digest 32.
constexpr uint64_t kFileFixedSize = 44;
constexpr uint64_t kRootChildSize = 8;
constexpr uint64_t kDirChildSize = 12;  // 4 unused bytes, then the offset

// Assembled byte by byte, so the result is little-endian on any host and the pointer need not be
// aligned.
uint32_t load_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t load_u64(const uint8_t* p) { return uint64_t(load_u32(p)) | uint64_t(load_u32(p + 4)) << 32; }

using Found = std::vector<GgpkFileEntry>;

Failure malformed(uint64_t offset, std::string_view what) {
  return Failure{"malformed GGPK: the record at offset " + std::to_string(offset) + " " + std::string(what)};
}

// Appends the results of the children in child order; the first failure in
// child order wins.
Result<Found> join(std::vector<Result<Found>>&& parts) {
  Found all;
  for (Result<Found>& part : parts) {
    if (!part) return std::move(part).failure();
    for (GgpkFileEntry& e : *part) all.push_back(std::move(e));
  }
  return all;
}

// One walk for one target. Each record is visited at most once (see
// RecordClaims), so the walk is linear in the records it reaches; the
// children of a directory are visited in parallel, the children of a GGPK
// record in order on the calling thread.
class Walk {
 public:
  Walk(const GgpkArchive& archive, std::string_view target)
      : archive_(archive), bytes_(archive.bytes()), target_(target) {}

  // Only the 8-byte head is checked here; each visitor checks its own fixed part. A record past
  // the end fails before it is claimed. The claim comes before the tag check, so even a FREE
  // record reached twice fails. A tag whose bytes change under lossy UTF-8 conversion is not text.
  Result<Found> visit(uint64_t offset, const std::string& parent_path, int nesting) {
    if (!fits(offset, kHeadSize)) return malformed(offset, "runs past the end of the archive");
    if (!claims_.claim(offset))
      return malformed(offset, "is reached a second time (listed inside itself or under two parents)");
    const uint8_t* head = at(offset);
    const uint32_t length = load_u32(head);
    const std::string_view tag(reinterpret_cast<const char*>(head + 4), 4);
    if (utf8_lossy(tag) != tag) return malformed(offset, "has a tag that is not text");
    if (tag == "GGPK") return visit_root(offset, length, parent_path, nesting);
    if (tag == "PDIR") return visit_dir(offset, length, parent_path, nesting);
    if (tag == "FILE") return visit_file(offset, length, parent_path);
    if (tag != "FREE") log_record(LogLevel::kWarning, kLogTarget, "Found undefined type: " + std::string(tag));
    return Found{};
  }

 private:
  // Checks offset first, then compares size with the remaining bytes, so offset + size is never
  // computed and cannot wrap: offset 2^64 - 4 with size 8 fails.
  bool fits(uint64_t offset, uint64_t size) const { return offset <= bytes_.size() && size <= bytes_.size() - offset; }
  const uint8_t* at(uint64_t offset) const { return bytes_.data() + offset; }

  Result<GgpkName> name_at(uint64_t record, uint64_t start) const {
    Result<GgpkName> name = read_ggpk_name(bytes_, start, archive_.wide_names());
    if (!name) return malformed(record, "has a " + name.error());
    return name;
  }

  // Length is checked before the subtraction, which would otherwise wrap. Length 28 gives (28 -
  // 12) / 8 = 2 children, and a remainder under 8 bytes is ignored. The root adds no path
  // component, and its children run in order on this thread.
  Result<Found> visit_root(uint64_t offset, uint32_t length, const std::string& parent_path, int nesting) {
    if (length < kRootFixedSize) return malformed(offset, "is a GGPK record shorter than 12 bytes");
    if (!fits(offset, kRootFixedSize)) return malformed(offset, "runs past the end of the archive");
    log_record(LogLevel::kDebug, kLogTarget, "GGPK record version " + std::to_string(load_u32(at(offset + 8))));
    const uint64_t count = (length - kRootFixedSize) / kRootChildSize;
    const uint64_t children = offset + kRootFixedSize;
    if (!fits(children, count * kRootChildSize)) return malformed(offset, "lists children past the end of the archive");
    // Only a record with children fails for nesting, so a childless one at the limit is accepted.
    if (count > 0 && nesting >= kGgpkMaxNesting) return malformed(offset, "is nested too deep");
    Found all;
    for (uint64_t i = 0; i < count; ++i) {
      Result<Found> part = visit(load_u64(at(children + i * kRootChildSize)), parent_path, nesting + 1);
      if (!part) return part;
      for (GgpkFileEntry& e : *part) all.push_back(std::move(e));
    }
    return all;
  }

  Result<Found> visit_dir(uint64_t offset, uint32_t length, const std::string& parent_path, int nesting) {
    if (!fits(offset, kDirFixedSize)) return malformed(offset, "runs past the end of the archive");
    const uint64_t count = load_u32(at(offset + 12));
    Result<GgpkName> name = name_at(offset, offset + kDirFixedSize);
    if (!name) return std::move(name).failure();
    // With an empty parent path the name alone is the path, so the top directory's empty name
    // gives the empty path, which prefixes every target.
    const std::string path = parent_path.empty() ? name->text : parent_path + "/" + name->text;
    // Pruning compares bytes, not components: for target a/b/c.dat, a directory a/b/c is entered
    // too, and its files then fail the exact match.
    if (!target_.starts_with(path)) return Found{};  // pruned: the target is not below this directory

    const uint64_t children = offset + kDirFixedSize + name->size;
    const uint64_t children_size = count * kDirChildSize;
    if (!fits(children, children_size)) return malformed(offset, "lists children past the end of the archive");
    // After fits, the left sum lies within the archive and offset + length cannot wrap, so this
    // keeps the child list inside the record's own length.
    if (children + children_size > offset + length) return malformed(offset, "has more children than its record holds");
    if (count > 0 && nesting >= kGgpkMaxNesting) return malformed(offset, "is nested too deep");
    // The results come back indexed by child, so join keeps child order and the failure of the
    // first failing child in that order is returned. Only claims_ is written concurrently.
    return join(parallel_map(size_t(count), [&](size_t i) {
      return visit(load_u64(at(children + i * kDirChildSize + 4)), path, nesting + 1);
    }));
  }

  Result<Found> visit_file(uint64_t offset, uint32_t length, const std::string& parent_path) {
    if (!fits(offset, kFileFixedSize)) return malformed(offset, "runs past the end of the archive");
    Result<GgpkName> name = name_at(offset, offset + kFileFixedSize);
    if (!name) return std::move(name).failure();
    // A file's path always has the slash, so a file under the empty-path top directory is found as
    // "/name".
    if (parent_path + "/" + name->text != target_) return Found{};

    const uint32_t stored_units = load_u32(at(offset + 8));
    // The stored length counts the terminator, so a 3-unit name should store 4; a mismatch only
    // warns.
    if (stored_units != name->units + 1)
      log_record(LogLevel::kWarning, kLogTarget,
                 "Length of '" + name->text + "' different than specified. Expected: " + std::to_string(stored_units));
    const uint64_t data_offset = offset + kFileFixedSize + name->size;
    const uint64_t record_end = offset + length;
    if (data_offset > record_end) return malformed(offset, "has a name that runs past the end of its record");
    GgpkFileEntry entry;
    entry.name = std::move(name->text);
    entry.parent_path = parent_path;
    std::memcpy(entry.digest.data(), at(offset + 12), entry.digest.size());
    entry.data_offset = data_offset;
    // Fits 32 bits because it is at most length - 44. The range is not checked against the archive
    // here; read_into does that.
    entry.data_size = uint32_t(record_end - data_offset);
    entry.archive = &archive_;
    Found found;
    found.push_back(std::move(entry));
    return found;
  }

  const GgpkArchive& archive_;
  const std::span<const uint8_t> bytes_;
  const std::string_view target_;
  RecordClaims claims_;
};

}  // namespace

GgpkArchive::GgpkArchive(MappedFile mapping, std::span<const uint8_t> bytes)
    : mapping_(std::move(mapping)), bytes_(bytes) {}

Result<GgpkArchive> GgpkArchive::open(const Path& path) {
  std::variant<MappedFile, OsError> mapped = MappedFile::open(path);
  if (const OsError* error = std::get_if<OsError>(&mapped)) return Failure{os_error_debug_text(*error)};
  MappedFile mapping = std::get<MappedFile>(std::move(mapped));
  const std::span<const uint8_t> bytes = mapping.bytes();
  return read_version(GgpkArchive(std::move(mapping), bytes));
}

Result<GgpkArchive> GgpkArchive::over_bytes(std::span<const uint8_t> bytes) {
  return read_version(GgpkArchive(MappedFile(), bytes));
}

Result<GgpkArchive> GgpkArchive::read_version(GgpkArchive archive) {
  // The version lies at bytes 8 to 11, so fewer than 12 bytes cannot hold it.
  if (archive.bytes_.size() < kRootFixedSize) return Failure{"malformed GGPK: the archive is shorter than 12 bytes"};
  archive.version_ = load_u32(archive.bytes_.data() + 8);
  // Only versions 2 and 3 use 16-bit units; 4 and every unknown version use 32-bit ones, and an
  // unknown version only warns.
  archive.wide_names_ = archive.version_ != 2 && archive.version_ != 3;
  if (archive.version_ < 2 || archive.version_ > 4)
    log_record(LogLevel::kWarning, kLogTarget, "Unknown GGPK version. Using latest known implementation.");
  return archive;
}

Result<std::vector<GgpkFileEntry>> GgpkArchive::find_files(std::string_view target) const {
  // A fresh walk per call, so claims never carry over between calls; it starts at offset 0 with
  // the empty path, whatever that record's tag.
  Walk walk(*this, target);
  return walk.visit(0, std::string(), 0);
}

Status GgpkFileEntry::read_into(Bytes& buffer) const {
  const std::span<const uint8_t> bytes = archive->bytes();
  // Rechecked without overflow, since an entry carries its own offset and size. The archive behind
  // the raw pointer must still be alive.
  if (data_offset > bytes.size() || data_size > bytes.size() - data_offset) return Failure{"Read outside GGPK"};
  const uint8_t* p = bytes.data() + data_offset;
  buffer.reserve(buffer.size() + data_size);
  buffer.insert(buffer.end(), p, p + data_size);
  return Ok();
}

Result<GgpkFileEntry> get_file(const GgpkArchive& archive, std::string_view path) {
  Result<std::vector<GgpkFileEntry>> found = archive.find_files(path);
  if (!found) return std::move(found).failure();
  const std::string quoted_path = "get_file('" + std::string(path) + "')";
  if (found->empty()) return Failure{quoted_path + " didn't find any matches."};
  // More than one entry arises when the archive lists two files under one path; the listing reads
  // like "[/a/x (10 bytes at offset 100), /a/x (4 bytes at offset 300)]".
  if (found->size() > 1) {
    std::string listing;
    for (const GgpkFileEntry& e : *found) {
      listing += listing.empty() ? "[" : ", ";
      listing +=
          e.path() + " (" + std::to_string(e.data_size) + " bytes at offset " + std::to_string(e.data_offset) + ")";
    }
    return Failure{quoted_path + " found multiple matches. " + listing + "]"};
  }
  return std::move(found->front());
}

}  // namespace tessary
