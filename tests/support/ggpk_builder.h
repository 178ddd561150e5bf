// Builds GGPK archives: a declarative tree for well-formed archives, and a
// record writer with every field and offset under the test's control for
// malformed ones (cycles, shared children, truncated records, bad names).
// Layouts may be sparse: records can be placed at any offset, and an archive
// can be written to disk with the gaps left as holes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess_test {

using Bytes = std::vector<uint8_t>;

// The digest every builder record carries unless told otherwise.
std::array<uint8_t, 32> GgpkTestDigest();

// A name as stored (terminator included): 16-bit units for versions 2 and 3,
// 32-bit units otherwise. GgpkNameUnits takes raw units, so that invalid
// names can be built too.
Bytes GgpkName(uint32_t version, const std::string& utf8);
Bytes GgpkNameUnits(uint32_t version, const std::vector<uint32_t>& units);
bool GgpkWideNames(uint32_t version);

// Single records, position-independent apart from the child offsets they
// list: the root, a directory and a file.
Bytes GgpkRootRecord(uint32_t version, const std::vector<uint64_t>& children);
Bytes GgpkDirRecord(uint32_t version, const Bytes& stored_name, const std::vector<uint64_t>& children,
                    std::optional<uint32_t> child_count = std::nullopt);
Bytes GgpkFileRecord(uint32_t version, const Bytes& stored_name, const Bytes& data,
                     std::optional<uint32_t> name_units = std::nullopt,
                     std::optional<uint32_t> record_length = std::nullopt);

class GgpkWriter {
 public:
  // Reserves the root record at offset 0 with room for `root_children`
  // child offsets (set with SetRootChildren); records follow it.
  explicit GgpkWriter(uint32_t version, size_t root_children = 1);

  uint32_t version() const { return version_; }
  uint64_t NextOffset() const { return next_; }
  // The next record goes to this offset (which may leave a hole).
  void Seek(uint64_t offset) { next_ = offset; }

  // Each appends one record at NextOffset() and returns its offset.
  uint64_t Dir(const std::string& name, const std::vector<uint64_t>& children);
  uint64_t DirRaw(const Bytes& stored_name, const std::vector<uint64_t>& children,
                  std::optional<uint32_t> child_count = std::nullopt);
  uint64_t File(const std::string& name, const Bytes& data);
  uint64_t FileRaw(const Bytes& stored_name, const Bytes& data, std::optional<uint32_t> name_units = std::nullopt,
                   std::optional<uint32_t> record_length = std::nullopt);
  uint64_t Free(size_t body_size);
  uint64_t Record(const std::string& tag, const Bytes& body);  // head (8 + body size, tag) and body
  uint64_t Raw(const Bytes& bytes);

  void SetRootChildren(const std::vector<uint64_t>& offsets);
  // Overwrites 4 or 8 bytes inside records written earlier.
  void Patch32(uint64_t offset, uint32_t value);
  void Patch64(uint64_t offset, uint64_t value);

  uint64_t Size() const;
  Bytes Flat() const;
  // Writes every record at its offset; the gaps stay holes in the file.
  void WriteSparse(const std::filesystem::path& path) const;

 private:
  uint8_t* Locate(uint64_t offset, size_t width);

  uint32_t version_;
  size_t root_children_;
  uint64_t next_ = 0;
  std::map<uint64_t, Bytes> pieces_;
};

// A node of a well-formed tree.
struct GgpkNode {
  enum Kind { kDir, kFile, kFree } kind = kDir;
  std::string name;
  Bytes data;                      // file data; for kFree its size is the body size
  std::vector<GgpkNode> children;  // directories only

  static GgpkNode MakeDir(std::string name, std::vector<GgpkNode> children);
  static GgpkNode MakeFile(std::string name, Bytes data);
  static GgpkNode MakeFree(size_t size);
};

// An archive whose root lists the given records (normally a FREE record and
// the top directory with the empty name). Children are written before their
// directory, so offsets do not follow tree order.
Bytes BuildGgpk(uint32_t version, const std::vector<GgpkNode>& root_children);

// The usual shape: root -> FREE, top directory "" -> Bundles2 -> _.index.bin.
Bytes GgpkWithIndex(uint32_t version, const Bytes& index);

// A chain of `levels` nested directories with empty names under the root,
// each also listing a FREE record, ending in Bundles2/_.index.bin.
Bytes GgpkDeepIndex(uint32_t version, size_t levels, const Bytes& index);

// Archives that a walk for "Bundles2/_.index.bin" must reject, each with a
// fragment of the failure message it must give.
struct MalformedGgpk {
  std::string what;
  Bytes bytes;
  std::string failure;
};
std::vector<MalformedGgpk> MalformedGgpkArchives(uint32_t version);

}  // namespace tess_test
