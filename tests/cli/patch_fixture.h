// Index files and patch packages for the merge and make-dummy tests. Inputs
// are written as bundles of uncompressed blocks, independently of the
// tool's own writer; outputs are read back with the tool's reader and parser.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bundle/bundle_reader.h"
#include "index/index_payload.h"
#include "index/path_hash.h"
#include "support/bundle_builder.h"
#include "support/file_util.h"
#include "support/index_builder.h"

namespace tess_test {

inline void WriteIndexFile(const std::filesystem::path& path, const tessary::IndexPayload& index) {
  WriteBytes(path, UncompressedBundle(IndexBytes(index)));
}

inline tessary::IndexPayload ReadIndexFile(const std::filesystem::path& path) {
  Bytes file = ReadBytes(path);
  auto payload = tessary::decompress_bundle(file);
  EXPECT_TRUE(payload) << payload.error();
  if (!payload) return {};
  auto index = tessary::parse_index(*payload);
  EXPECT_TRUE(index) << index.error();
  return index ? *index : tessary::IndexPayload{};
}

// A small virgin index: three bundles, files spread over them, and a
// remainder that must survive untouched.
inline tessary::IndexPayload VirginIndex() {
  tessary::IndexPayload index;
  index.bundles = {{"Data/Art", 5000}, {"Data/Audio", 9000}, {"Data/Text", 300}};
  const char* paths[] = {"art/a.dds", "art/b.dds", "audio/c.ogg", "text/d.txt", "text/e.txt"};
  uint32_t i = 0;
  for (const char* p : paths) {
    index.files.push_back({tessary::hash_logical_path(p), i % 3, 100 * i, 10 + i});
    ++i;
  }
  index.remainder = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};
  return index;
}

}  // namespace tess_test
