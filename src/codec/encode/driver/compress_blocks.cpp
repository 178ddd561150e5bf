// Blocks and slices.
//
// A block covers 256 KiB of source and is written in one of three forms:
//
//   fill          header, 07 FF FF, the byte         all source bytes equal
//   compressed    header, 3-byte quantum size, slices
//   uncompressed  header with bit 6 set, the bytes   when the slices cost
//                                                    more than raw bytes
//
// A compressed block holds 128 KiB slices, each written in the cheapest of
// the forms the driver knows: stored (3-byte header with bit 23 set and the
// bytes), a fill array, the codec's compressed slice (3-byte header with the
// codec's slice_mode and the payload size), or one entropy-coded array of the
// whole slice (no slice header: its first byte has bit 7 clear).
//
// Output bound: a block is encoded into at most OutputBound(len) bytes. The
// driver's own forms need 2 + 3 + (3 + n) per slice, at most len + 11; the
// codec and the byte-array encoder are handed the end of that range and never
// write past it. The final size of a block is at most max(len + 4, 6): a
// compressed block is kept only when its payload is below len.

#include "codec/encode/driver/compress_blocks.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "codec/common/mem.h"
#include "codec/common/stream_format.h"
#include "codec/encode/driver/match_pieces.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/time_models.h"
#include "codec/encode/match/bucket_match_finder.h"
#include "codec/encode/match/long_range_matcher.h"
#include "codec/encode/match/match_table.h"
#include "codec/encode/match/trie_match_finder.h"

namespace tess {
namespace {

constexpr int32_t kSmallestCodedSlice = 32;
constexpr int kFirstOptimalLevel = 5;
constexpr int kFirstTrieLevel = 6;

bool AllBytesEqual(const uint8_t* p, int64_t n) { return n < 2 || std::memcmp(p, p + 1, size_t(n - 1)) == 0; }

int32_t WriteStoredSlice(uint8_t* dst, const uint8_t* src, int32_t n) {
  StoreBE24(dst, uint32_t(n) | kSliceHeaderFlag);
  std::memcpy(dst + 3, src, size_t(n));
  return n + 3;
}

}  // namespace

float StoredSliceCost(const lzcoder& lz, int32_t n) { return TimeFill(n) * lz.speed_tradeoff + float(n) + 3.0f; }

int32_t CompressSlices(CompressCall& call, const MatchTable* table, const uint8_t* src, int32_t len, uint8_t* dst,
                       uint8_t* dst_end, int64_t pos, float* cost_out) {
  lzcoder& lz = call.lz;
  const uint8_t* const block_src = src;
  const uint8_t* const src_end = src + len;
  uint8_t* op = dst;
  // The block's cost is the sum of its slices' costs, from 0; 2^30 means
  // "no result yet" only for a single slice's or array's search.
  float total = 0.0f;

  while (src < src_end) {
    int32_t n = int32_t(std::min<int64_t>(src_end - src, lz.slice_size));
    float stored = StoredSliceCost(lz, n);

    if (n < kSmallestCodedSlice) {
      op += WriteStoredSlice(op, src, n);
      total += stored;
    } else if (AllBytesEqual(src, n)) {
      float fill_cost = kNoResultCost;
      int fill_len = EncodeFillArray(op, dst_end, src, n, lz.entropy_flags, lz.speed_tradeoff, &fill_cost);
      if (fill_len >= 0) {
        op += fill_len;
        total += fill_cost;
      } else {
        // Never happens with the room a block has; a stored slice keeps the
        // stream valid all the same.
        op += WriteStoredSlice(op, src, n);
        total += stored;
      }
    } else {
      float cost = kNoResultCost;
      int32_t mode = -1;
      int res =
          call.encode_slice(&lz, &call.slots, table, src, n, op + 3, dst_end, pos + (src - block_src), &mode, &cost);
      cost += 3.0f;

      // The whole slice as one entropy-coded array, which must beat both the
      // stored and the compressed form.
      float alt = kNoResultCost;
      int alt_len = -1;
      const uint8_t* alt_array = nullptr;
      if (lz.try_entropy_only) {
        alt = std::min(stored, cost);
        size_t wanted = size_t(n) + size_t(n / 16) + 256;
        uint8_t* buf = call.slots.Get(ScratchSlots::kEntropyOnlySlot, wanted);
        alt_len = EncodeByteArray(buf, buf + call.slots.SizeOf(ScratchSlots::kEntropyOnlySlot), src, n,
                                  lz.entropy_flags, lz.speed_tradeoff, lz.level, &alt, nullptr);
        if (alt_len < 0 || alt_len >= n) alt = kNoResultCost;
        alt_array = buf;
      }

      // A compressed slice must be strictly cheaper than stored; on a tie
      // with the entropy-only array the compressed or stored form wins.
      if (stored > cost && alt >= cost && res >= 0 && res < n) {
        assert(mode >= 0 && mode <= 15);
        StoreBE24(op, (uint32_t(mode) << 19) | uint32_t(res) | kSliceHeaderFlag);
        op += 3 + res;
        total += cost;
      } else if (alt >= stored) {
        op += WriteStoredSlice(op, src, n);
        total += stored;
      } else {
        std::memcpy(op, alt_array, size_t(alt_len));
        op += alt_len;
        total += alt;
      }
    }
    src += n;
  }
  assert(op <= dst_end);
  *cost_out = total;
  return int32_t(op - dst);
}

int64_t CompressBlocks(CompressCall& call, const uint8_t* src, int64_t n, uint8_t* dst, const uint8_t* restart_ref,
                       const uint8_t* distance_origin, const MatchTable* table) {
  const lzcoder& lz = call.lz;
  const uint8_t* const src_end = src + n;
  uint8_t* op = dst;

  while (src < src_end) {
    int32_t len = int32_t(std::min<int64_t>(src_end - src, kCompressBlockSize));
    uint8_t* const block = op;
    uint8_t restart = src == restart_ref ? kBlockRestart : 0x00;
    block[0] = uint8_t(kBlockMagic | restart);
    block[1] = uint8_t(lz.decoder_type | (lz.options->use_checksum ? kBlockChecksum : 0x00));
    op += kBlockHeaderSize;

    if (AllBytesEqual(src, len)) {
      StoreBE24(op, kLongQuantumFill);
      op[3] = src[0];
      op += 4;
    } else {
      uint8_t* const quantum = op;
      StoreBE24(quantum, uint32_t(len - 1));
      float cost = kNoResultCost;
      int32_t c =
          CompressSlices(call, table, src, len, quantum + 3, block + OutputBound(len), src - distance_origin, &cost);
      // len raw bytes behind the 2-byte block header, priced like a stored slice.
      float raw = TimeFill(len) * lz.speed_tradeoff + float(len) + 3.0f;
      if (c < 0 || c >= len || cost > raw) {
        block[0] = uint8_t(kBlockMagic | kBlockUncompressed | restart);
        block[1] = uint8_t(lz.decoder_type);
        std::memcpy(block + 2, src, size_t(len));
        op = block + 2 + len;
      } else {
        StoreBE24(quantum, uint32_t(c - 1));
        op = quantum + 3 + c;
      }
    }
    src += len;
  }
  return op - dst;
}

int64_t CompressInput(CompressCall& call, const uint8_t* window_start, const uint8_t* src, int64_t n, uint8_t* dst) {
  const lzcoder& lz = call.lz;
  if (lz.level < kFirstOptimalLevel || n == 0) {
    return CompressBlocks(call, src, n, dst, window_start, window_start, nullptr);
  }

  // The optimal levels: match-finding pieces, each with its candidate table.
  const MatchPiecePlan plan = PlanMatchPieces(src - window_start, n, lz.bounded_chunks, *lz.options);
  LongRangeMatcher lrm;
  const bool have_lrm = plan.lrm_bytes > 0;
  if (have_lrm && !BuildLongRangeMatcher(&lrm, window_start, plan.lrm_bytes, plan.half)) return -1;
  // Level 5 keeps distances to 2^30, the higher levels to 2^31 - 1.
  const uint32_t lrm_max_distance = lz.level >= 6 ? 0x7FFFFFFFu : 0x40000000u;

  uint8_t* op = dst;
  for (int64_t cur = src - window_start; cur < plan.end;) {
    const MatchPiece piece = NextMatchPiece(plan, cur);
    // Blocks start every 256 KiB from the window start, so pieces must too.
    assert(piece.start % kCompressBlockSize == 0 && "pieces start on block boundaries");
    const uint8_t* const piece_src = window_start + piece.start;
    const uint8_t* const from = piece_src - piece.preload;

    LrmView view;
    LrmView* view_ptr = nullptr;
    if (have_lrm && from > window_start) {
      const int64_t blocks = LrmViewBlocks(lrm, from, piece_src);
      if (!OpenLrmView(&view, lrm, blocks, piece_src + piece.len, lrm_max_distance)) return -1;
      view_ptr = &view;
    }

    MatchTable table;
    if (!InitMatchTable(&table, piece_src, int32_t(piece.len))) return -1;
    const int32_t data_len = int32_t(piece.preload + piece.len);
    const bool found =
        lz.level >= kFirstTrieLevel
            ? TrieMatchFinder(from, data_len, &table, kMatchPairsPerPosition, int32_t(piece.preload), view_ptr)
            : BucketMatchFinder(from, data_len, &table, kMatchPairsPerPosition, int32_t(piece.preload), view_ptr);
    if (!found) return -1;

    op += CompressBlocks(call, piece_src, piece.len, op, from, window_start, &table);
    cur += piece.len;
  }
  return op - dst;
}

}  // namespace tess
