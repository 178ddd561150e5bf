// Compression engines for the codec comparison: our codecs through the two
// exported entry points, and the general-purpose libraries users would
// otherwise pick, each behind the same whole-chunk interface.
//
// Every engine compresses one independent chunk at a time (as a bundle does)
// and decompresses it back to an exact, known length. Engines that keep a
// context (zstd, zlib, libdeflate, lz4 high compression) allocate it once and
// reuse it for every chunk, as a well-written caller would; ours allocate per
// call by design, and that cost is part of their figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tess_bench {

struct Engine {
  std::string name;   // "Kestrel", "zstd", ...
  std::string level;  // "4", "hc 9", "" for memcpy
  bool ours = false;
  // A decoder of ours whose streams come from a test-side writer: only the
  // ratio and the decompression speed mean anything.
  bool decoder_only = false;
  int32_t codec = 0;  // ours only: the Tess_Compress codec id
  int32_t codec_level = 0;
  // Room the compressor needs for a chunk of n bytes.
  std::function<size_t(size_t n)> bound;
  // Returns the compressed size, or a negative value on failure.
  std::function<int64_t(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity)> compress;
  // Returns true when exactly dst_len bytes were produced.
  std::function<bool(const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len)> decompress;

  std::string Label() const;
};

// memcpy in both directions: the ceiling of every speed column.
Engine MemcpyEngine();
// codec 8 Falcon, 9 Kestrel, 11 KestrelRaw, 13 Condor.
Engine OurEngine(int32_t codec, int32_t level);
const char* OurCodecName(int32_t codec);

// zstd 1, 3, 9, 12, 19; lz4 default and high compression 9; zlib 6;
// libdeflate 6; xz 6 (its dictionary capped at the chunk size, as the xz
// tool does for inputs smaller than the dictionary). chunk_size is the
// largest chunk the engines will see.
std::vector<Engine> PeerEngines(size_t chunk_size);

}  // namespace tess_bench
