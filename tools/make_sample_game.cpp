// Writes a small sample game install for the demo:
//
//   <dir>/Content.ggpk   a GGPK content pack (version 3, UTF-16 names) holding
//                        Bundles2/_.index.bin and the bundles it lists
//
// The index lists a few thousand files with logical paths such as
// "Art/Textures/Stone_0042.dds" spread over a handful of bundles; each file's
// bytes lie at its offset inside its bundle's payload. Everything is
// generated deterministically, so the demo shows the same numbers on every
// machine.
//
//   make_sample_game <dir>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle_writer.h"
#include "index/index_payload.h"
#include "index/path_hash.h"
#include "platform/file_system.h"

namespace {

using tessary::Bytes;

// --- the GGPK archive ----------------------------------------------------
//
// Records: an 8-byte head (u32 length, 4-byte tag), then per kind
//   GGPK  u32 version, u64 child offsets
//   PDIR  u32 name units, u32 child count, 32-byte digest, name, then per
//         child 4 unused bytes and its u64 offset
//   FILE  u32 name units, 32-byte digest, name, data
// Names are UTF-16 little-endian with a zero terminator; the top directory
// has the empty name.

struct Node {
  std::string name;
  bool is_dir = true;
  Bytes data;                  // files
  std::vector<Node> children;  // directories
};

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void set64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// ASCII names only, so one UTF-16 unit per byte.
Bytes utf16_name(const std::string& name) {
  Bytes b;
  for (char c : name) b.push_back(uint8_t(c)), b.push_back(0);
  b.push_back(0), b.push_back(0);
  return b;
}

void put_head(Bytes& b, uint32_t length, const char* tag) {
  put32(b, length);
  b.insert(b.end(), tag, tag + 4);
}

// Appends the node's subtree to the archive, children first, and returns
// the node's record offset.
uint64_t write_node(Bytes& archive, const Node& node) {
  const Bytes name = utf16_name(node.name);
  const uint32_t units = uint32_t(node.name.size() + 1);
  if (!node.is_dir) {
    uint64_t offset = archive.size();
    put_head(archive, uint32_t(8 + 4 + 32 + name.size() + node.data.size()), "FILE");
    put32(archive, units);
    archive.insert(archive.end(), 32, 0);  // digest
    archive.insert(archive.end(), name.begin(), name.end());
    archive.insert(archive.end(), node.data.begin(), node.data.end());
    return offset;
  }
  std::vector<uint64_t> child_offsets;
  for (const Node& child : node.children) child_offsets.push_back(write_node(archive, child));
  uint64_t offset = archive.size();
  put_head(archive, uint32_t(8 + 4 + 4 + 32 + name.size() + 12 * child_offsets.size()), "PDIR");
  put32(archive, units);
  put32(archive, uint32_t(child_offsets.size()));
  archive.insert(archive.end(), 32, 0);  // digest
  archive.insert(archive.end(), name.begin(), name.end());
  for (uint64_t child : child_offsets) {
    put32(archive, 0);
    put64(archive, child);
  }
  return offset;
}

Bytes write_ggpk(const Node& top) {
  Bytes archive;
  put_head(archive, 12 + 8, "GGPK");
  put32(archive, 3);  // version
  put64(archive, 0);  // the top directory's offset, set below
  set64(archive, 12, write_node(archive, top));
  return archive;
}

// --- the content ---------------------------------------------------------

uint32_t next_random(uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return uint32_t(state >> 33);
}

struct Category {
  const char* bundle;  // bundle record name
  const char* folder;
  const char* stem;
  const char* extension;
  int files;
};

const Category kCategories[] = {
    {"Data/Textures", "Art/Textures", "Stone", "dds", 900}, {"Data/Models", "Art/Models", "Pillar", "sm", 700},
    {"Data/Audio", "Audio/Effects", "Impact", "ogg", 500},  {"Data/Text", "Data/Text", "Dialogue", "txt", 600},
    {"Data/Shaders", "Shaders", "Surface", "hlsl", 300},
};

// A few hundred bytes of plausible content for one file.
Bytes file_content(const std::string& logical_path, uint64_t& rng) {
  std::string text = "// " + logical_path + "\n";
  int lines = 2 + int(next_random(rng) % 8);
  for (int i = 0; i < lines; ++i) {
    text += "entry " + std::to_string(i) + " = " + std::to_string(next_random(rng) % 100000) + "\n";
  }
  return Bytes(text.begin(), text.end());
}

int run(const std::string& out_dir) {
  uint64_t rng = 0x5EED;
  tessary::IndexPayload index;
  Node bundles2{"Bundles2", true, {}, {}};
  Node data_dir{"Data", true, {}, {}};
  size_t total_files = 0;

  for (const Category& c : kCategories) {
    const uint32_t bundle_index = uint32_t(index.bundles.size());
    Bytes payload;
    for (int i = 0; i < c.files; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%04d", i);
      const std::string path = std::string(c.folder) + "/" + c.stem + "_" + number + "." + c.extension;
      Bytes content = file_content(path, rng);
      index.files.push_back(tessary::FileRecord{tessary::hash_logical_path(path), bundle_index,
                                                uint32_t(payload.size()), uint32_t(content.size())});
      payload.insert(payload.end(), content.begin(), content.end());
    }
    total_files += size_t(c.files);
    index.bundles.push_back(tessary::BundleRecord{c.bundle, uint32_t(payload.size())});
    auto bundle = tessary::write_bundle(payload);
    if (!bundle) {
      std::fprintf(stderr, "make_sample_game: %s\n", bundle.error().c_str());
      return 1;
    }
    // "Data/Textures" is the file Bundles2/Data/Textures.bundle.bin.
    std::string file_name = std::string(c.bundle).substr(5) + ".bundle.bin";
    data_dir.children.push_back(Node{file_name, false, std::move(*bundle), {}});
  }
  // Data the tool carries through untouched.
  const char remainder[] = "sample directory data";
  index.remainder.assign(remainder, remainder + sizeof remainder - 1);

  auto index_bundle = tessary::write_bundle(tessary::serialize_index(index));
  if (!index_bundle) {
    std::fprintf(stderr, "make_sample_game: %s\n", index_bundle.error().c_str());
    return 1;
  }
  bundles2.children.push_back(std::move(data_dir));
  bundles2.children.push_back(Node{"_.index.bin", false, std::move(*index_bundle), {}});
  Node top{"", true, {}, {}};
  top.children.push_back(Node{"Art", true, {}, {}});
  top.children.push_back(std::move(bundles2));

  const tessary::Path dir = tessary::path_from_arg(out_dir);
  if (auto made = tessary::create_dir_all(dir); !made) {
    std::fprintf(stderr, "make_sample_game: %s\n", made.error().c_str());
    return 1;
  }
  Bytes archive = write_ggpk(top);
  if (auto written = tessary::write_file(dir / "Content.ggpk", archive); !written) {
    std::fprintf(stderr, "make_sample_game: %s\n", written.error().c_str());
    return 1;
  }
  std::printf("sample install in %s: Content.ggpk (%zu bytes), %zu bundles, %zu files\n", out_dir.c_str(),
              archive.size(), index.bundles.size(), total_files);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_game <dir>\n");
    return 2;
  }
  return run(argv[1]);
}
