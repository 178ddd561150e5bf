#include "codec/decode/lz_decode_args.h"

namespace tess {

// Placeholder until the RansLZ decoder lands: every coded quantum fails.
int32_t RansLzDecodeQuantum(const LzDecodeArgs&) { return -1; }
void RansLzResetModels(uint8_t*, uint8_t*) {}

}  // namespace tess
