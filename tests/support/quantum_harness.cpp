/*
 * Drives one quantum decoder over exact-size heap buffers, with the history copied in front of the
 * quantum's region and the models held in a scratch area that the reset function initialises.
 */
#include "support/quantum_harness.h"

#include <cstring>

#include "codec/decode/stream_decoder.h"

namespace tess_test {

struct QuantumHarness::Scratch {
  alignas(16) uint8_t bytes[tess::kDecoderScratchSize];
};

// The constructor resets the models at once, so the first Decode starts from a fresh state.
QuantumHarness::QuantumHarness(DecodeFn decode, ResetFn reset) : decode_(decode), reset_(reset), scratch_(new Scratch) {
  ResetModels();
}

QuantumHarness::~QuantumHarness() = default;

void QuantumHarness::ResetModels() { reset_(scratch_->bytes, scratch_->bytes + sizeof(scratch_->bytes)); }

void QuantumHarness::SetHistory(const Bytes& history) {
  history_ = history;
  dst_.reset();
}

int32_t QuantumHarness::Decode(size_t out_len, const Bytes& payload) {
  const size_t out_pos = history_.size();
  const size_t dst_len = out_pos + out_len;
  // The destination is rebuilt only when there is none or out_len changes; SetHistory clears it so
  // that a new history is copied in.
  if (!dst_ || out_len_ != out_len) {
    dst_.reset(new uint8_t[dst_len ? dst_len : 1]);
    if (out_pos) std::memcpy(dst_.get(), history_.data(), out_pos);
    out_len_ = out_len;
  }
  uint8_t* const dst = dst_.get();
  // Any byte the decoder does not write reads as 0xEE in output().
  std::memset(dst + out_pos, 0xEE, out_len);
  // The payload is copied into a buffer of exactly its size, which is at least one byte when the
  // payload is empty.
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size() ? payload.size() : 1]);
  if (!payload.empty()) std::memcpy(src.get(), payload.data(), payload.size());
  tess::LzDecodeArgs args{dst,
                          dst + out_pos,
                          dst + dst_len,
                          dst + dst_len,
                          src.get(),
                          src.get() + payload.size(),
                          0,
                          scratch_->bytes,
                          scratch_->bytes + sizeof(scratch_->bytes)};
  int32_t r = decode_(args);
  output_.assign(dst + out_pos, dst + dst_len);
  return r;
}

}  // namespace tess_test
