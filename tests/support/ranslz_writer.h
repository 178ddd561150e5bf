// A test-only RansLZ encoder. It takes the decisions a decoder is to make
// (literals, matches with a recent or a new distance), runs its own copy of
// the adaptive frequency models forward to find the rANS operation of each
// decision, and encodes the operations backwards into two interleaved 32-bit
// states, with the header that packs the decoder's starting states.
//
// The models are written from the format description independently of the
// decoder's (no lookup tables, a plain linear layout), so a decoder whose
// update, rescale or model choice differs produces different bytes. The
// writer keeps models, recent distances, their order and the last distance
// from one quantum to the next until ResetModels, and the whole output so
// far.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/stream_builder.h"

namespace tess_test {

struct RansLzOp {
  enum Kind : uint8_t { kLiteral, kRecentMatch, kNewMatch };
  Kind kind = kLiteral;
  uint8_t byte = 0;     // literal
  uint32_t length = 0;  // match: 2 to 8223
  uint32_t value = 0;   // recent match: order position 0-7; new match: distance

  static RansLzOp Literal(uint8_t b) { return {kLiteral, b, 0, 0}; }
  static RansLzOp Recent(uint32_t order_position, uint32_t length) { return {kRecentMatch, 0, length, order_position}; }
  static RansLzOp New(uint32_t distance, uint32_t length) { return {kNewMatch, 0, length, distance}; }
  size_t OutputLength() const { return kind == kLiteral ? 1 : length; }
};

class RansLzWriter {
 public:
  RansLzWriter();
  ~RansLzWriter();
  RansLzWriter(RansLzWriter&&) noexcept;
  RansLzWriter& operator=(RansLzWriter&&) noexcept;

  void ResetModels();
  // Output made without this codec: extends the history only.
  void Produced(const Bytes& bytes);
  const Bytes& output() const;
  // Recent distances by order position (0 first).
  std::array<uint32_t, 8> recent_by_order() const;

  // Encodes a quantum that starts at output().size(): the decisions in order
  // (at position 0 the first must be a literal; it becomes the raw first
  // byte), then the 4 bytes `tail`. Appends the output and returns the
  // payload. Lengths and distances are checked for what the format can
  // express; a distance beyond the output so far is encoded as asked (for
  // failure tests) and its bytes are left 0. When max_payload is given and
  // the payload would not be smaller, nothing changes and the result is
  // empty.
  Bytes Quantum(const std::vector<RansLzOp>& ops, const std::array<uint8_t, 4>& tail, size_t max_payload = SIZE_MAX);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Decisions that produce exactly n bytes from output position pos: a seeded
// mix of literals, short and long matches, all eight recent positions and
// new distances of every size up to the position.
std::vector<RansLzOp> RandomRansLzOps(size_t pos, size_t n, uint32_t seed);

// A complete RansLZ stream of data: one block header per 256 KiB (restart in
// the first), each quantum parsed greedily, stored when coding does not make
// it smaller.
Bytes RansLzStream(const Bytes& data);

}  // namespace tess_test
