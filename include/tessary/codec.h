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

#ifdef __cplusplus
}
#endif

#endif /* TESSARY_CODEC_H */
