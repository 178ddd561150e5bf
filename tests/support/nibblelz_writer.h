// A test-only NibbleLZ encoder. It takes the decisions a decoder is to make
// (literals, matches of every type with their lengths and distances), runs
// its own copy of the adaptive models forward to find the rANS operation of
// each decision, and then encodes those operations backwards into two
// interleaved 64-bit states, so that decoding replays them in order.
//
// The models here are written from the format description independently of
// the decoder's, so a decoder that updates or selects a model differently
// produces different bytes. Like the decoder, the writer keeps its models and
// recent distances from one quantum to the next until ResetModels, and it
// keeps the whole output so far (match bytes, copies, valid distances).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/stream_builder.h"

namespace tess_test {

struct NibbleLzOp {
  enum Kind : uint8_t { kLiteral, kFirstZero, kMatch };
  Kind kind = kLiteral;
  uint8_t byte = 0;       // literal
  uint8_t type = 0;       // match type 0-15
  uint32_t length = 0;    // match types 1-11 (the others imply it)
  uint32_t distance = 0;  // new-match types 1-3

  static NibbleLzOp Literal(uint8_t b) { return {kLiteral, b, 0, 0, 0}; }
  // The output's first byte as 0, through the raw bit 1 (position 0 only).
  static NibbleLzOp FirstZero() { return {kFirstZero, 0, 0, 0, 0}; }
  // Types 0 and 12-15 imply their length; 4-11 take a length and use the
  // recent distance (t - 4) >> 1; 1-3 take a length and a new distance.
  static NibbleLzOp Match(uint8_t type, uint32_t length = 0, uint32_t distance = 0) {
    return {kMatch, 0, type, length, distance};
  }
  size_t OutputLength() const;
};

class NibbleLzWriter {
 public:
  NibbleLzWriter();
  ~NibbleLzWriter();
  NibbleLzWriter(NibbleLzWriter&&) noexcept;
  NibbleLzWriter& operator=(NibbleLzWriter&&) noexcept;

  // Models and recent distances to their initial values (a restart).
  void ResetModels();
  // Output made without this codec (stored, fill, repeat quanta or other
  // blocks): it extends the history and leaves the models alone.
  void Produced(const Bytes& bytes);
  const Bytes& output() const;
  // The recent distances, most recent first.
  std::array<uint32_t, 4> recent() const;

  // Encodes a quantum that starts at output().size(): the decisions in order,
  // then the 8 bytes `tail`. Appends the quantum's output and returns its
  // payload. Decisions are checked for what the format can express (lengths
  // in range of their type, a first decision at position 0 that is a literal
  // or FirstZero); a distance beyond the output so far is encoded as asked
  // (for failure tests) and its bytes are left 0 in output(). When
  // max_payload is given and the payload would not be smaller, nothing
  // changes and the result is empty.
  Bytes Quantum(const std::vector<NibbleLzOp>& ops, const std::array<uint8_t, 8>& tail, size_t max_payload = SIZE_MAX);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Decisions that produce exactly n bytes from output position pos: a seeded
// mix of literals and every match type, lengths from the shortest to long
// ones of each form, and distances of every size up to the position.
std::vector<NibbleLzOp> RandomNibbleLzOps(size_t pos, size_t n, uint32_t seed);

// A complete NibbleLZ stream of data: one block header per 256 KiB (restart
// in the first), each quantum parsed greedily, stored when coding does not
// make it smaller.
Bytes NibbleLzStream(const Bytes& data);

}  // namespace tess_test
