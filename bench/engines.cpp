/*
 * Builds the Engine values the codec comparison runs: a memcpy baseline, the project's codecs
 * through Tess_Compress and Tess_Decompress, and zstd, lz4, zlib, libdeflate and xz peers. Each
 * factory fills bound, compress and decompress. Any library context is created once in the factory
 * and captured by shared_ptr in those lambdas, so every copy of an Engine shares that context and
 * it is freed with the last copy. Callers size the destination with bound(n) before compress.
 * decompress succeeds only when exactly the expected length comes back.
 */
#include "engines.h"

#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tessary/codec.h"

namespace tess_bench {

// With level "hc 9" and name "lz4" this gives "lz4 hc 9"; memcpy's empty level gives just
// "memcpy".
std::string Engine::Label() const { return level.empty() ? name : name + " " + level; }

Engine MemcpyEngine() {
  Engine e;
  e.name = "memcpy";
  e.bound = [](size_t n) { return n; };
  // Capacity is ignored: the copy relies on the caller having sized dst with bound, which is n
  // here.
  e.compress = [](const uint8_t* src, size_t n, uint8_t* dst, size_t) {
    std::memcpy(dst, src, n);
    return int64_t(n);
  };
  e.decompress = [](const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len) {
    // A length mismatch fails instead of copying a partial chunk, matching the exact-length rule
    // of the other engines.
    if (n != dst_len) return false;
    std::memcpy(dst, src, n);
    return true;
  };
  return e;
}

const char* OurCodecName(int32_t codec) {
  switch (codec) {
    case 8: return "Falcon";
    case 9: return "Kestrel";
    case 11: return "KestrelRaw";
    case 13: return "Condor";
    default: return "?";
  }
}

Engine OurEngine(int32_t codec, int32_t level) {
  Engine e;
  e.name = OurCodecName(codec);
  e.level = std::to_string(level);
  e.ours = true;
  e.codec = codec;
  e.codec_level = level;
  // Tess_Compress wants src_len + 0x10000 of room, whatever it finally writes.
  e.bound = [](size_t n) { return n + 0x10000; };
  e.compress = [codec, level](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    // Both sizes narrow to int32_t, so chunks and their bound must stay below 2 GiB; the codec's
    // result passes through unchanged.
    return int64_t(Tess_Compress(codec, src, int32_t(n), dst, int32_t(capacity), level));
  };
  e.decompress = [](const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len) {
    // The expected length is narrowed the same way before comparing, so a short or long result
    // both count as failure.
    return Tess_Decompress(src, int32_t(n), dst, dst_len) == int32_t(dst_len);
  };
  return e;
}

namespace {

Engine Zstd(int level) {
  // Contexts are made once here and reused for every chunk; the lambdas keep them alive through
  // their shared_ptr captures.
  std::shared_ptr<ZSTD_CCtx> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  std::shared_ptr<ZSTD_DCtx> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  Engine e;
  e.name = "zstd";
  e.level = std::to_string(level);
  e.bound = [](size_t n) { return ZSTD_compressBound(n); };
  e.compress = [cctx, level](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    size_t r = ZSTD_compressCCtx(cctx.get(), dst, capacity, src, n, level);
    // zstd reports errors as special size_t values that ZSTD_isError recognises, so they are
    // mapped to -1 before the cast.
    return ZSTD_isError(r) ? int64_t(-1) : int64_t(r);
  };
  e.decompress = [dctx](const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len) {
    size_t r = ZSTD_decompressDCtx(dctx.get(), dst, dst_len, src, n);
    return !ZSTD_isError(r) && r == dst_len;
  };
  return e;
}

bool Lz4Decompress(const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len) {
  return LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(n), int(dst_len)) ==
         int(dst_len);
}

Engine Lz4() {
  Engine e;
  e.name = "lz4";
  e.bound = [](size_t n) { return size_t(LZ4_compressBound(int(n))); };
  e.compress = [](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    int r =
        LZ4_compress_default(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(n), int(capacity));
    // LZ4 returns 0 on failure, but empty input may legitimately produce 0, so only a zero from
    // non-empty input becomes -1.
    return r > 0 || n == 0 ? int64_t(r) : int64_t(-1);
  };
  e.decompress = Lz4Decompress;
  return e;
}

Engine Lz4Hc(int level) {
  // One high-compression state of LZ4_sizeofStateHC bytes serves every chunk through the extState
  // call, avoiding a per-call allocation.
  std::shared_ptr<void> state(std::malloc(size_t(LZ4_sizeofStateHC())), std::free);
  Engine e;
  e.name = "lz4";
  e.level = "hc " + std::to_string(level);
  e.bound = [](size_t n) { return size_t(LZ4_compressBound(int(n))); };
  e.compress = [state, level](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    int r = LZ4_compress_HC_extStateHC(state.get(), reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                                       int(n), int(capacity), level);
    return r > 0 || n == 0 ? int64_t(r) : int64_t(-1);
  };
  e.decompress = Lz4Decompress;
  return e;
}

// zlib format (deflate with its two-byte header and Adler-32), one stream
// per chunk, both streams reused through their reset calls.
Engine Zlib(int level) {
  // The deleter ends the stream before freeing it, so zlib's internal buffers are released with
  // the last Engine copy.
  auto deflater = std::shared_ptr<z_stream>(new z_stream{}, [](z_stream* s) {
    deflateEnd(s);
    delete s;
  });
  auto inflater = std::shared_ptr<z_stream>(new z_stream{}, [](z_stream* s) {
    inflateEnd(s);
    delete s;
  });
  if (deflateInit(deflater.get(), level) != Z_OK || inflateInit(inflater.get()) != Z_OK) {
    throw std::runtime_error("zlib init failed");
  }
  Engine e;
  e.name = "zlib";
  e.level = std::to_string(level);
  // deflateBound uses the settings held in the deflater, so the bound matches the level this
  // engine compresses at.
  e.bound = [deflater](size_t n) { return size_t(deflateBound(deflater.get(), uLong(n))); };
  e.compress = [deflater](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    z_stream* s = deflater.get();
    // Resetting per chunk makes each chunk an independent stream and restarts total_out at zero,
    // so it equals this chunk's size.
    if (deflateReset(s) != Z_OK) return int64_t(-1);
    s->next_in = const_cast<Bytef*>(src);
    s->avail_in = uInt(n);
    s->next_out = dst;
    s->avail_out = uInt(capacity);
    // With Z_FINISH in a single call, anything other than Z_STREAM_END means the output did not
    // fit or the input was bad.
    if (deflate(s, Z_FINISH) != Z_STREAM_END) return int64_t(-1);
    return int64_t(s->total_out);
  };
  e.decompress = [inflater](const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len) {
    z_stream* s = inflater.get();
    if (inflateReset(s) != Z_OK) return false;
    s->next_in = const_cast<Bytef*>(src);
    s->avail_in = uInt(n);
    s->next_out = dst;
    s->avail_out = uInt(dst_len);
    return inflate(s, Z_FINISH) == Z_STREAM_END && s->total_out == dst_len;
  };
  return e;
}

Engine Libdeflate(int level) {
  std::shared_ptr<libdeflate_compressor> c(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  std::shared_ptr<libdeflate_decompressor> d(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  // A null compressor also results from an unsupported level, so a bad level stops engine
  // construction here.
  if (!c || !d) throw std::runtime_error("libdeflate init failed");
  Engine e;
  e.name = "libdeflate";
  e.level = std::to_string(level);
  e.bound = [c](size_t n) { return libdeflate_zlib_compress_bound(c.get(), n); };
  e.compress = [c](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    size_t r = libdeflate_zlib_compress(c.get(), src, n, dst, capacity);
    // libdeflate returns 0 when the compressed data does not fit in capacity.
    return r ? int64_t(r) : int64_t(-1);
  };
  e.decompress = [d](const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len) {
    size_t actual = 0;
    return libdeflate_zlib_decompress(d.get(), src, n, dst, dst_len, &actual) == LIBDEFLATE_SUCCESS &&
           actual == dst_len;
  };
  return e;
}

// One .xz stream per chunk without an integrity check (the other engines
// carry none either, apart from zlib's Adler-32).
Engine Xz(int preset, size_t chunk_size) {
  auto options = std::make_shared<lzma_options_lzma>();
  if (lzma_lzma_preset(options.get(), uint32_t(preset))) throw std::runtime_error("xz preset failed");
  // Preset 6 asks for an 8 MiB dictionary; with 1 MiB chunks it becomes 1 MiB, and a chunk below
  // LZMA_DICT_SIZE_MIN still gets that minimum.
  options->dict_size =
      std::max<uint32_t>(LZMA_DICT_SIZE_MIN, std::min<uint32_t>(options->dict_size, uint32_t(chunk_size)));
  Engine e;
  e.name = "xz";
  e.level = std::to_string(preset);
  e.bound = [](size_t n) { return lzma_stream_buffer_bound(n); };
  e.compress = [options](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, options.get()}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t out_pos = 0;
    if (lzma_stream_buffer_encode(filters, LZMA_CHECK_NONE, nullptr, src, n, dst, &out_pos, capacity) != LZMA_OK) {
      return int64_t(-1);
    }
    return int64_t(out_pos);
  };
  e.decompress = [](const uint8_t* src, size_t n, uint8_t* dst, size_t dst_len) {
    // No memory limit is imposed, so decoding never stops for memory usage.
    uint64_t memlimit = UINT64_MAX;
    size_t in_pos = 0, out_pos = 0;
    return lzma_stream_buffer_decode(&memlimit, 0, nullptr, src, &in_pos, n, dst, &out_pos, dst_len) == LZMA_OK &&
           out_pos == dst_len && in_pos == n;
  };
  return e;
}

}  // namespace

// Factories throw on library setup failure, so one failing library aborts the whole list;
// chunk_size only affects the xz dictionary.
std::vector<Engine> PeerEngines(size_t chunk_size) {
  std::vector<Engine> engines;
  for (int level : {1, 3, 9, 12, 19}) engines.push_back(Zstd(level));
  engines.push_back(Lz4());
  engines.push_back(Lz4Hc(9));
  engines.push_back(Zlib(6));
  engines.push_back(Libdeflate(6));
  engines.push_back(Xz(6, chunk_size));
  return engines;
}

}  // namespace tess_bench
