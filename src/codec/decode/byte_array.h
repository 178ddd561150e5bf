// Entropy-coded byte arrays: the header that says how the bytes are coded,
// and the dispatch to the stored, tANS, Huffman, run-length and split forms.
#pragma once

#include <cstdint>

namespace tess {

// Decodes the byte array at [src, src_end) into *out (at most capacity
// bytes) and returns the number of source bytes the array occupies, header
// included, or -1. *decoded_size receives the decoded length.
//
// A stored array without force_copy is not copied: *out is pointed at its
// bytes inside the source. A coded array decoded at the scratch start
// (*out == scratch) must fit in scratch; its decoder then works in the
// scratch behind the decoded bytes.
int32_t DecodeByteArray(uint8_t** out, const uint8_t* src, const uint8_t* src_end, int32_t* decoded_size,
                        int32_t capacity, bool force_copy, uint8_t* scratch, uint8_t* scratch_end);

}  // namespace tess
