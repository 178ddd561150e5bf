/*
 * Deterministic sample generators built on one xorshift generator per call, seeded from the kind
 * and the seed. Each shape appends whole units (words, lines, instructions, runs or records) until
 * it reaches at least n bytes, and MakeSample then trims the result to exactly n. The mixed kind
 * calls MakeSample again for its pieces, with kinds and seeds drawn from the same generator, so
 * its bytes also depend only on the seed.
 */
#include "support/sample_data.h"

#include <algorithm>
#include <cstring>

namespace tess_test {

namespace {

// A 32-bit seed changes only the low half of the fixed constant, so the state is never zero, a
// state xorshift could not leave; Next returns bits 11 to 42 of the new state.
struct Rng {
  uint64_t s;
  explicit Rng(uint32_t seed) : s(0x9E3779B97F4A7C15ull ^ seed) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 11);
  }
  // n must be nonzero, because the modulo by 0 would divide by zero.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

const char* const kWords[] = {
    "the",    "of",     "and",     "a",       "to",     "in",      "is",      "you",   "that",  "it",
    "he",     "was",    "for",     "on",      "are",    "as",      "with",    "his",   "they",  "at",
    "be",     "this",   "have",    "from",    "or",     "one",     "had",     "by",    "word",  "but",
    "not",    "what",   "all",     "were",    "we",     "when",    "your",    "can",   "said",  "there",
    "use",    "an",     "each",    "which",   "she",    "do",      "how",     "their", "if",    "will",
    "up",     "other",  "about",   "out",     "many",   "then",    "them",    "these", "so",    "some",
    "her",    "would",  "make",    "like",    "him",    "into",    "time",    "has",   "look",  "two",
    "more",   "write",  "bundle",  "texture", "shadow", "monster", "passive", "skill", "quest", "ancient",
    "temple", "forest", "crystal", "armour",  "weapon", "gem",     "flask",   "map",   "atlas", "ritual"};

const char* const kSourceLines[] = {
    "  for (size_t i = 0; i < count; ++i) {\n",
    "    if (table[i].offset > limit) return -1;\n",
    "  }\n",
    "  const uint32_t value = LoadLE32(ip);\n",
    "  ip += 4;\n",
    "static int DecodeRecord(const uint8_t* src, const uint8_t* src_end, Record* out) {\n",
    "  // Every size is checked before it is used.\n",
    "  out->size = value & 0xFFFFFF;\n",
    "  return int(ip - src);\n",
    "}\n",
    "\n",
    "#include <stdint.h>\n",
    "  std::vector<uint8_t> buffer(n + 64);\n",
    "  while (op < op_end) *op++ = *ip++;\n",
};

// A period (8 draws in 100) sets capital, and the next word's first letter is uppercased by
// subtracting 32, which holds because every word here starts with a lowercase ASCII letter.
// since_newline counts each word plus one separator and starts a new line once the count passes
// 70.
void Text(Bytes& out, size_t n, Rng& rng) {
  size_t since_newline = 0;
  bool capital = true;
  while (out.size() < n) {
    std::string w = kWords[rng.Below(sizeof(kWords) / sizeof(kWords[0]))];
    if (capital) w[0] = char(w[0] - 32);
    capital = false;
    out.insert(out.end(), w.begin(), w.end());
    since_newline += w.size() + 1;
    uint32_t p = rng.Below(100);
    if (p < 8) {
      out.push_back('.');
      capital = true;
    } else if (p < 14) {
      out.push_back(',');
    }
    if (since_newline > 70) {
      out.push_back('\n');
      since_newline = 0;
    } else {
      out.push_back(' ');
    }
  }
}

// Whole lines come from the table, and about one line in four is followed by a declaration with a
// random name and value, so the output is not only repeats of the fourteen lines.
void Source(Bytes& out, size_t n, Rng& rng) {
  while (out.size() < n) {
    const char* line = kSourceLines[rng.Below(sizeof(kSourceLines) / sizeof(kSourceLines[0]))];
    out.insert(out.end(), line, line + std::strlen(line));
    if (rng.Below(4) == 0) {
      // One draw per statement: the order of operands is unspecified in C++,
      // and the samples must be the same bytes whatever the compiler.
      const uint32_t value = rng.Below(100000);
      const uint32_t name = rng.Below(5000);
      std::string id = "  int v" + std::to_string(name) + " = " + std::to_string(value) + ";\n";
      out.insert(out.end(), id.begin(), id.end());
    }
  }
}

// Instruction-like byte patterns: common opcodes, small immediates, 32-bit
// displacements that repeat, and zero padding.
void Binary(Bytes& out, size_t n, Rng& rng) {
  static const uint8_t kOps[][4] = {{0x48, 0x89, 0xC7, 0},    {0x48, 0x8B, 0x45, 0},   {0xE8, 0, 0, 0},
                                    {0x0F, 0x1F, 0x40, 0},    {0x83, 0xC0, 0x01, 0},   {0xC3, 0, 0, 0},
                                    {0x55, 0x48, 0x89, 0xE5}, {0x41, 0x57, 0x41, 0x56}};
  uint32_t disp[16];
  // Sixteen displacements are fixed for the whole sample and kept to 20 bits, so the same
  // four-byte values recur and their top byte is always zero.
  for (auto& d : disp) d = rng.Next() & 0xFFFFF;
  while (out.size() < n) {
    uint32_t k = rng.Below(8);
    // Table rows are padded with zero bytes, so the length is the position of the last nonzero
    // byte among the four; a row whose only nonzero byte is the first has length 1.
    size_t len = kOps[k][3] ? 4 : (kOps[k][2] ? 3 : (kOps[k][1] ? 2 : 1));
    out.insert(out.end(), kOps[k], kOps[k] + len);
    // Row 2 always takes a displacement; every other row takes one about a third of the time.
    if (k == 2 || rng.Below(3) == 0) {
      uint32_t d = disp[rng.Below(16)];
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(d >> (8 * i)));
    }
    // About one unit in 40 is followed by 8 to 31 zero bytes.
    if (rng.Below(40) == 0) out.insert(out.end(), 8 + rng.Below(24), 0);
  }
}

void Runs(Bytes& out, size_t n, Rng& rng) {
  while (out.size() < n) {
    // Each run repeats one of four byte values: 0, 60, 120 or 180. About one run in eight is 1 to
    // 5000 bytes long, and the rest are 1 to 40.
    uint8_t b = uint8_t(rng.Below(4) * 60);
    size_t len = 1 + rng.Below(rng.Below(8) == 0 ? 5000 : 40);
    out.insert(out.end(), len, b);
  }
}

// 20-byte records: a 64-bit hash, a 32-bit bundle index growing slowly,
// and offsets and sizes of files packed back to back.
void IndexRecords(Bytes& out, size_t n, Rng& rng) {
  // Roughly one record in 50 starts a new bundle at offset 0; otherwise each offset is the
  // previous offset plus the previous size. A size is 200 plus a draw below 30000, or about one
  // time in ten a draw below 2000000.
  uint32_t bundle = 0, offset = 0;
  while (out.size() < n) {
    // The two draws sit in separate statements so that their order is fixed, for the reason given
    // in Source.
    const uint64_t high = rng.Next();
    const uint64_t hash = (high << 32) | rng.Next();
    if (rng.Below(50) == 0) {
      ++bundle;
      offset = 0;
    }
    uint32_t size = 200 + rng.Below(rng.Below(10) == 0 ? 2000000 : 30000);
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(hash >> (8 * i)));
    for (uint32_t v : {bundle, offset, size})
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    offset += size;
  }
}

}  // namespace

std::string SampleName(SampleKind kind) {
  switch (kind) {
    case SampleKind::kText: return "text";
    case SampleKind::kSource: return "source";
    case SampleKind::kBinary: return "binary";
    case SampleKind::kRandom: return "random";
    case SampleKind::kRuns: return "runs";
    case SampleKind::kIndexRecords: return "index";
    case SampleKind::kMixed: return "mixed";
  }
  return "?";
}

Bytes MakeSample(SampleKind kind, size_t n, uint32_t seed) {
  // The kind is added after the seed is multiplied with 32-bit wraparound, so one seed gives a
  // different stream for each kind.
  Rng rng(seed * 2654435761u + uint32_t(kind));
  Bytes out;
  out.reserve(n + 64);
  switch (kind) {
    case SampleKind::kText: Text(out, n, rng); break;
    case SampleKind::kSource: Source(out, n, rng); break;
    case SampleKind::kBinary: Binary(out, n, rng); break;
    case SampleKind::kRandom:
      while (out.size() < n) out.push_back(uint8_t(rng.Next()));
      break;
    case SampleKind::kRuns: Runs(out, n, rng); break;
    case SampleKind::kIndexRecords: IndexRecords(out, n, rng); break;
    case SampleKind::kMixed:
      // Stretches of every other kind, so that statistics change on the way.
      while (out.size() < n) {
        // Below(6) picks only from the first six kinds, which leaves out kMixed, so this recursion
        // is one level deep.
        SampleKind part = kAllSampleKinds[rng.Below(6)];
        const uint32_t part_seed = rng.Next();
        const size_t part_size = 1000 + rng.Below(30000);
        // Each piece is a sample of 1000 to 30999 bytes with its own seed; the last piece is cut
        // by the resize below.
        Bytes piece = MakeSample(part, part_size, part_seed);
        out.insert(out.end(), piece.begin(), piece.end());
      }
      break;
  }
  // Every generator stops only after it has at least n bytes, so this only trims the overshoot.
  out.resize(n);
  return out;
}

}  // namespace tess_test
