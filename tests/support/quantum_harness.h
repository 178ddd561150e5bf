// Calls one adaptive-codec quantum decoder directly, outside the stream
// driver, with every buffer allocated at exactly its size so that
// AddressSanitizer sees a one-byte over-read of the payload or over-write of
// the output. Reaches quanta the driver cannot hand over (a 4-byte RansLZ
// quantum needs a payload as long as its output, which the driver takes as
// stored).
#pragma once

#include <cstdint>
#include <memory>

#include "codec/decode/lz/lz_decode_args.h"
#include "support/stream_builder.h"

namespace tess_test {

class QuantumHarness {
 public:
  using DecodeFn = int32_t (*)(const tess::LzDecodeArgs&);
  using ResetFn = void (*)(uint8_t*, uint8_t*);

  QuantumHarness(DecodeFn decode, ResetFn reset);
  ~QuantumHarness();

  void ResetModels();
  // The output before the quantum (empty: the quantum starts the output).
  void SetHistory(const Bytes& history);
  // Decodes payload into the out_len bytes right behind the history, the
  // destination ending with them. Returns the decoder's result; output()
  // then holds the quantum's bytes. The destination is kept while out_len
  // stays the same, so long histories stay cheap under the sanitizers.
  int32_t Decode(size_t out_len, const Bytes& payload);
  const Bytes& output() const { return output_; }

 private:
  struct Scratch;
  DecodeFn decode_;
  ResetFn reset_;
  std::unique_ptr<Scratch> scratch_;
  Bytes history_;
  std::unique_ptr<uint8_t[]> dst_;
  size_t out_len_ = 0;
  Bytes output_;
};

}  // namespace tess_test
