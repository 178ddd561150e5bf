#include "support/quantum_harness.h"

#include <algorithm>
#include <cstring>

#include "codec/decode/stream_decoder.h"

namespace tess_test {

struct QuantumHarness::Scratch {
  alignas(16) uint8_t bytes[tess::kDecoderScratchSize];
};

QuantumHarness::QuantumHarness(DecodeFn decode, ResetFn reset)
    : decode_(decode), reset_(reset), scratch_(new Scratch) {
  ResetModels();
}

QuantumHarness::~QuantumHarness() = default;

void QuantumHarness::ResetModels() { reset_(scratch_->bytes, scratch_->bytes + sizeof(scratch_->bytes)); }

int32_t QuantumHarness::Decode(const Bytes& history, size_t out_pos, size_t out_len, const Bytes& payload) {
  const size_t dst_len = out_pos + out_len;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len ? dst_len : 1]);
  std::memset(dst.get(), 0xEE, dst_len);
  std::memcpy(dst.get(), history.data(), std::min(out_pos, history.size()));
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size() ? payload.size() : 1]);
  std::memcpy(src.get(), payload.data(), payload.size());
  tess::LzDecodeArgs args{dst.get(),
                          dst.get() + out_pos,
                          dst.get() + dst_len,
                          dst.get() + dst_len,
                          src.get(),
                          src.get() + payload.size(),
                          0,
                          scratch_->bytes,
                          scratch_->bytes + sizeof(scratch_->bytes)};
  int32_t r = decode_(args);
  output_.assign(dst.get(), dst.get() + dst_len);
  return r;
}

}  // namespace tess_test
