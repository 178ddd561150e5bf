// Byte-array headers and dispatch.
//
// Byte 0 bit 7 selects the short or long header form; bits 4-6 the type.
//   stored, short  16 bits: 1 000 size:12
//   stored, long   24 bits: 0 000 00 size:18
//   coded,  short  24 bits: 1 ttt (decoded - coded - 1):10 coded:10
//   coded,  long   40 bits: 0 ttt decoded-1:18 coded:18   (coded < decoded)
//
// Types: 0 stored, 1 tANS, 2 Huffman with three streams, 3 run-length,
// 4 Huffman with six streams, 5 split (sub-arrays back to back, or a
// multi-array with one output); 6 and 7 are invalid.
//
// A coded array's decoder must consume exactly the payload that the header
// announces. Every size is checked against the source end, the capacity and
// the scratch before a byte is read or written.
#include "codec/decode/entropy/byte_array.h"

#include <algorithm>
#include <cstring>

#include "codec/common/mem.h"
#include "codec/decode/entropy/huffman_decoder.h"
#include "codec/decode/entropy/rle_decoder.h"
#include "codec/decode/entropy/tans_decoder.h"

namespace tess {
namespace {

enum ArrayType : uint32_t {
  kStored = 0,
  kTans = 1,
  kHuffman3 = 2,
  kRle = 3,
  kHuffman6 = 4,
  kSplit = 5,
};

struct ArrayHeader {
  uint32_t type;
  size_t header_size;
  size_t payload_size;  // bytes behind the header
  size_t decoded_size;
};

// Parses the header at src. Fails when the header is malformed or it or its
// payload runs past src_end. Types 6 and 7 parse; the caller rejects them.
bool ParseArrayHeader(const uint8_t* src, const uint8_t* src_end, ArrayHeader* h) {
  const size_t avail = size_t(src_end - src);
  if (avail < 2) return false;
  h->type = (src[0] >> 4) & 7;
  if (h->type == kStored) {
    if (src[0] & 0x80) {
      h->header_size = 2;
      h->payload_size = LoadBE16(src) & 0xFFF;
    } else {
      if (avail < 3) return false;
      const uint32_t v = LoadBE24(src);
      if (v & 0xC0000) return false;
      h->header_size = 3;
      h->payload_size = v & 0x3FFFF;
    }
    h->decoded_size = h->payload_size;
  } else if (src[0] & 0x80) {
    if (avail < 3) return false;
    const uint32_t v = LoadBE24(src);
    h->header_size = 3;
    h->payload_size = v & 0x3FF;
    h->decoded_size = ((v >> 10) & 0x3FF) + h->payload_size + 1;
  } else {
    if (avail < 5) return false;
    const uint64_t v = (uint64_t(src[0]) << 32) | LoadBE32(src + 1);
    h->header_size = 5;
    h->payload_size = v & 0x3FFFF;
    h->decoded_size = ((v >> 18) & 0x3FFFF) + 1;
    if (h->payload_size >= h->decoded_size) return false;
  }
  return h->payload_size <= avail - h->header_size;
}

// Split payload: byte 0 holds k = byte & 0x7F (at least 2). With bit 7
// clear, k complete byte arrays follow whose decoded bytes are laid end to
// end; with bit 7 set the payload is a multi-array with one output. Either
// way the output must come out exactly full.
int32_t DecodeSplitArray(int depth, const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end,
                         uint8_t* scratch, uint8_t* scratch_end) {
  if (src_end - src < 6) return -1;
  const uint32_t k = src[0] & 0x7F;
  if (k < 2) return -1;
  const size_t out_size = size_t(out_end - out);

  if (src[0] & 0x80) {
    uint8_t* data = nullptr;
    int32_t size = 0, total = 0;
    int32_t used = DecodeNestedMultiArray(depth + 1, src, src_end, out, out_end, &data, &size, 1, &total, true, scratch,
                                          scratch_end);
    if (used < 0 || size_t(total) != out_size || data != out) return -1;
    return used;
  }

  const uint8_t* ip = src + 1;
  uint8_t* op = out;
  for (uint32_t i = 0; i < k; ++i) {
    uint8_t* sub = op;
    int32_t size = 0;
    int32_t used =
        DecodeNestedByteArray(depth + 1, &sub, ip, src_end, &size, int32_t(out_end - op), true, scratch, scratch_end);
    if (used < 0) return -1;
    ip += used;
    op += size;
  }
  return op == out_end ? int32_t(ip - src) : -1;
}

}  // namespace

int32_t DecodeByteArray(uint8_t** out, const uint8_t* src, const uint8_t* src_end, int32_t* decoded_size,
                        int32_t capacity, bool force_copy, uint8_t* scratch, uint8_t* scratch_end) {
  return DecodeNestedByteArray(0, out, src, src_end, decoded_size, capacity, force_copy, scratch, scratch_end);
}

int32_t DecodeNestedByteArray(int depth, uint8_t** out, const uint8_t* src, const uint8_t* src_end,
                              int32_t* decoded_size, int32_t capacity, bool force_copy, uint8_t* scratch,
                              uint8_t* scratch_end) {
  if (depth > kMaxArrayDepth) return -1;
  ArrayHeader h;
  if (!ParseArrayHeader(src, src_end, &h)) return -1;
  if (capacity < 0 || h.decoded_size > size_t(capacity)) return -1;
  const uint8_t* payload = src + h.header_size;
  const uint8_t* payload_end = payload + h.payload_size;

  if (h.type == kStored) {
    if (force_copy)
      std::memmove(*out, payload, h.payload_size);
    else
      *out = const_cast<uint8_t*>(payload);
    *decoded_size = int32_t(h.decoded_size);
    return int32_t(h.header_size + h.payload_size);
  }

  uint8_t* op = *out;
  uint8_t* op_end = op + h.decoded_size;
  // An array decoded at the front of scratch keeps its bytes there; its
  // decoder works in the scratch behind them.
  if (op == scratch) {
    if (h.decoded_size > size_t(scratch_end - scratch)) return -1;
    scratch += h.decoded_size;
  }

  int32_t used;
  switch (h.type) {
    case kTans: used = DecodeTansArray(payload, payload_end, op, op_end, scratch, scratch_end); break;
    case kHuffman3: used = DecodeHuffmanArray(payload, payload_end, op, op_end, 1); break;
    case kRle: used = DecodeRleArray(depth, payload, payload_end, op, op_end, scratch, scratch_end); break;
    case kHuffman6: used = DecodeHuffmanArray(payload, payload_end, op, op_end, 2); break;
    case kSplit: used = DecodeSplitArray(depth, payload, payload_end, op, op_end, scratch, scratch_end); break;
    default: return -1;
  }
  if (used < 0 || size_t(used) != h.payload_size) return -1;
  *decoded_size = int32_t(h.decoded_size);
  return int32_t(h.header_size + h.payload_size);
}

int32_t ByteArrayDecodedSize(const uint8_t* src, const uint8_t* src_end, int32_t limit) {
  ArrayHeader h;
  if (!ParseArrayHeader(src, src_end, &h) || h.type > kSplit) return -1;
  if (limit < 0 || h.decoded_size > size_t(limit)) return -1;
  return int32_t(h.decoded_size);
}

}  // namespace tess
