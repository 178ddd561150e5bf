/*
 * Produces GGPK archive bytes for tests at two levels. Free functions encode single records (root,
 * directory, file) with little-endian fields, the fixed test digest and names in the version's
 * unit width. GgpkWriter places records in a map keyed by offset, lets fields be patched later,
 * and flattens the map into a buffer with zero-filled gaps or a sparse file. BuildGgpk walks a
 * GgpkNode tree bottom-up through a writer, while MalformedGgpkArchives drives the writer
 * directly, pairing each broken archive with a failure fragment. The writer reserves the root
 * first; SetRootChildren fills its offsets once known.
 */
#include "support/ggpk_builder.h"

#include <fstream>
#include <stdexcept>

#include "ggpk/ggpk_archive.h"

namespace tess_test {
namespace {

// Little-endian: byte i holds bits 8*i to 8*i+7 of the value.
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutTag(Bytes& out, const std::string& tag) {
  if (tag.size() != 4) throw std::invalid_argument("a tag has four bytes");
  out.insert(out.end(), tag.begin(), tag.end());
}

// Code points of valid UTF-8 text.
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    // The lead byte alone gives the sequence length (below 0x80 one byte, below 0xE0 two, below
    // 0xF0 three, else four); continuation bytes are not checked, so the input must already be
    // valid.
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte keeps 7 - n payload bits (0x1F, 0x0F, 0x07 for n = 2, 3, 4) and each
    // continuation byte adds six more. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
    cps.push_back(cp);
    i += size_t(n);
  }
  return cps;
}

}  // namespace

std::array<uint8_t, 32> GgpkTestDigest() {
  std::array<uint8_t, 32> d;
  // Bytes 0xA0 through 0xBF in order.
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0xA0 + i);
  return d;
}

// Versions 2 and 3 store names in 16-bit units; every other version uses 32-bit units.
bool GgpkWideNames(uint32_t version) { return version != 2 && version != 3; }

// Units are written little-endian and truncated to 16 bits for the narrow versions; a zero unit of
// the same width is appended as terminator, so k units take (k + 1) * 2 or (k + 1) * 4 bytes.
Bytes GgpkNameUnits(uint32_t version, const std::vector<uint32_t>& units) {
  Bytes out;
  const bool wide = GgpkWideNames(version);
  for (uint32_t u : units) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
    if (wide) {
      out.push_back(uint8_t(u >> 16));
      out.push_back(uint8_t(u >> 24));
    }
  }
  out.insert(out.end(), wide ? 4 : 2, 0);
  return out;
}

Bytes GgpkName(uint32_t version, const std::string& utf8) {
  std::vector<uint32_t> units;
  for (uint32_t cp : CodePoints(utf8)) {
    // Narrow versions split code points above 0xFFFF into a UTF-16 surrogate pair: for U+1F600, cp
    // - 0x10000 = 0xF600 gives 0xD83D and 0xDE00. Wide versions keep each code point as one unit.
    if (!GgpkWideNames(version) && cp >= 0x10000) {
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units.push_back(cp);
    }
  }
  return GgpkNameUnits(version, units);
}

Bytes GgpkRootRecord(uint32_t version, const std::vector<uint64_t>& children) {
  Bytes r;
  // The length covers the length field, the tag, the version and 8 bytes per child, so child
  // offset i starts at record offset 12 + 8 * i.
  Put32(r, uint32_t(12 + 8 * children.size()));
  PutTag(r, "GGPK");
  Put32(r, version);
  for (uint64_t c : children) Put64(r, c);
  return r;
}

Bytes GgpkDirRecord(uint32_t version, const Bytes& stored_name, const std::vector<uint64_t>& children,
                    std::optional<uint32_t> child_count) {
  // The name field counts units, not bytes, with the terminator included.
  const size_t unit = GgpkWideNames(version) ? 4 : 2;
  const auto digest = GgpkTestDigest();
  Bytes r;
  // Fixed part: length, tag, name unit count and child count (4 bytes each) plus the 32-byte
  // digest, 48 bytes; each child entry is a 4-byte filler word and an 8-byte offset.
  Put32(r, uint32_t(48 + stored_name.size() + 12 * children.size()));
  PutTag(r, "PDIR");
  Put32(r, uint32_t(stored_name.size() / unit));
  // An explicit child_count may disagree with the entries actually written.
  Put32(r, child_count.value_or(uint32_t(children.size())));
  r.insert(r.end(), digest.begin(), digest.end());
  r.insert(r.end(), stored_name.begin(), stored_name.end());
  for (uint64_t child : children) {
    Put32(r, 0x5EED5EED);  // unused by readers
    Put64(r, child);
  }
  return r;
}

Bytes GgpkFileRecord(uint32_t version, const Bytes& stored_name, const Bytes& data, std::optional<uint32_t> name_units,
                     std::optional<uint32_t> record_length) {
  const size_t unit = GgpkWideNames(version) ? 4 : 2;
  const auto digest = GgpkTestDigest();
  Bytes r;
  // Fixed part: length, tag, name unit count and digest, 44 bytes. By default the record ends
  // right after the data; the overrides let a test make the length or name count disagree with the
  // bytes written.
  Put32(r, record_length.value_or(uint32_t(44 + stored_name.size() + data.size())));
  PutTag(r, "FILE");
  Put32(r, name_units.value_or(uint32_t(stored_name.size() / unit)));
  r.insert(r.end(), digest.begin(), digest.end());
  r.insert(r.end(), stored_name.begin(), stored_name.end());
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

GgpkWriter::GgpkWriter(uint32_t version, size_t root_children) : version_(version), root_children_(root_children) {
  // Zero placeholders fix the root's size, so later records' offsets never move; SetRootChildren
  // patches them in place.
  Raw(GgpkRootRecord(version, std::vector<uint64_t>(root_children, 0)));
}

uint64_t GgpkWriter::Raw(const Bytes& bytes) {
  // A record placed at an offset already used replaces that piece. next_ moves to this piece's
  // end, so consecutive calls pack records back to back.
  const uint64_t at = next_;
  pieces_[at] = bytes;
  next_ = at + bytes.size();
  return at;
}

uint64_t GgpkWriter::Record(const std::string& tag, const Bytes& body) {
  Bytes r;
  // The length counts itself and the tag, so an empty body gives a length of 8.
  Put32(r, uint32_t(8 + body.size()));
  PutTag(r, tag);
  r.insert(r.end(), body.begin(), body.end());
  return Raw(r);
}

uint64_t GgpkWriter::Dir(const std::string& name, const std::vector<uint64_t>& children) {
  return DirRaw(GgpkName(version_, name), children);
}

uint64_t GgpkWriter::DirRaw(const Bytes& stored_name, const std::vector<uint64_t>& children,
                            std::optional<uint32_t> child_count) {
  return Raw(GgpkDirRecord(version_, stored_name, children, child_count));
}

uint64_t GgpkWriter::File(const std::string& name, const Bytes& data) {
  return FileRaw(GgpkName(version_, name), data);
}

uint64_t GgpkWriter::FileRaw(const Bytes& stored_name, const Bytes& data, std::optional<uint32_t> name_units,
                             std::optional<uint32_t> record_length) {
  return Raw(GgpkFileRecord(version_, stored_name, data, name_units, record_length));
}

uint64_t GgpkWriter::Free(size_t body_size) {
  // FREE bodies are filled with 0xEE; Free(0) is a bare 8-byte record.
  Bytes body(body_size, 0xEE);
  return Record("FREE", body);
}

void GgpkWriter::SetRootChildren(const std::vector<uint64_t>& offsets) {
  // The constructor fixed the root's size, so the count cannot change here; the root sits at
  // offset 0 and child i at 12 + 8 * i.
  if (offsets.size() != root_children_) throw std::invalid_argument("root child count differs from the reserved one");
  for (size_t i = 0; i < offsets.size(); ++i) Patch64(12 + 8 * i, offsets[i]);
}

uint8_t* GgpkWriter::Locate(uint64_t offset, size_t width) {
  // upper_bound finds the first piece starting after offset, so the piece before it is the only
  // one that can contain offset. The write must also end inside that piece, so a patch cannot span
  // two records or land in a gap.
  auto it = pieces_.upper_bound(offset);
  if (it == pieces_.begin()) throw std::out_of_range("no record there");
  --it;
  if (offset + width > it->first + it->second.size()) throw std::out_of_range("no record there");
  return it->second.data() + (offset - it->first);
}

void GgpkWriter::Patch32(uint64_t offset, uint32_t value) {
  uint8_t* p = Locate(offset, 4);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

void GgpkWriter::Patch64(uint64_t offset, uint64_t value) {
  uint8_t* p = Locate(offset, 8);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

uint64_t GgpkWriter::Size() const {
  uint64_t end = 0;
  // Seek can place pieces out of order, so the size is the largest piece end, not next_.
  for (const auto& [at, bytes] : pieces_) end = std::max(end, at + bytes.size());
  return end;
}

Bytes GgpkWriter::Flat() const {
  // Gaps stay zero. Pieces are copied in offset order, so where two overlap, the one starting
  // later wins on the shared bytes.
  Bytes out(Size(), 0);
  for (const auto& [at, bytes] : pieces_) std::copy(bytes.begin(), bytes.end(), out.begin() + ptrdiff_t(at));
  return out;
}

void GgpkWriter::WriteSparse(const std::filesystem::path& path) const {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (const auto& [at, bytes] : pieces_) {
    // Writing after a seek past the end leaves the skipped range unwritten, a hole where the file
    // system supports it. Stream errors stick, so the one check after the loop covers every write.
    f.seekp(std::streamoff(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

GgpkNode GgpkNode::MakeDir(std::string name, std::vector<GgpkNode> children) {
  GgpkNode n;
  n.kind = kDir;
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

GgpkNode GgpkNode::MakeFile(std::string name, Bytes data) {
  GgpkNode n;
  n.kind = kFile;
  n.name = std::move(name);
  n.data = std::move(data);
  return n;
}

GgpkNode GgpkNode::MakeFree(size_t size) {
  GgpkNode n;
  n.kind = kFree;
  // Only the size is used; Free writes its own 0xEE filler.
  n.data.resize(size);
  return n;
}

namespace {

uint64_t WriteNode(GgpkWriter& w, const GgpkNode& node) {
  switch (node.kind) {
    // Files and FREE records are leaves and are written directly.
    case GgpkNode::kFile: return w.File(node.name, node.data);
    case GgpkNode::kFree: return w.Free(node.data.size());
    case GgpkNode::kDir: break;
  }
  std::vector<uint64_t> children;
  // Children are written before their directory, so their offsets are known when its record is
  // built.
  for (const GgpkNode& c : node.children) children.push_back(WriteNode(w, c));
  return w.Dir(node.name, children);
}

}  // namespace

Bytes BuildGgpk(uint32_t version, const std::vector<GgpkNode>& root_children) {
  // Reserves one zero root slot per child, writes each subtree, then patches the real offsets in.
  GgpkWriter w(version, root_children.size());
  std::vector<uint64_t> offsets;
  for (const GgpkNode& n : root_children) offsets.push_back(WriteNode(w, n));
  w.SetRootChildren(offsets);
  return w.Flat();
}

Bytes GgpkWithIndex(uint32_t version, const Bytes& index) {
  using N = GgpkNode;
  // The FREE record, with a 16-byte body, comes right after the root; then _.index.bin, Bundles2
  // and the empty-named top directory, each after its children.
  return BuildGgpk(version,
                   {N::MakeFree(16), N::MakeDir("", {N::MakeDir("Bundles2", {N::MakeFile("_.index.bin", index)})})});
}

Bytes GgpkDeepIndex(uint32_t version, size_t levels, const Bytes& index) {
  GgpkWriter w(version);
  // The chain is built bottom-up because a directory needs its children's offsets. Each level's
  // FREE record is written when its braced list is evaluated, so it lands just before the
  // directory that lists it.
  uint64_t cur = w.Dir("Bundles2", {w.File("_.index.bin", index)});
  for (size_t i = 0; i < levels; ++i) cur = w.Dir("", {w.Free(0), cur});
  w.SetRootChildren({cur});
  return w.Flat();
}

namespace {

// Offset of the child offset field of entry i of a directory written by
// GgpkWriter::Dir with this stored name.
uint64_t DirChildField(uint64_t dir, const Bytes& stored_name, size_t i) {
  // Skips the 48-byte fixed part and the name, then 12 bytes per earlier entry, then entry i's
  // 4-byte filler word.
  return dir + 48 + stored_name.size() + 12 * i + 4;
}

}  // namespace

std::vector<MalformedGgpk> MalformedGgpkArchives(uint32_t version) {
  const std::string kTwice = "reached a second time";
  const std::string kPastEnd = "runs past the end of the archive";
  std::vector<MalformedGgpk> cases;
  const auto add = [&](std::string what, Bytes bytes, std::string failure) {
    cases.push_back({std::move(what), std::move(bytes), std::move(failure)});
  };
  const Bytes data{1, 2, 3, 4, 5};
  {
    GgpkWriter w(version);
    // NextOffset() is read before Dir writes anything, so it is the directory's own offset.
    const uint64_t top = w.Dir("", {w.NextOffset()});
    w.SetRootChildren({top});
    add("a directory lists itself", w.Flat(), kTwice);
  }
  {
    GgpkWriter w(version);
    const uint64_t b2 = w.Dir("Bundles2", {0});
    const uint64_t top = w.Dir("", {b2});
    // Bundles2 is written with a placeholder child; once top's offset is known it is patched in,
    // closing the cycle.
    w.Patch64(DirChildField(b2, GgpkName(version, "Bundles2"), 0), top);
    w.SetRootChildren({top});
    add("a directory lists its parent", w.Flat(), kTwice);
  }
  {
    GgpkWriter w(version);
    // Offset 0 is the root record itself.
    w.SetRootChildren({0});
    add("the root lists itself", w.Flat(), kTwice);
  }
  {
    // 2^60 paths to the bottom record if every path were walked.
    GgpkWriter w(version);
    uint64_t cur = w.Free(0);
    // Each level lists the level below twice, so only a walk that refuses to revisit a record
    // finishes quickly.
    for (int i = 0; i < 60; ++i) cur = w.Dir("", {cur, cur});
    w.SetRootChildren({cur});
    add("directories with empty names share their children", w.Flat(), kTwice);
  }
  {
    GgpkWriter w(version);
    // 2^40 lies far beyond the few records in this archive.
    w.SetRootChildren({w.Dir("", {uint64_t(1) << 40})});
    add("a child offset lies past the end", w.Flat(), kPastEnd);
  }
  {
    GgpkWriter w(version);
    const uint64_t b2 = w.Dir("Bundles2", {w.File("_.index.bin", data)});
    const uint64_t top = w.Dir("", {b2});
    w.SetRootChildren({top});
    Bytes flat = w.Flat();
    // Keeps 30 bytes of the top directory, less than its 48-byte fixed part.
    flat.resize(top + 30);
    add("a directory record is cut short", flat, kPastEnd);
  }
  {
    GgpkWriter w(version);
    Bytes unterminated = GgpkNameUnits(version, {'a', 'b'});
    // With the terminator unit dropped, the name field counts two units. The record lists no
    // children and is written last, so the archive ends right after the name.
    unterminated.resize(unterminated.size() - (GgpkWideNames(version) ? 4 : 2));
    w.SetRootChildren({w.DirRaw(unterminated, {})});
    add("a name runs to the end without its terminator", w.Flat(), "name without a terminator");
  }
  {
    GgpkWriter w(version);
    // The record holds one child entry but claims five.
    const uint64_t top = w.DirRaw(GgpkName(version, ""), {w.Free(0)}, 5);
    w.Free(100);  // the extra entries would fit in the archive, not in the record
    w.SetRootChildren({top});
    add("a child count larger than the record", w.Flat(), "more children than its record holds");
  }
  {
    GgpkWriter w(version);
    // 0xFFFFFFFF entries of 12 bytes each need far more bytes than the archive holds.
    w.SetRootChildren({w.DirRaw(GgpkName(version, ""), {}, 0xFFFFFFFF)});
    add("a child count past the end of the archive", w.Flat(), "past the end of the archive");
  }
  {
    GgpkWriter w(version);
    // A record with a non-text four-byte tag and an empty body.
    w.SetRootChildren({w.Record(std::string("\xFF\xFE\x00\x80", 4), {})});
    add("a tag that is not text", w.Flat(), "tag that is not text");
  }
  {
    GgpkWriter w(version);
    w.SetRootChildren({w.Free(0)});
    // Sets the root's length field to 8, less than the 12 bytes of length, tag and version.
    w.Patch32(0, 8);
    add("a GGPK record shorter than its fixed part", w.Flat(), "shorter than 12 bytes");
  }
  {
    GgpkWriter w(version);
    const Bytes name = GgpkName(version, "_.index.bin");
    // The record length stops two bytes short of the stored name's end.
    const uint64_t file = w.FileRaw(name, data, std::nullopt, uint32_t(44 + name.size() - 2));
    w.SetRootChildren({w.Dir("", {w.Dir("Bundles2", {file})})});
    add("a file name runs past its record", w.Flat(), "runs past the end of its record");
  }
  // Below the root, a chain of this many directories puts Bundles2 one level too deep.
  add("directories nest too deep", GgpkDeepIndex(version, tessary::kGgpkMaxNesting - 1, data), "nested too deep");
  // Only 16-bit names can hold surrogates. The cases are a high surrogate followed by a letter, a
  // lone low surrogate and a high surrogate ending the name.
  if (!GgpkWideNames(version)) {
    for (const auto& units : std::vector<std::vector<uint32_t>>{{'B', 0xD800, 'x'}, {'B', 0xDC00}, {0xD83D}}) {
      GgpkWriter w(version);
      w.SetRootChildren({w.Dir("", {w.DirRaw(GgpkNameUnits(version, units), {})})});
      add("a name with an unpaired surrogate", w.Flat(), "not valid UTF-16");
    }
  }
  return cases;
}

}  // namespace tess_test
