// The per-call compressor state. Tess_Compress creates it zeroed; the codec's
// setup fills it (and builds the hasher of the fast levels); the driver and
// the codec's slice encoder read it. Everything it owns is released when the
// call ends, except the hasher when a compression context keeps it for its
// next call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/encode/driver/level_options.h"

namespace tess {

// The match hashers of the fast levels derive from this, so that the state
// can own and release whichever one its setup built.
struct MatchHasher {
  virtual ~MatchHasher() = default;
};

struct lzcoder {
  int32_t codec_id = 0;
  int32_t level = 0;  // as passed in, even when a setup works at another level
  const LevelOptions* options = nullptr;
  uint32_t slice_size = 0;
  std::unique_ptr<MatchHasher> hasher;  // levels 4 and below; null otherwise
  // The hasher of an earlier call on the same context (null for none). A
  // setup may take it over and reset it instead of building a new one; the
  // hasher it then builds must be exactly what a new one would be.
  std::unique_ptr<MatchHasher> spare_hasher;
  // Byte-equivalents per unit of estimated decode time.
  float speed_tradeoff = 0.0f;
  uint32_t entropy_flags = 0;
  uint32_t encode_flags = 0;  // codec-private
  // Levels >= 5 cut the input at optimal_chunk_len (level 6 and above).
  bool bounded_chunks = false;
  // Also price every slice as one entropy-coded array.
  bool try_entropy_only = false;
  uint32_t decoder_type = 0;  // byte 1 of every block header
  // Levels >= 5: statistics of the previous slice's arrays (codec-defined
  // content), empty until first written, and its slice_mode.
  std::vector<uint8_t> last_slice_stats;
  int32_t last_slice_mode = -1;
};

// speed_weight / 256 * k, in single precision.
inline float SpeedTradeoff(const LevelOptions& options, float k) {
  return float(options.speed_weight) * 0.00390625f * k;
}

}  // namespace tess
