// Test-side writers for entropy-coded byte arrays: headers of every form,
// run-length command streams, split and multi-array layouts, Huffman arrays
// from chosen code lengths in all three code-length forms, and tANS arrays
// from chosen weights in both weight-table forms.
//
// They are written from the stream format alone, independently of the
// decoders and the encoders, so that tests can make every form on purpose.
// Little is checked: the low-level pieces (bit writers, raw headers, raw
// commands) also build streams that are wrong on purpose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tess_test {

using Bytes = std::vector<uint8_t>;

enum ArrayType : uint8_t {
  kArrayStored = 0,
  kArrayTans = 1,
  kArrayHuffman3 = 2,
  kArrayRle = 3,
  kArrayHuffman6 = 4,
  kArraySplit = 5,
};

Bytes Concat(std::initializer_list<Bytes> parts);

// ---------------------------------------------------------------------------
// Bit writers.

// MSB-first: each byte is filled from its top bit down.
class MsbBitWriter {
 public:
  void Write(uint32_t value, int nbits);  // the low nbits bits of value, top one first (nbits <= 32)
  void WriteUnary(uint32_t zeros);        // zeros 0 bits, then a 1 bit
  size_t bit_count() const { return bits_; }
  Bytes Finish() const;  // the bytes, last one padded with 0 bits

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

// LSB-first: each byte is filled from bit 0 up. A backward stream is written
// the same way and its bytes reversed when it is placed.
class LsbBitWriter {
 public:
  void Write(uint32_t value, int nbits);  // the low nbits bits of value, bit 0 first (nbits <= 32)
  size_t bit_count() const { return bits_; }
  Bytes Finish() const;

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

Bytes Reversed(Bytes b);

// ---------------------------------------------------------------------------
// Array headers.

enum class HeaderForm { kAuto, kShort, kLong };

// A stored array: short header (2 bytes) for up to 4,095 bytes with kAuto.
Bytes StoredArray(const Bytes& data, HeaderForm form = HeaderForm::kAuto);

// A coded array of `type` around `payload`: short header (3 bytes) when the
// payload and the decoded size allow it with kAuto, else long (5 bytes).
// Nothing is checked, so any field can be made wrong on purpose.
Bytes CodedArray(uint8_t type, size_t decoded_size, const Bytes& payload, HeaderForm form = HeaderForm::kAuto);

// ---------------------------------------------------------------------------
// Run-length arrays (type 3). Commands are appended in decoding order.

class RleWriter {
 public:
  // 1 byte: run * 16 + (15 - literals), run 3 to 15 (or run 0 with exactly
  // 15 literals: command 0x00) and 0 to 15 literals.
  RleWriter& Short(uint32_t run, const Bytes& literals);
  // 2 bytes: v = run * 64 + literals, run 0 to 127, 0 to 63 literals.
  RleWriter& Medium(uint32_t run, const Bytes& literals);
  // 1 byte 0x01 and the fill byte among the literals.
  RleWriter& SetFill(uint8_t fill);
  // 2 bytes: m * 64 literals, m 1 to 0x700.
  RleWriter& LongLiterals(const Bytes& literals);
  // 2 bytes: m * 128 fill bytes, m 1 to 0x700.
  RleWriter& LongRun(uint32_t m);
  // Any command bytes (listed in the order the decoder reads them) and
  // literals, for streams that are wrong on purpose.
  RleWriter& Raw(const Bytes& command_bytes, const Bytes& literals = {});

  // The literals followed by the command bytes, last command first.
  Bytes CommandStream() const;
  // The plain payload: a 0 byte and the command stream.
  Bytes Payload() const;

 private:
  Bytes literals_;
  Bytes commands_;  // in decoding order
};

// Run-length commands for any data (a simple greedy choice of runs and
// literals; the fill byte follows the runs).
Bytes RleCommandStreamFor(const Bytes& data);

// ---------------------------------------------------------------------------
// Split and multi-array layouts (type 5).

// Byte k = the number of sub-arrays, then the sub-arrays.
Bytes SplitPayload(const std::vector<Bytes>& sub_arrays);

// A multi-array without source arrays: 0x80 and the output arrays.
Bytes PlainMultiArray(const std::vector<Bytes>& arrays);

// The two MSB-first length bit streams: the even-numbered lengths forward,
// the odd-numbered ones backward, joined. widths[i] is the width of
// lengths[i], whose bits are lengths[i] - 2^width.
Bytes LengthStreams(const std::vector<uint32_t>& lengths, const std::vector<uint8_t>& widths);

// floor(log2(v)) for v >= 1.
int FloorLog2(uint32_t v);

// A multi-array with source arrays, planned from the outputs: each output is
// cut into intervals, each drawn from one source (1 to s). The source arrays'
// contents follow from the plan. Part arrays are encoded with `encode`
// (stored by default).
struct MultiArrayPlan {
  struct Interval {
    uint8_t source;
    uint32_t length;
  };
  std::vector<Bytes> outputs;
  std::vector<std::vector<Interval>> intervals;  // one list per output
  int source_count = 0;
  bool combined_index = false;  // one array of width * 16 + index (control bit 15)
  std::function<Bytes(const Bytes&)> encode = [](const Bytes& b) { return StoredArray(b); };
};
Bytes MultiArrayPayload(const MultiArrayPlan& plan);

// The raw pieces of a multi-array with source arrays, for layouts that are
// wrong on purpose: 0x80 | s, the source arrays, the control word, the index
// array(s) and the length streams.
Bytes RawMultiArray(const std::vector<Bytes>& source_arrays, bool combined_index,
                    const std::vector<Bytes>& index_arrays, const Bytes& length_streams);

// ---------------------------------------------------------------------------
// Huffman arrays (types 2 and 4).

using CodeLengths = std::array<uint8_t, 256>;  // 0: symbol absent

// Length-limited code lengths (at most `limit` bits) for the bytes of data,
// by package-merge. A single byte value gets length 1.
CodeLengths HuffmanLengthsFor(const Bytes& data, int limit = 11);

// Codes as the decoder assigns them: through lengths 1 to 11, and within a
// length in the order the header delivers the symbols. `code` holds the bits
// in stream order (first bit in bit 0).
struct HuffmanCodes {
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> length{};
};
HuffmanCodes CanonicalCodes(const std::vector<std::pair<uint8_t, uint8_t>>& symbols_in_header_order);
HuffmanCodes CanonicalCodes(const CodeLengths& lengths);  // symbols in increasing order

// Code-length headers, appended to w. Form A lists (symbol, length) pairs in
// the given order (one pair: the single-symbol form); width -1 picks the
// smallest width. Forms B and C cover the symbols with nonzero length in
// increasing order; k -1 picks the cheapest Rice parameter that is valid.
void WriteHuffmanFormA(MsbBitWriter& w, const std::vector<std::pair<uint8_t, uint8_t>>& symbols, int width = -1);
void WriteHuffmanFormB(MsbBitWriter& w, const CodeLengths& lengths, int k = -1);
void WriteHuffmanFormC(MsbBitWriter& w, const CodeLengths& lengths, int k = -1);

// One three-stream group: 16-bit size of stream 1, stream 1, stream 3 and
// stream 2 (backward from the end). Output byte j goes to stream j mod 3.
Bytes HuffmanGroup(const uint8_t* data, size_t n, const HuffmanCodes& codes);

// The coded data of a type 2 (groups = 1) or type 4 (groups = 2) array.
Bytes HuffmanStreams(const Bytes& data, const HuffmanCodes& codes, int groups);

enum class LengthForm { kA, kB, kC };

// A whole Huffman payload for data: lengths from the data (or given), the
// chosen header form (form A lists the symbols in increasing order), the
// streams.
Bytes HuffmanPayload(const Bytes& data, LengthForm form, int groups);
Bytes HuffmanPayload(const Bytes& data, const CodeLengths& lengths, LengthForm form, int groups);

// ---------------------------------------------------------------------------
// tANS arrays (type 1).

using TansWeights = std::array<uint32_t, 256>;  // 0: symbol absent; sum L

// Weights summing to 2^log2_l for the coded bytes of data (all but the last
// five), each present byte getting at least 1.
TansWeights TansWeightsFor(const Bytes& data, int log2_l);

// One decoding-table entry: the state after it is base + nbits bits.
struct TansEntry {
  uint8_t symbol;
  uint8_t nbits;
  uint16_t base;
};

// The decoding table of the weights: weight-1 symbols at the end, the others
// dealt over four lanes.
std::vector<TansEntry> TansTable(const TansWeights& weights, int log2_l);

// Weight-table headers, appended to w (after the tANS header's first 3
// bits). The sparse form lists the symbols by increasing weight and leaves
// the largest implied; the run form covers every present symbol (k -1 picks
// the cheapest base width).
void WriteTansSparse(MsbBitWriter& w, const TansWeights& weights, int log2_l);
void WriteTansRuns(MsbBitWriter& w, const TansWeights& weights, int k = -1);

// The two data streams for data under the weights (every byte but the last
// five must have a nonzero weight; the last five become the final states):
// the forward stream followed by the backward stream.
Bytes TansStreams(const Bytes& data, const TansWeights& weights, int log2_l);

enum class WeightForm { kSparse, kRuns };

// A whole tANS payload: 0 bit, log2_l - 8, the weight table, the streams.
Bytes TansPayload(const Bytes& data, const TansWeights& weights, int log2_l, WeightForm form);

}  // namespace tess_test
