/*
 * tessary codec library: whole-buffer compression and decompression of the
 * chunked LZ streams used by the game's bundles.
 *
 * Threads: both functions keep no global or static state; every call
 * allocates its own working memory and frees it before returning. Calls on
 * separate destination buffers may run on any number of threads at once; a
 * source buffer may be shared by concurrent calls, as it is only read.
 *
 * Link with tessary_codec (pkg-config: tessary; CMake: find_package(tessary),
 * target tessary::codec). Windows programs that link the DLL define
 * TESSARY_CODEC_DLL (the CMake target does so).
 */
#ifndef TESSARY_CODEC_H
#define TESSARY_CODEC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(TESSARY_CODEC_BUILD)
#define TESS_API __declspec(dllexport)
#elif defined(TESSARY_CODEC_DLL)
#define TESS_API __declspec(dllimport)
#else
#define TESS_API
#endif
#else
#define TESS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Decodes the compressed stream src[0, src_len) into exactly dst_len bytes at
 * dst.
 *
 * Returns dst_len on success. Returns -1 on every failure, with no other
 * negative value:
 *   - src_len negative, src null while src_len > 0, dst null while
 *     dst_len > 0, or dst_len above INT32_MAX (the result could not say it);
 *   - dst_len 0 with src_len not 0 (dst_len 0 and src_len 0 give 0);
 *   - a malformed or truncated stream, or one that produces dst_len bytes
 *     before its end (bytes left over), or needs more than dst_len;
 *   - the decoder's working memory (under 0.5 MiB) cannot be allocated.
 *
 * Slack: none is needed. The call reads only src[0, src_len) and writes only
 * dst[0, dst_len), whatever the input, so dst may be a buffer of exactly
 * dst_len bytes. On failure the contents of dst[0, dst_len) are unspecified
 * (the fast loops copy in fixed blocks ahead of the bytes they have decoded);
 * nothing outside it is written.
 */
TESS_API int32_t Tess_Decompress(const uint8_t* src, int32_t src_len, uint8_t* dst, size_t dst_len);

/*
 * Compresses src[0, src_len) into one complete stream at dst that
 * Tess_Decompress turns back into the src_len bytes. codec: 8 Falcon,
 * 9 Kestrel, 11 Kestrel with every array stored, 13 Condor. level: -3 to -1
 * and 1 upward for Falcon and Kestrel, 1 upward for Condor; at any other
 * level every slice is stored, filled or entropy-coded as a whole.
 *
 * Destination: dst_capacity must be at least src_len + 0x10000 (65,536),
 * which the call may use as working room while it encodes: bytes of dst past
 * the returned length are unspecified afterwards. The stream it returns is
 * never longer than the sum, over the 256 KiB (0x40000-byte) blocks of the
 * source, of max(block length + 4, 6), that is at most
 *   src_len + 4 * ceil(src_len / 0x40000) + 2   bytes.
 * (A block is stored raw when coding would not make it smaller.) The source
 * and destination must not overlap.
 *
 * Returns the number of bytes written (0 for an empty source), or, checked in
 * this order:
 *   -1  src or dst is null, or src_len or dst_capacity is negative;
 *   -2  dst_capacity is below src_len + 0x10000 (so src_len can be at most
 *       INT32_MAX - 0x10000);
 *   -1  the codec is unknown;
 *   -1  the working memory of the call cannot be allocated.
 * Nothing is written to dst when an argument is refused; after a failed
 * allocation the bytes of dst are unspecified.
 */
TESS_API int32_t Tess_Compress(int32_t codec, const uint8_t* src, int32_t src_len, uint8_t* dst, int32_t dst_capacity,
                               int32_t level);

#ifdef __cplusplus
}
#endif

#endif /* TESSARY_CODEC_H */
