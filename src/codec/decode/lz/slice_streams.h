// The streams of a Falcon, Kestrel or Condor slice: byte arrays read one
// after another from the payload, each either decoded into the slice's
// stretch of scratch or, when it is stored and need not be copied, read in
// place from the payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decode/lz/lz_decode_args.h"

namespace tess {

// A decoded stream: its bytes and its length.
struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
  const uint8_t* end() const { return data + size; }
};

// The part of the scratch area that a slice decodes its streams into, handed
// out front to back.
struct SliceScratch {
  uint8_t* cur;
  uint8_t* end;

  // `size` bytes at the next multiple of `align` (a power of two), or nullptr
  // when they do not fit; the cursor moves behind them.
  uint8_t* Take(size_t size, size_t align);
};

// Every slice of the three codecs starts the same way. A slice at the
// window's start begins with kSliceInitialBytes raw bytes, copied to the
// output; a later slice (at a multiple of 128 KiB into the window) must lie
// at least kSliceInitialDistance bytes into it, so that the initial recent
// offsets, all kSliceInitialDistance (and the first context byte of
// Condor's mode 4), reach written bytes. Moves ip and op past the raw bytes;
// false when the slice cannot start.
constexpr size_t kSliceInitialBytes = 8;
constexpr size_t kSliceInitialDistance = 8;
bool StartSlice(const LzDecodeArgs& a, const uint8_t*& ip, uint8_t*& op);

// The slice's stretch of scratch: behind its `table_bytes` of tables, up to
// per_byte x slice length + slack, but no further than `limit` nor the
// scratch area's end. False when not even the tables fit.
bool SliceScratchStretch(const LzDecodeArgs& a, size_t per_byte, size_t slack, size_t limit, size_t table_bytes,
                         SliceScratch* out);

// Decodes the byte array at ip (at most `capacity` decoded bytes) and returns
// the payload bytes it occupies, or -1. A coded array, and with force_copy
// every array, lands at the scratch cursor, which moves behind it; it must fit
// before the end of the scratch stretch. A stored array without force_copy is
// left in the payload and *out points at it.
int32_t DecodeSliceArray(const uint8_t* ip, const uint8_t* src_end, size_t capacity, bool force_copy,
                         SliceScratch& scratch, ByteSpan* out);

}  // namespace tess
