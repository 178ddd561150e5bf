// Calls one adaptive-codec quantum decoder directly, outside the stream
// driver, with every buffer allocated at exactly its size so that
// AddressSanitizer sees a one-byte over-read of the payload or over-write of
// the output. Reaches quanta the driver cannot hand over (a 4-byte RansLZ
// quantum needs a payload as long as its output, which the driver takes as
// stored).
#pragma once

#include <cstdint>
#include <memory>

#include "codec/decode/lz_decode_args.h"
#include "support/stream_builder.h"

namespace tess_test {

class QuantumHarness {
 public:
  using DecodeFn = int32_t (*)(const tess::LzDecodeArgs&);
  using ResetFn = void (*)(uint8_t*, uint8_t*);

  QuantumHarness(DecodeFn decode, ResetFn reset);
  ~QuantumHarness();

  void ResetModels();
  // Decodes payload into [out_pos, out_pos + out_len) of a destination that
  // holds `history` before out_pos (history.size() >= out_pos) and ends at
  // out_pos + out_len. Returns the decoder's result; output() then holds the
  // whole destination.
  int32_t Decode(const Bytes& history, size_t out_pos, size_t out_len, const Bytes& payload);
  const Bytes& output() const { return output_; }

 private:
  struct Scratch;
  DecodeFn decode_;
  ResetFn reset_;
  std::unique_ptr<Scratch> scratch_;
  Bytes output_;
};

}  // namespace tess_test
