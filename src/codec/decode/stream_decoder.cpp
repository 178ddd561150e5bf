// Stream framing.
//
// A stream is a sequence of blocks, one per 256 KiB of output. Each block
// starts with a 2-byte header (magic 0xC in the low nibble of byte 0, the
// uncompressed and restart flags in bits 6 and 7; the decoder type in the low
// 7 bits of byte 1 and the checksum flag in bit 7). A block holds quanta: one
// 256 KiB quantum for the Falcon family, up to sixteen 16 KiB quanta for
// NibbleLZ and RansLZ. Quantum headers are 3 bytes (long form, Falcon family)
// or 2 bytes (short form) and announce a coded payload, a stored quantum, a
// fill byte or, in the short form, a repeat of earlier output.
//
// Every header field is checked against the end of the source before it is
// read, and every size against what is left of the source and destination.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec/common/mem.h"
#include "codec/decode/entropy/byte_array.h"
#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/stream_decoder.h"
#include "tessary/codec.h"

namespace tess {
namespace {

struct DecoderState {
  int32_t src_used = 0;
  int32_t dst_used = 0;
  uint8_t* scratch = nullptr;
  size_t scratch_size = kDecoderScratchSize;
  uint32_t decoder_type = 0;
  bool restart_decoder = false;
  bool uncompressed = false;
  bool use_checksum = false;
  // Which adaptive codec's models the scratch area currently holds (0: none).
  // The Falcon family uses scratch as temporary space and so invalidates
  // them; a quantum of the other adaptive codec resets its own.
  uint32_t models_codec = 0;
  alignas(16) uint8_t scratch_area[kDecoderScratchSize];
};

static_assert(offsetof(DecoderState, scratch_area) % 16 == 0, "scratch must be 16-byte aligned");

bool IsKnownDecoderType(uint32_t t) {
  return t == kDecoderNibbleLz || t == kDecoderFalcon || t == kDecoderKestrel || t == kDecoderRansLz ||
         t == kDecoderCondor;
}

bool UsesSmallQuanta(uint32_t t) { return t == kDecoderNibbleLz || t == kDecoderRansLz; }

// Whole-quantum repeat distance behind a short header. A 16-bit value a of
// 0x8000 or more is the whole encoding (distance a - 0x7FFF). Otherwise
// continuation bytes follow, each below 0x80 adding (byte + 0x80) << 7i and
// the first one of 0x80 or more adding (byte - 0x80) << 7i and ending the
// sequence. The distance is (s << 15) + a + 0x8001, modulo 2^32: shifts of 32
// or more contribute nothing. Returns the encoding's length, or 0 when it
// runs past the end of the source.
size_t ReadRepeatDistance(const uint8_t* ip, const uint8_t* src_end, uint32_t* distance) {
  if (src_end - ip < 2) return 0;
  uint32_t a = LoadBE16(ip);
  if (a >= 0x8000) {
    *distance = a - 0x7FFF;
    return 2;
  }
  uint32_t s = 0;
  const uint8_t* p = ip + 2;
  for (uint32_t shift = 0;; shift += 7) {
    if (p >= src_end) return 0;
    uint32_t b = *p++;
    uint32_t contribution = b < 0x80 ? b + 0x80 : b - 0x80;
    if (shift < 32) s += contribution << shift;
    if (b >= 0x80) break;
  }
  *distance = (s << 15) + a + 0x8001;
  return size_t(p - ip);
}

// The checksum function of this stream family yields 0 for every input, so a
// stored checksum passes exactly when it is 0.
bool ChecksumMatches(uint32_t stored) { return (stored & 0xFFFFFF) == 0; }

// Walks the slices of a Falcon, Kestrel or Condor quantum payload and returns
// the payload bytes used, or -1.
int32_t DecodeSlices(DecoderState& st, uint8_t* window, uint8_t* out, uint8_t* out_end, uint8_t* dst_end,
                     const uint8_t* src, const uint8_t* src_end) {
  const uint8_t* ip = src;
  uint8_t* scratch = st.scratch;
  uint8_t* scratch_end = st.scratch + st.scratch_size;
  while (out < out_end) {
    size_t slice_len = std::min<size_t>(kSliceSize, size_t(out_end - out));
    if (src_end - ip < 4) return -1;
    if (ip[0] & 0x80) {
      // Compressed or stored slice: 3-byte header, 19-bit size and 4-bit mode.
      uint32_t s = LoadBE24(ip);
      size_t slice_size = s & 0x7FFFF;
      int mode = int((s >> 19) & 0xF);
      ip += 3;
      if (slice_size > size_t(src_end - ip)) return -1;
      if (slice_size < slice_len) {
        LzDecodeArgs args{window, out, out + slice_len, dst_end, ip, ip + slice_size, mode, scratch, scratch_end};
        int32_t used;
        switch (st.decoder_type) {
          case kDecoderFalcon: used = FalconDecodeSlice(args); break;
          case kDecoderKestrel: used = KestrelDecodeSlice(args); break;
          default: used = CondorDecodeSlice(args); break;
        }
        if (used < 0 || size_t(used) != slice_size) return -1;
      } else if (slice_size == slice_len && mode == 0) {
        std::memcpy(out, ip, slice_len);
      } else {
        return -1;
      }
      ip += slice_size;
    } else {
      // Entropy-only slice: one byte array that decodes to the whole slice.
      uint8_t* op = out;
      int32_t decoded = 0;
      int32_t used = DecodeByteArray(&op, ip, src_end, &decoded, int32_t(slice_len), true, scratch, scratch_end);
      if (used < 0 || size_t(decoded) != slice_len) return -1;
      ip += used;
    }
    out += slice_len;
  }
  return int32_t(ip - src);
}

// One decode step at output position pos. Sets st.src_used and st.dst_used;
// returns false on failure (including a source that ends too early).
bool DecodeStep(DecoderState& st, const uint8_t* src, const uint8_t* src_end, uint8_t* dst, size_t pos, size_t dst_left,
                uint8_t* dst_end) {
  const uint8_t* ip = src;
  if (pos % kBlockSize == 0) {
    if (src_end - ip < 2) return false;
    uint32_t b0 = ip[0], b1 = ip[1];
    if ((b0 & kBlockMagicMask) != kBlockMagic || (b0 & kBlockReservedMask) != 0) return false;
    uint32_t type = b1 & kBlockDecoderTypeMask;
    if (!IsKnownDecoderType(type)) return false;
    st.decoder_type = type;
    st.uncompressed = (b0 >> 6) & 1;
    st.restart_decoder = (b0 >> 7) & 1;
    st.use_checksum = (b1 >> 7) & 1;
    ip += kBlockHeaderSize;
  }

  const bool small = UsesSmallQuanta(st.decoder_type);
  const size_t n = std::min(dst_left, small ? kSmallQuantumSize : kLargeQuantumSize);
  uint8_t* out = dst + pos;

  if (st.uncompressed) {
    if (size_t(src_end - ip) < n) return false;
    std::memcpy(out, ip, n);
    st.src_used = int32_t(ip + n - src);
    st.dst_used = int32_t(n);
    return true;
  }

  // Quantum header.
  size_t compressed_size;
  uint32_t checksum = 0;
  bool has_checksum = false;
  if (!small) {
    if (src_end - ip < 3) return false;
    uint32_t v = LoadBE24(ip);
    if ((v & 0x3FFFF) == 0x3FFFF) {
      if ((v >> 18) != 1) return false;
      if (src_end - ip < 4) return false;
      std::memset(out, ip[3], n);  // fill quantum
      st.src_used = int32_t(ip + 4 - src);
      st.dst_used = int32_t(n);
      return true;
    }
    compressed_size = (v & 0x3FFFF) + 1;
    ip += 3;
  } else {
    if (src_end - ip < 2) return false;
    uint32_t v = LoadBE16(ip);
    if ((v & 0x3FFF) == 0x3FFF) {
      switch (v >> 14) {
        case 0: {  // whole-quantum repeat
          uint32_t distance;
          size_t len = ReadRepeatDistance(ip + 2, src_end, &distance);
          if (len == 0 || distance == 0 || distance > pos) return false;
          CopyMatchExact(out, out - distance, n);
          st.src_used = int32_t(ip + 2 + len - src);
          st.dst_used = int32_t(n);
          return true;
        }
        case 1:  // fill quantum
          if (src_end - ip < 3) return false;
          std::memset(out, ip[2], n);
          st.src_used = int32_t(ip + 3 - src);
          st.dst_used = int32_t(n);
          return true;
        case 2:  // stored quantum: no checksum field
          ip += 2;
          if (size_t(src_end - ip) < n) return false;
          std::memcpy(out, ip, n);
          st.src_used = int32_t(ip + n - src);
          st.dst_used = int32_t(n);
          return true;
        default: return false;
      }
    }
    compressed_size = (v & 0x3FFF) + 1;
    ip += 2;
  }
  if (st.use_checksum) {
    if (src_end - ip < 3) return false;
    checksum = LoadBE24(ip);
    has_checksum = true;
    ip += 3;
  }
  if (size_t(src_end - ip) < compressed_size) return false;
  if (compressed_size > n) return false;
  if (has_checksum && !ChecksumMatches(checksum)) return false;

  if (compressed_size == n) {  // stored quantum
    std::memcpy(out, ip, n);
  } else {
    uint8_t* scratch_end = st.scratch + st.scratch_size;
    int32_t used;
    if (small) {
      if (st.restart_decoder || st.models_codec != st.decoder_type) {
        st.restart_decoder = false;
        if (st.decoder_type == kDecoderNibbleLz)
          NibbleLzResetModels(st.scratch, scratch_end);
        else
          RansLzResetModels(st.scratch, scratch_end);
        st.models_codec = st.decoder_type;
      }
      LzDecodeArgs args{dst, out, out + n, dst_end, ip, ip + compressed_size, 0, st.scratch, scratch_end};
      used = st.decoder_type == kDecoderNibbleLz ? NibbleLzDecodeQuantum(args) : RansLzDecodeQuantum(args);
    } else {
      st.models_codec = 0;  // scratch is about to be used as temporary space
      used = DecodeSlices(st, dst, out, out + n, dst_end, ip, ip + compressed_size);
    }
    if (used < 0 || size_t(used) != compressed_size) return false;
  }
  st.src_used = int32_t(ip + compressed_size - src);
  st.dst_used = int32_t(n);
  return true;
}

}  // namespace

int32_t DecompressStream(const uint8_t* src, int32_t src_len, uint8_t* dst, size_t dst_len, size_t dst_capacity) {
  if (src_len < 0 || (src_len > 0 && src == nullptr)) return -1;
  if (dst_len == 0) return src_len == 0 ? 0 : -1;
  // The result reports the byte count as a 32-bit signed value.
  if (dst == nullptr || dst_len > size_t(INT32_MAX) || dst_capacity < dst_len) return -1;

  std::unique_ptr<DecoderState> st(new (std::nothrow) DecoderState);
  if (!st) return -1;
  st->scratch = st->scratch_area;

  const uint8_t* cur = src;
  const uint8_t* src_end = src + src_len;
  uint8_t* dst_end = dst + dst_capacity;
  size_t written = 0;
  size_t dst_left = dst_len;
  while (dst_left != 0) {
    st->src_used = 0;
    st->dst_used = 0;
    if (!DecodeStep(*st, cur, src_end, dst, written, dst_left, dst_end)) return -1;
    if (st->src_used == 0) return -1;
    cur += st->src_used;
    dst_left -= size_t(st->dst_used);
    written += size_t(st->dst_used);
  }
  if (cur != src_end) return -1;
  return int32_t(written);
}

}  // namespace tess

extern "C" TESS_API int32_t Tess_Decompress(const uint8_t* src, int32_t src_len, uint8_t* dst, size_t dst_len) {
  return tess::DecompressStream(src, src_len, dst, dst_len, dst_len);
}
