// The arguments every quantum and slice decoder receives from the stream
// driver. One vocabulary for cursors throughout the decoders:
//   window .. out .. out_end .. dst_end   (destination)
//   src .. src_end                         (compressed payload)
#pragma once

#include <cstdint>

namespace tess {

struct LzDecodeArgs {
  uint8_t* window;     // start of the destination buffer: no match reaches further back
  uint8_t* out;        // first byte to produce
  uint8_t* out_end;    // one past the last byte to produce
  uint8_t* dst_end;    // one past the last writable byte (>= out_end; beyond it only when
                       // the caller promised slack behind its dst_len bytes)
  const uint8_t* src;  // compressed payload of this slice or quantum
  const uint8_t* src_end;
  int mode;          // slice_mode (Falcon family); unused by quantum decoders
  uint8_t* scratch;  // working memory, 16-byte aligned
  uint8_t* scratch_end;
};

// Falcon-family slice decoders. Each produces [out, out_end) from the slice
// payload [src, src_end) and returns the number of payload bytes consumed, or
// -1. A slice that starts at window (output position 0) begins with 8 raw
// bytes.
int32_t FalconDecodeSlice(const LzDecodeArgs& args);
int32_t KestrelDecodeSlice(const LzDecodeArgs& args);
int32_t CondorDecodeSlice(const LzDecodeArgs& args);

// Quantum decoders of the adaptive codecs. Their models persist in the
// scratch area from one quantum to the next; the Reset functions put them in
// their initial condition. Return payload bytes consumed, or -1.
int32_t NibbleLzDecodeQuantum(const LzDecodeArgs& args);
void NibbleLzResetModels(uint8_t* scratch, uint8_t* scratch_end);
int32_t RansLzDecodeQuantum(const LzDecodeArgs& args);
void RansLzResetModels(uint8_t* scratch, uint8_t* scratch_end);

}  // namespace tess
