// The identity of a file in the index: a 64-bit hash of its logical path
// (a game-relative path such as "art/textures/stone.dds").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tessary {

inline constexpr uint64_t kPathHashSeed = 0x1337b33f;

// MurmurHash64A of the bytes with the given seed.
uint64_t murmur_hash64a(std::span<const uint8_t> bytes, uint64_t seed);

// The `path_hash` of a logical path: MurmurHash64A with kPathHashSeed over
// the UTF-8 bytes of the path's full Unicode lowercase form. Separators,
// dots and spaces are hashed as given, so "a/b" and "a\b" differ, and so do
// "/a" and "a".
uint64_t hash_logical_path(std::string_view path);

}  // namespace tessary
