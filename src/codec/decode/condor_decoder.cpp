#include "codec/decode/lz_decode_args.h"

namespace tess {

// Placeholder until the Condor slice decoder lands: every compressed slice fails.
int32_t CondorDecodeSlice(const LzDecodeArgs&) { return -1; }

}  // namespace tess
