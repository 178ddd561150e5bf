/*
 * tessary codec library: whole-buffer compression and decompression of the
 * chunked LZ streams used by the game's bundles.
 *
 * Both functions keep no global state; separate calls are independent and
 * may run on different threads at once.
 */
#ifndef TESSARY_CODEC_H
#define TESSARY_CODEC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(TESSARY_CODEC_BUILD)
#    define TESS_API __declspec(dllexport)
#  elif defined(TESSARY_CODEC_DLL)
#    define TESS_API __declspec(dllimport)
#  else
#    define TESS_API
#  endif
#else
#  define TESS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Decodes the compressed stream src[0, src_len) into exactly dst_len bytes at
 * dst. Returns dst_len on success, -1 on any failure (malformed or truncated
 * stream, bytes left over after dst_len bytes). Never reads outside the source
 * nor writes outside [dst, dst + dst_len), whatever the input. On failure the
 * bytes written so far stay in dst.
 */
TESS_API int32_t Tess_Decompress(const uint8_t* src, int32_t src_len, uint8_t* dst, size_t dst_len);

/*
 * Compresses src[0, src_len) into one complete stream at dst that
 * Tess_Decompress turns back into the src_len bytes. codec: 8 Falcon,
 * 9 Kestrel, 11 Kestrel with every array stored, 13 Condor. level: -3 to -1
 * and 1 upward for Falcon and Kestrel, 1 upward for Condor; at any other
 * level every slice is stored, filled or entropy-coded as a whole.
 *
 * Returns the number of bytes written, or, checked in this order: -1 when src
 * or dst is null or src_len or dst_capacity is negative; -2 when dst_capacity
 * is below src_len + 0x10000 (the room the call works in, whatever it finally
 * writes); -1 when the codec is unknown. An empty source gives 0.
 */
TESS_API int32_t Tess_Compress(int32_t codec, const uint8_t* src, int32_t src_len, uint8_t* dst, int32_t dst_capacity,
                               int32_t level);

#ifdef __cplusplus
}
#endif

#endif /* TESSARY_CODEC_H */
