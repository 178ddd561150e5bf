/* A program outside the project that uses the installed codec library:
 * compresses a buffer, decompresses it and checks the round trip. */
#include <stdio.h>
#include <string.h>
#include <tessary/codec.h>

int main(void) {
  static uint8_t src[100000], packed[100000 + 0x10000], back[100000];
  for (size_t i = 0; i < sizeof src; ++i) src[i] = (uint8_t)("tessary codec "[i % 14] ^ (i / 1000));
  int32_t n = Tess_Compress(9, src, (int32_t)sizeof src, packed, (int32_t)sizeof packed, 4);
  int32_t r = n > 0 ? Tess_Decompress(packed, n, back, sizeof back) : -1;
  int ok = n > 0 && n < (int32_t)sizeof src && r == (int32_t)sizeof src && memcmp(src, back, sizeof src) == 0;
  printf("%s: %d bytes -> %d -> %d\n", ok ? "ok" : "FAILED", (int)sizeof src, (int)n, (int)r);
  return ok ? 0 : 1;
}
