#include "support/ranslz_writer.h"

#include <algorithm>
#include <stdexcept>

#include "support/greedy_matcher.h"
#include "support/random_ops.h"

namespace tess_test {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

// One rANS operation: the slot [start, start + freq) on a scale of 2^bits;
// raw bits are a slot of width 1. freq 0 marks a 16-bit word written to the
// payload as it is, outside both states.
struct RansOp {
  uint32_t start, freq, bits;
};

struct FreqModel {
  int n = 0;
  int32_t bonus = 0;
  std::vector<int32_t> c, count;
  int countdown = 0;

  void Reset(int symbols, int32_t rescale_bonus) {
    n = symbols;
    bonus = rescale_bonus;
    c.assign(size_t(n) + 1, 0);
    count.assign(size_t(n), 1);
    countdown = 1024;
    if (n == 300) {
      for (int i = 0; i <= n; ++i) c[size_t(i)] = i <= 264 ? 32732 * i / 264 : i + 32468;
    } else {
      for (int i = 0; i <= n; ++i) c[size_t(i)] = 32768 * i / n;
    }
  }

  void Use(std::vector<RansOp>& ops, uint32_t s) {
    Require(s < uint32_t(n), "symbol out of range");
    ops.push_back({uint32_t(c[s]), uint32_t(c[s + 1] - c[s]), 15});
    count[s] += 31;
    if (--countdown > 0) return;
    countdown = 1024;
    count[s] += bonus;
    int32_t sum = 0;
    for (int i = 0; i < n; ++i) {
      sum += count[size_t(i)];
      c[size_t(i) + 1] = (c[size_t(i) + 1] + sum) / 2;
      count[size_t(i)] = 1;
    }
  }
};

void Raw(std::vector<RansOp>& ops, uint32_t n, uint32_t v) {
  Require(n <= 15 && v < (1u << n), "raw value does not fit");
  ops.push_back({v, 1, n});
}

struct Models {
  FreqModel command[4];
  FreqModel distance[4];
  FreqModel distance_bits;
  uint32_t recent[8];
  std::array<uint8_t, 8> order;  // slot at each order position
  uint32_t last;

  void Reset() {
    for (auto& m : command) m.Reset(300, 725);
    for (auto& m : distance) m.Reset(40, 985);
    distance_bits.Reset(21, 1004);
    std::fill(std::begin(recent), std::end(recent), 1u);
    for (uint8_t i = 0; i < 8; ++i) order[i] = i;
    last = 1;
  }
};

uint32_t BitWidth(uint64_t v) { return v == 0 ? 0 : 64 - uint32_t(__builtin_clzll(v)); }

void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// The header that makes a decoder start with current state a and other
// state b (both in [2^16, 2^32)). k is the position of b's top bit minus 16;
// e packs a (shifted left by k, or only its top half when a << k would not
// fit 32 bits, the bottom half then following as a word) over b's bits 16
// and up; b's low 16 bits are the last word. e goes into the first 32-bit
// word as e << 4 | k when it has at most 28 bits, else its top half does and
// its bottom half follows as a word.
Bytes Header(uint32_t a, uint32_t b) {
  Require(a >= 0x10000 && b >= 0x10000, "states out of range");
  const uint32_t k = BitWidth(b) - 17;
  const uint32_t low = b - (uint32_t(1) << (k + 16));
  const uint32_t b_high = low >> 16;
  uint64_t e;
  bool a_split = uint64_t(a) << k >= (uint64_t(1) << 32);
  e = a_split ? (uint64_t(a >> 16) << k) | b_high : (uint64_t(a) << k) | b_high;
  Bytes out;
  if (e < (uint64_t(1) << 28)) {
    uint32_t d = uint32_t(e << 4) | k;
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(d >> (8 * i)));
  } else {
    uint32_t d = uint32_t((e >> 16) << 4) | k;
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(d >> (8 * i)));
    PutLE16(out, uint32_t(e & 0xFFFF));
  }
  if (a_split) PutLE16(out, a & 0xFFFF);
  PutLE16(out, low & 0xFFFF);
  return out;
}

// Encodes the operations backwards. The i-th state operation belongs to
// state i mod 2; the decoder's final states are the encoder's starting
// states, chosen so that their low 16 bits are the tail.
Bytes EncodeOps(const std::vector<RansOp>& ops, const std::array<uint8_t, 4>& tail) {
  size_t m = 0;
  for (const RansOp& op : ops) m += op.freq != 0;
  uint64_t x[2];
  x[m & 1] = 0x10000u | tail[0] | tail[1] << 8;
  x[(m + 1) & 1] = 0x10000u | tail[2] | tail[3] << 8;
  std::vector<uint16_t> words;
  for (size_t i = ops.size(); i-- > 0;) {
    const RansOp& op = ops[i];
    if (op.freq == 0) {
      words.push_back(uint16_t(op.start));
      continue;
    }
    uint64_t& s = x[--m & 1];
    // Keep the decoder's state within [2^16, 2^32) after its one
    // renormalisation step.
    if (s >= uint64_t(op.freq) << (32 - op.bits)) {
      words.push_back(uint16_t(s));
      s >>= 16;
    }
    s = ((s / op.freq) << op.bits) + s % op.freq + op.start;
  }
  Bytes payload = Header(uint32_t(x[0]), uint32_t(x[1]));
  for (size_t i = words.size(); i-- > 0;) PutLE16(payload, words[i]);
  return payload;
}

constexpr uint32_t kMaxLength = 8223;
constexpr uint32_t kMaxDistance = (64u << 20) - 32;

}  // namespace

struct RansLzWriter::State {
  Models m;
  Bytes out;
};

RansLzWriter::RansLzWriter() : s_(new State) { s_->m.Reset(); }
RansLzWriter::~RansLzWriter() = default;
RansLzWriter::RansLzWriter(RansLzWriter&&) noexcept = default;
RansLzWriter& RansLzWriter::operator=(RansLzWriter&&) noexcept = default;

void RansLzWriter::ResetModels() { s_->m.Reset(); }
void RansLzWriter::Produced(const Bytes& bytes) { s_->out.insert(s_->out.end(), bytes.begin(), bytes.end()); }
const Bytes& RansLzWriter::output() const { return s_->out; }
std::array<uint32_t, 8> RansLzWriter::recent_by_order() const {
  std::array<uint32_t, 8> r;
  for (int i = 0; i < 8; ++i) r[size_t(i)] = s_->m.recent[s_->m.order[size_t(i)]];
  return r;
}

Bytes RansLzWriter::Quantum(const std::vector<RansLzOp>& ops, const std::array<uint8_t, 4>& tail, size_t max_payload) {
  const Models saved = s_->m;
  const size_t saved_size = s_->out.size();
  Models& m = s_->m;
  Bytes& out = s_->out;
  auto byte_back = [&out](uint64_t d) { return d <= out.size() ? out[out.size() - d] : uint8_t(0); };

  std::vector<RansOp> r;
  size_t i = 0;
  if (out.empty()) {
    Require(!ops.empty() && ops[0].kind == RansLzOp::kLiteral, "position 0 starts with a literal");
    Raw(r, 8, ops[0].byte);
    out.push_back(ops[0].byte);
    i = 1;
  }
  for (; i < ops.size(); ++i) {
    const RansLzOp& op = ops[i];
    const size_t pos = out.size();
    if (op.kind == RansLzOp::kLiteral) {
      m.command[pos & 3].Use(r, uint8_t(op.byte - byte_back(m.last)));
      out.push_back(op.byte);
      continue;
    }
    const uint32_t len = op.length;
    Require(len >= 2 && len <= kMaxLength, "length out of range");
    if (len <= 33) {
      m.command[pos & 3].Use(r, 254 + len);
    } else {
      const uint32_t n = BitWidth(len - 32) - 1;
      m.command[pos & 3].Use(r, 287 + n);
      Raw(r, n, len - 32 - (1u << n));
    }
    uint32_t dist;
    if (op.kind == RansLzOp::kRecentMatch) {
      const uint32_t o = op.value;
      Require(o < 8, "order position out of range");
      m.distance[pos & 3].Use(r, o);
      const uint8_t slot = m.order[o];
      std::copy_backward(m.order.begin(), m.order.begin() + o, m.order.begin() + o + 1);
      m.order[0] = slot;
      dist = m.recent[slot];
    } else {
      dist = op.value;
      Require(dist >= 1 && dist <= kMaxDistance, "distance out of range");
      const uint32_t b = BitWidth((dist + 31) >> 5) - 1;
      const uint32_t rest = dist + 31 - (32u << b);  // 32 u + symbol - 8
      const uint32_t u = rest >> 5;
      m.distance[pos & 3].Use(r, 8 + (rest & 31));
      m.distance_bits.Use(r, b);
      if (b < 16) {
        Raw(r, b, u);
      } else {
        Raw(r, b - 16, u >> 16);
        r.push_back({u & 0xFFFF, 0, 0});
      }
      m.recent[m.order[7]] = m.recent[m.order[6]];
      m.recent[m.order[6]] = dist;
    }
    for (uint32_t j = 0; j < len; ++j) out.push_back(byte_back(dist));
    m.last = dist;
  }
  out.insert(out.end(), tail.begin(), tail.end());

  Bytes payload = EncodeOps(r, tail);
  if (payload.size() >= max_payload) {
    s_->m = saved;
    out.resize(saved_size);
    return {};
  }
  return payload;
}

std::vector<RansLzOp> RandomRansLzOps(size_t pos, size_t n, uint32_t seed) {
  RandomOpSource r(seed);
  auto literal = [&r] { return RansLzOp::Literal(r.TextByte()); };

  std::vector<RansLzOp> ops;
  const size_t end = pos + n;
  if (pos == 0 && n > 0) {
    ops.push_back(literal());
    ++pos;
  }
  while (pos < end) {
    const size_t room = end - pos;
    const uint32_t pick = r.Next() % 16;
    if (pick < 6 || room < 2) {
      ops.push_back(literal());
      ++pos;
      continue;
    }
    const uint32_t len = uint32_t(pick < 13   ? r.Uniform(2, std::min<size_t>(33, room))
                                  : pick < 15 ? r.Spread(34, std::max<size_t>(34, std::min<size_t>(300, room)))
                                              : r.Spread(2, std::min<size_t>(kMaxLength, room)));
    if (len > room) continue;
    if (r.Next() % 2)
      ops.push_back(RansLzOp::Recent(uint32_t(r.Next() % 8), len));
    else
      ops.push_back(RansLzOp::New(uint32_t(r.Spread(1, std::min<size_t>(pos, kMaxDistance))), len));
    pos += len;
  }
  return ops;
}

Bytes RansLzStream(const Bytes& data) {
  RansLzWriter w;
  GreedyMatcher finder(data);
  StreamBuilder sb;
  for (size_t pos = 0; pos < data.size(); pos += 0x4000) {
    const size_t n = std::min<size_t>(0x4000, data.size() - pos);
    if (pos % 0x40000 == 0) sb.Block(kRansLz, false, pos == 0);
    const Bytes quantum(data.begin() + pos, data.begin() + pos + n);
    Bytes payload;
    if (n >= (pos == 0 ? 5u : 4u)) {
      // Greedy parse: the best recent distance unless a new one is clearly
      // longer, else a literal.
      std::array<uint32_t, 8> recent = w.recent_by_order();
      std::vector<RansLzOp> ops;
      size_t i = pos;
      const size_t end = pos + n - 4;
      if (i == 0) ops.push_back(RansLzOp::Literal(data[i++]));
      while (i < end) {
        finder.InsertUpTo(i);
        const size_t room = std::min<size_t>(end - i, kMaxLength);
        size_t rep_len = 0;
        uint32_t rep_o = 0;
        for (uint32_t o = 0; o < 8; ++o) {
          size_t l = finder.MatchLength(i, recent[o], room);
          if (l > rep_len) rep_len = l, rep_o = o;
        }
        GreedyMatcher::Match best = finder.Longest(i, room);
        RansLzOp op;
        if (rep_len >= 2 && rep_len + 2 >= best.length) {
          op = RansLzOp::Recent(rep_o, uint32_t(rep_len));
          std::rotate(recent.begin(), recent.begin() + rep_o, recent.begin() + rep_o + 1);
        } else if (best.length >= 3 && best.distance <= kMaxDistance) {
          op = RansLzOp::New(uint32_t(best.distance), uint32_t(best.length));
          recent[7] = recent[6];
          recent[6] = uint32_t(best.distance);
        } else {
          op = RansLzOp::Literal(data[i]);
        }
        ops.push_back(op);
        i += op.OutputLength();
      }
      std::array<uint8_t, 4> tail;
      std::copy(data.begin() + pos + n - 4, data.begin() + pos + n, tail.begin());
      payload = w.Quantum(ops, tail, n);
    }
    if (payload.empty()) {
      sb.ShortStored(quantum);
      w.Produced(quantum);
    } else {
      sb.ShortQuantum(payload);
    }
  }
  return sb.bytes();
}

}  // namespace tess_test
