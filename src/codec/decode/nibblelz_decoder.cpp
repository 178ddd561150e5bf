#include "codec/decode/lz_decode_args.h"

namespace tess {

// Placeholder until the NibbleLZ decoder lands: every coded quantum fails.
int32_t NibbleLzDecodeQuantum(const LzDecodeArgs&) { return -1; }
void NibbleLzResetModels(uint8_t*, uint8_t*) {}

}  // namespace tess
