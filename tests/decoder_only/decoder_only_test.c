/*
 * The decoders on their own: this program links tessary_decoder alone (no
 * encoder, no front end, no test framework) and includes only the public
 * header, compiled as C. Each case is a hand-made stream and the result
 * Tess_Decompress must give for it.
 */
#include <stdio.h>
#include <string.h>

#include "tessary/codec.h"

struct Case {
  const char* name;
  unsigned char src[16];
  int src_len;
  size_t dst_len;
  int expect;               /* the result */
  const char* expect_bytes; /* the output on success */
};

static const struct Case kCases[] = {
    {"empty stream, nothing to produce", {0}, 0, 0, 0, ""},
    {"Kestrel fill quantum", {0x0C, 0x0A, 0x07, 0xFF, 0xFF, 0x41}, 6, 1, 1, "A"},
    {"Falcon fill quantum of 5 bytes", {0x0C, 0x06, 0x07, 0xFF, 0xFF, 0x7A}, 6, 5, 5, "zzzzz"},
    {"uncompressed block", {0x4C, 0x0C, 'h', 'e', 'l', 'l', 'o'}, 7, 5, 5, "hello"},
    {"uncompressed block, a byte short", {0x4C, 0x0C, 'h', 'e', 'l', 'l'}, 6, 5, -1, NULL},
    {"uncompressed block, a byte left over", {0x4C, 0x0C, 'h', 'e', 'l', 'l', 'o', '!'}, 8, 5, -1, NULL},
    {"NibbleLZ stored quantum", {0x0C, 0x05, 0xBF, 0xFF, 'a', 'b', 'c'}, 7, 3, 3, "abc"},
    {"RansLZ fill quantum", {0x0C, 0x0B, 0x7F, 0xFF, 'q'}, 5, 4, 4, "qqqq"},
    {"bad block magic", {0x0D, 0x0A, 0x07, 0xFF, 0xFF, 0x41}, 6, 1, -1, NULL},
    {"reserved block bits set", {0x1C, 0x0A, 0x07, 0xFF, 0xFF, 0x41}, 6, 1, -1, NULL},
    {"unknown decoder type", {0x0C, 0x07, 0x07, 0xFF, 0xFF, 0x41}, 6, 1, -1, NULL},
    {"quantum checksum 0 passes", {0x0C, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'x'}, 9, 1, 1, "x"},
    {"quantum checksum 1 fails", {0x0C, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'x'}, 9, 1, -1, NULL},
    {"repeat before the output start", {0x0C, 0x05, 0x3F, 0xFF, 0x80, 0x01}, 6, 4, -1, NULL},
    {"bytes but nothing to produce", {0x0C}, 1, 0, -1, NULL},
};

int main(void) {
  int failures = 0;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const struct Case* c = &kCases[i];
    unsigned char dst[16];
    memset(dst, 0xEE, sizeof dst);
    int32_t r = Tess_Decompress(c->src, c->src_len, dst, c->dst_len);
    int ok = r == c->expect;
    if (ok && c->expect_bytes) ok = memcmp(dst, c->expect_bytes, c->dst_len) == 0;
    /* Nothing behind the output is ever written. */
    if (ok) ok = dst[c->dst_len] == 0xEE;
    if (!ok) {
      printf("FAILED: %s (result %d, expected %d)\n", c->name, (int)r, c->expect);
      ++failures;
    }
  }
  printf("%d of %d decoder-only cases passed\n", (int)(sizeof kCases / sizeof kCases[0]) - failures,
         (int)(sizeof kCases / sizeof kCases[0]));
  return failures == 0 ? 0 : 1;
}
