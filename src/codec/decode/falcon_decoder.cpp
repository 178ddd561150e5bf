#include "codec/decode/lz_decode_args.h"

namespace tess {

// Placeholder until the Falcon slice decoder lands: every compressed slice fails.
int32_t FalconDecodeSlice(const LzDecodeArgs&) { return -1; }

}  // namespace tess
