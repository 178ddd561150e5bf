// tessary-bench: our codecs against zstd, lz4, zlib, libdeflate and xz on the
// benchmark corpus, one thread, one run.
//
//   tessary-bench [--budget SECONDS] [--reps N] [--wall] [--only WORD]... FILE...
//
// Every file is cut into independent 256 KiB chunks (as bundles are) and
// every engine compresses and decompresses each chunk on its own. A
// measurement is one pass over all chunks of a file; it is repeated until
// --reps passes or --budget seconds have been spent (at least two passes
// unless one pass alone takes longer than the budget) and the fastest pass
// counts, so that a busy machine does not decide. Every decompressed file is
// compared with the original byte for byte.
//
// Our codec rows are every codec id and level whose encoder actually writes
// LZ slices: a probe compresses the first chunk of every file at each level
// and keeps the levels where at least one slice is an LZ slice. The others
// (an encoder that gives up writes stored or entropy-only slices) are listed
// below the tables, not measured. Kestrel's optimal levels (5 to 9) are
// always measured: their goals need them.
//
// Output is Markdown: one table per file, one for the whole corpus, then the
// goal of the tool's own codec (Kestrel level 4) against zstd level 1 and 9,
// Falcon level 4's against zstd 1, 3 and 9, the optimal Kestrel levels'
// against zstd 9 and 12 and Kestrel level 4, and Condor level 8's against xz
// 6 and level 4's against zstd 1 and 9.
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines.h"
#include "tessary/codec.h"

// The test-side NibbleLZ and RansLZ writers, when the test support library
// is built: our only source of streams for those two decoders.
#if __has_include("support/nibblelz_writer.h") && __has_include("support/ranslz_writer.h") && \
                                                                defined(TESSARY_BENCH_TEST_WRITERS)
#include "support/nibblelz_writer.h"
#include "support/ranslz_writer.h"
#define TESSARY_BENCH_ADAPTIVE 1
#endif
// The test-side Falcon and Condor writers: streams for those two decoders
// until their encoders write LZ slices.
#if defined(TESSARY_BENCH_SLICE_WRITERS) && defined(TESSARY_BENCH_ADAPTIVE)
#include "support/condor_writer.h"
#include "support/falcon_writer.h"
#define TESSARY_BENCH_FALCON_CONDOR 1
#endif

namespace tess_bench {
namespace {

constexpr size_t kChunk = 0x40000;

// The clock of every measurement: the thread's CPU time by default, so that
// time spent descheduled on a shared machine is not counted (cache and
// memory-bandwidth contention still are); wall-clock time with --wall.
clockid_t g_clock = CLOCK_THREAD_CPUTIME_ID;

double Now() {
  timespec ts;
  clock_gettime(g_clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      size_t colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown CPU";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- counting LZ slices in one of our streams -------------------------------

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Encoded length (header included) of the byte array at p, or -1.
int64_t ByteArrayLength(const uint8_t* p, const uint8_t* end) {
  if (end - p < 2) return -1;
  bool short_form = p[0] & 0x80;
  int type = (p[0] >> 4) & 7;
  int64_t header, payload;
  if (type == 0) {
    header = short_form ? 2 : 3;
    if (end - p < header) return -1;
    payload = short_form ? Be(p, 2) & 0xFFF : Be(p, 3) & 0x3FFFF;
  } else {
    header = short_form ? 3 : 5;
    if (end - p < header) return -1;
    payload = short_form ? Be(p, 3) & 0x3FF : int64_t(Be(p + 2, 3) & 0x3FFFF);
  }
  return header + payload > end - p ? -1 : header + payload;
}

// Walks the blocks, quanta and slices of a Falcon-family stream that decodes
// to n bytes and counts its compressed (LZ) slices; -1 if it cannot be walked.
int CountLzSlices(const uint8_t* src, size_t len, size_t n) {
  const uint8_t* p = src;
  const uint8_t* end = src + len;
  int lz = 0;
  for (size_t pos = 0; pos < n;) {
    size_t block = std::min(kChunk, n - pos);
    if (end - p < 2) return -1;
    bool uncompressed = p[0] & 0x40;
    p += 2;
    if (uncompressed) {
      p += block;
      pos += block;
      continue;
    }
    if (end - p < 3) return -1;
    uint32_t v = Be(p, 3);
    if ((v & 0x3FFFF) == 0x3FFFF) {  // fill quantum
      p += 4;
      pos += block;
      continue;
    }
    size_t compressed_size = (v & 0x3FFFF) + 1;
    p += 3;
    if (size_t(end - p) < compressed_size) return -1;
    const uint8_t* q = p;
    const uint8_t* q_end = p + compressed_size;
    p = q_end;
    if (compressed_size == block) {  // stored quantum
      pos += block;
      continue;
    }
    for (size_t done = 0; done < block;) {
      size_t slice = std::min<size_t>(0x20000, block - done);
      if (q_end - q < 4) return -1;
      if (q[0] & 0x80) {
        uint32_t s = Be(q, 3);
        size_t slice_size = s & 0x7FFFF;
        if (slice_size < slice) ++lz;
        q += 3 + slice_size;
      } else {
        int64_t array = ByteArrayLength(q, q_end);
        if (array < 0) return -1;
        q += array;
      }
      done += slice;
    }
    pos += block;
  }
  return lz;
}

// --- measuring ----------------------------------------------------------------

struct Options {
  double budget = 0.5;
  int reps = 10;
  std::vector<std::string> only;
  std::vector<int> levels = {-3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<int> codecs = {9, 11, 8, 13};
};

struct Result {
  bool ok = false;          // compressed every chunk
  bool round_trip = false;  // decompressed every chunk to the original bytes
  std::string failure;
  uint64_t in_bytes = 0;
  uint64_t out_bytes = 0;
  double comp_seconds = 0;    // best pass
  double decomp_seconds = 0;  // best pass
};

// Repeats pass() within the budget and returns the fastest time, or a
// negative value when a pass fails.
template <typename Pass>
double BestOf(const Options& opt, Pass pass) {
  double best = 1e300, spent = 0;
  for (int rep = 0; rep < opt.reps; ++rep) {
    double t0 = Now();
    if (!pass(rep)) return -1;
    double t = Now() - t0;
    best = std::min(best, t);
    spent += t;
    if (rep == 0 && t > opt.budget) break;  // a slow engine: one pass
    if (rep >= 1 && spent >= opt.budget) break;
  }
  return best;
}

Result Measure(const Engine& engine, const std::vector<uint8_t>& data, const Options& opt) {
  Result r;
  r.in_bytes = data.size();
  size_t chunks = (data.size() + kChunk - 1) / kChunk;
  std::vector<size_t> capacity(chunks), offset(chunks + 1), size(chunks);
  for (size_t i = 0; i < chunks; ++i) {
    capacity[i] = engine.bound(std::min(kChunk, data.size() - i * kChunk));
    offset[i + 1] = offset[i] + capacity[i];
  }
  std::vector<uint8_t> packed(offset[chunks] + 64);
  std::vector<uint8_t> unpacked(data.size() + 64);

  r.comp_seconds = BestOf(opt, [&](int) {
    for (size_t i = 0; i < chunks; ++i) {
      size_t n = std::min(kChunk, data.size() - i * kChunk);
      int64_t written = engine.compress(data.data() + i * kChunk, n, packed.data() + offset[i], capacity[i]);
      if (written < 0 || size_t(written) > capacity[i]) {
        r.failure = "compression failed at chunk " + std::to_string(i) + " (" + std::to_string(written) + ")";
        return false;
      }
      size[i] = size_t(written);
    }
    return true;
  });
  if (r.comp_seconds < 0) return r;
  r.ok = true;
  for (size_t s : size) r.out_bytes += s;

  r.decomp_seconds = BestOf(opt, [&](int rep) {
    for (size_t i = 0; i < chunks; ++i) {
      size_t n = std::min(kChunk, data.size() - i * kChunk);
      if (!engine.decompress(packed.data() + offset[i], size[i], unpacked.data() + i * kChunk, n)) {
        r.failure = "decompression failed at chunk " + std::to_string(i);
        return false;
      }
    }
    if (rep == 0 && std::memcmp(unpacked.data(), data.data(), data.size()) != 0) {
      size_t at = std::mismatch(data.begin(), data.end(), unpacked.begin()).first - data.begin();
      r.failure = "round trip differs at byte " + std::to_string(at);
      return false;
    }
    return true;
  });
  r.round_trip = r.decomp_seconds >= 0;
  return r;
}

// --- tables -------------------------------------------------------------------

struct Row {
  const Engine* engine;
  Result result;
};

double Ratio(const Result& r) { return r.out_bytes ? double(r.in_bytes) / double(r.out_bytes) : 0; }
double CompMBs(const Result& r) { return r.ok ? double(r.in_bytes) / r.comp_seconds / 1e6 : 0; }
double DecompMBs(const Result& r) { return r.round_trip ? double(r.in_bytes) / r.decomp_seconds / 1e6 : 0; }

std::string Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string Times(double v) { return v > 0 ? Fixed(v, 2) : "-"; }

const Row* FindRow(const std::vector<Row>& rows, const std::string& label) {
  for (const Row& row : rows) {
    if (row.engine->Label() == label) return &row;
  }
  return nullptr;
}

void PrintTable(const std::string& title, uint64_t bytes, const std::vector<Row>& rows) {
  std::printf("\n### %s (%s bytes)\n\n", title.c_str(), std::to_string(bytes).c_str());
  std::printf(
      "| codec | ratio | comp MB/s | dec MB/s | ratio ÷ zstd 1 | comp ÷ zstd 1 | dec ÷ zstd 1 "
      "| ratio ÷ lz4 | comp ÷ lz4 | dec ÷ lz4 |\n");
  std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  const Row* z1 = FindRow(rows, "zstd 1");
  const Row* lz4 = FindRow(rows, "lz4");
  for (const Row& row : rows) {
    const Result& r = row.result;
    std::string name = row.engine->ours ? "**" + row.engine->Label() + "**" : row.engine->Label();
    if (row.engine->ours && !row.engine->decoder_only) name += " (" + std::to_string(row.engine->codec) + ")";
    if (!r.ok) {
      std::printf("| %s | FAIL | | | | | | | | |\n", name.c_str());
      continue;
    }
    std::string dec = r.round_trip ? Fixed(DecompMBs(r), 0) : "FAIL";
    std::string rel;
    bool memcpy_row = row.engine->name == "memcpy";
    for (const Row* base : {z1, lz4}) {
      if (!base || memcpy_row || !base->result.ok) {
        rel += " | | |";
        continue;
      }
      rel += " | " + Times(Ratio(r) / Ratio(base->result));
      rel += " | " + (row.engine->decoder_only ? std::string("-") : Times(CompMBs(r) / CompMBs(base->result)));
      rel += " | " + (r.round_trip && base->result.round_trip ? Times(DecompMBs(r) / DecompMBs(base->result)) : "-");
    }
    std::string comp = row.engine->decoder_only ? "-" : Fixed(CompMBs(r), CompMBs(r) < 10 ? 1 : 0);
    std::printf("| %s | %s | %s | %s%s |\n", name.c_str(), Fixed(Ratio(r), 3).c_str(), comp.c_str(), dec.c_str(),
                rel.c_str());
  }
}

void PrintGoal(const std::vector<Row>& total) {
  const Row* k4 = FindRow(total, "Kestrel 4");
  const Row* z1 = FindRow(total, "zstd 1");
  const Row* z9 = FindRow(total, "zstd 9");
  const Row* lz4 = FindRow(total, "lz4");
  std::printf("\n### Goal of the tool's codec (Kestrel level 4, whole corpus)\n\n");
  if (!k4 || !k4->result.ok || !z1 || !z9) {
    std::printf("Kestrel level 4 was not measured.\n");
    return;
  }
  const Result& k = k4->result;
  auto verdict = [](bool met) { return met ? "met" : "**missed**"; };
  std::printf("| goal | Kestrel 4 | reference | verdict |\n|---|--:|--:|---|\n");
  std::printf("| ratio ≥ zstd 1 | %.3f | %.3f | %s |\n", Ratio(k), Ratio(z1->result),
              verdict(Ratio(k) >= Ratio(z1->result)));
  if (k.round_trip) {
    std::printf("| decompression ≥ 2 × zstd 1 | %.0f MB/s | %.0f MB/s | %s |\n", DecompMBs(k),
                2 * DecompMBs(z1->result), verdict(DecompMBs(k) >= 2 * DecompMBs(z1->result)));
    if (lz4) {
      std::printf("| decompression within reach of lz4 | %.0f MB/s | %.0f MB/s | %.0f%% of lz4 |\n", DecompMBs(k),
                  DecompMBs(lz4->result), 100 * DecompMBs(k) / DecompMBs(lz4->result));
    }
  } else {
    std::printf("| decompression ≥ 2 × zstd 1 | no round trip | %.0f MB/s | not measurable |\n",
                2 * DecompMBs(z1->result));
  }
  std::printf("| compression ≥ zstd 9 | %.1f MB/s | %.1f MB/s | %s |\n", CompMBs(k), CompMBs(z9->result),
              verdict(CompMBs(k) >= CompMBs(z9->result)));
}

// Falcon level 4 against its goals: ratio at least zstd 3's, decompression
// at least 1.3 x zstd 1's, compression at least zstd 9's speed. Printed when
// Falcon 4 and the three references were measured.
void PrintFalconGoal(const std::vector<Row>& total) {
  const Row* f4 = FindRow(total, "Falcon 4");
  const Row* z1 = FindRow(total, "zstd 1");
  const Row* z3 = FindRow(total, "zstd 3");
  const Row* z9 = FindRow(total, "zstd 9");
  if (!f4 || !f4->result.ok || !z1 || !z3 || !z9) return;
  const Result& f = f4->result;
  auto verdict = [](bool met) { return met ? "met" : "**missed**"; };
  std::printf("\n### Goal of Falcon level 4 (whole corpus)\n\n");
  std::printf("| goal | Falcon 4 | reference | verdict |\n|---|--:|--:|---|\n");
  std::printf("| ratio ≥ zstd 3 | %.3f | %.3f | %s |\n", Ratio(f), Ratio(z3->result),
              verdict(Ratio(f) >= Ratio(z3->result)));
  if (f.round_trip) {
    std::printf("| decompression ≥ 1.3 × zstd 1 | %.0f MB/s | %.0f MB/s | %s |\n", DecompMBs(f),
                1.3 * DecompMBs(z1->result), verdict(DecompMBs(f) >= 1.3 * DecompMBs(z1->result)));
  } else {
    std::printf("| decompression ≥ 1.3 × zstd 1 | no round trip | %.0f MB/s | not measurable |\n",
                1.3 * DecompMBs(z1->result));
  }
  std::printf("| compression ≥ zstd 9 | %.1f MB/s | %.1f MB/s | %s |\n", CompMBs(f), CompMBs(z9->result),
              verdict(CompMBs(f) >= CompMBs(z9->result)));
}

// The decoding goal of Falcon level 8: at least 1.3 x zstd 1's
// decompression speed. Printed when both rows were measured.
void PrintFalcon8DecodeGoal(const std::vector<Row>& total) {
  struct Goal {
    const char* row;
    const char* reference;
    double times;
  };
  const Goal goals[] = {{"Falcon 8", "zstd 1", 1.3}};
  bool header = false;
  for (const Goal& g : goals) {
    const Row* row = FindRow(total, g.row);
    const Row* ref = FindRow(total, g.reference);
    if (!row || !ref || !row->result.ok || !ref->result.ok || !row->result.round_trip || !ref->result.round_trip) {
      continue;
    }
    if (!header) {
      std::printf("\n### Decoding goal of Falcon 8 (whole corpus)\n\n");
      std::printf("| goal | decoder MB/s | reference MB/s | verdict |\n|---|--:|--:|---|\n");
      header = true;
    }
    const double need = g.times * DecompMBs(ref->result);
    std::printf("| %s decompression ≥ %.1f × %s | %.0f | %.0f | %s |\n", g.row, g.times, g.reference,
                DecompMBs(row->result), need, DecompMBs(row->result) >= need ? "met" : "**missed**");
  }
}

// Condor against its goals: level 8 compresses at least as well as xz 6
// and decompresses at least 5 times as fast; level 4 compresses at least as
// well as zstd 9 and decompresses at least as fast as zstd 1. Each line is
// printed when its rows were measured.
void PrintCondorGoal(const std::vector<Row>& total) {
  const Row* c8 = FindRow(total, "Condor 8");
  const Row* c4 = FindRow(total, "Condor 4");
  const Row* xz = FindRow(total, "xz 6");
  const Row* z1 = FindRow(total, "zstd 1");
  const Row* z9 = FindRow(total, "zstd 9");
  auto usable = [](const Row* r) { return r && r->result.ok && r->result.round_trip; };
  if (!(usable(c8) && usable(xz)) && !(usable(c4) && (usable(z9) || usable(z1)))) return;
  auto verdict = [](bool met) { return met ? "met" : "**missed**"; };
  std::printf("\n### Goal of Condor (whole corpus)\n\n");
  std::printf("| goal | Condor | reference | verdict |\n|---|--:|--:|---|\n");
  if (usable(c8) && usable(xz)) {
    std::printf("| level 8 ratio ≥ xz 6 | %.3f | %.3f | %s |\n", Ratio(c8->result), Ratio(xz->result),
                verdict(Ratio(c8->result) >= Ratio(xz->result)));
    std::printf("| level 8 decompression ≥ 5 × xz 6 | %.0f MB/s | %.0f MB/s | %s |\n", DecompMBs(c8->result),
                5 * DecompMBs(xz->result), verdict(DecompMBs(c8->result) >= 5 * DecompMBs(xz->result)));
  }
  if (usable(c4) && usable(z9)) {
    std::printf("| level 4 ratio ≥ zstd 9 | %.3f | %.3f | %s |\n", Ratio(c4->result), Ratio(z9->result),
                verdict(Ratio(c4->result) >= Ratio(z9->result)));
  }
  if (usable(c4) && usable(z1)) {
    std::printf("| level 4 decompression ≥ zstd 1 | %.0f MB/s | %.0f MB/s | %s |\n", DecompMBs(c4->result),
                DecompMBs(z1->result), verdict(DecompMBs(c4->result) >= DecompMBs(z1->result)));
  }
}

// The adaptive decoders against xz level 6 on the same sample: NibbleLZ at
// least 4 and RansLZ at least 6 times its decompression speed. Printed when
// xz 6 was measured (it runs unless --only leaves it out).
void PrintAdaptiveGoal(const std::vector<Row>& rows) {
  const Row* xz = FindRow(rows, "xz 6");
  if (!xz || !xz->result.ok || !xz->result.round_trip) return;
  std::printf("\n### Goal of the adaptive decoders (sample)\n\n");
  std::printf("| goal | decoder MB/s | xz 6 MB/s | ratio | verdict |\n|---|--:|--:|--:|---|\n");
  const std::pair<const char*, double> goals[] = {{"NibbleLZ decoder", 4.0}, {"RansLZ decoder", 6.0}};
  for (const auto& [label, times] : goals) {
    const Row* row = FindRow(rows, label);
    if (!row || !row->result.ok || !row->result.round_trip) continue;
    const double ratio = DecompMBs(row->result) / DecompMBs(xz->result);
    std::printf("| %s decompression >= %.0fx xz 6 | %s | %s | %s | %s |\n", label, times,
                Fixed(DecompMBs(row->result), 0).c_str(), Fixed(DecompMBs(xz->result), 0).c_str(), Times(ratio).c_str(),
                ratio >= times ? "met" : "not met");
  }
}

// Kestrel's optimal levels against their goals: level 8 compresses at least
// as well as zstd 9 (stretch: zstd 12), its streams decode at least as fast
// as level 4's, level 5 compresses at 5 MB/s or more and level 9 at 1 MB/s
// or more.
void PrintOptimalGoal(const std::vector<Row>& total) {
  const Row* k4 = FindRow(total, "Kestrel 4");
  const Row* k5 = FindRow(total, "Kestrel 5");
  const Row* k8 = FindRow(total, "Kestrel 8");
  const Row* k9 = FindRow(total, "Kestrel 9");
  const Row* z9 = FindRow(total, "zstd 9");
  const Row* z12 = FindRow(total, "zstd 12");
  std::printf("\n### Goal of Kestrel's optimal levels (whole corpus)\n\n");
  auto verdict = [](bool met) { return met ? "met" : "**missed**"; };
  auto measured = [](const Row* row) { return row && row->result.ok; };
  std::printf("| goal | Kestrel | reference | verdict |\n|---|--:|--:|---|\n");
  if (measured(k8) && measured(z9)) {
    std::printf("| level 8 ratio ≥ zstd 9 | %.3f | %.3f | %s |\n", Ratio(k8->result), Ratio(z9->result),
                verdict(Ratio(k8->result) >= Ratio(z9->result)));
  } else {
    std::printf("| level 8 ratio ≥ zstd 9 | not measured | | |\n");
  }
  if (measured(k8) && measured(z12)) {
    std::printf("| stretch: level 8 ratio ≥ zstd 12 | %.3f | %.3f | %s |\n", Ratio(k8->result), Ratio(z12->result),
                verdict(Ratio(k8->result) >= Ratio(z12->result)));
  }
  if (measured(k8) && measured(k4) && k8->result.round_trip && k4->result.round_trip) {
    std::printf("| level 8 decompression ≥ level 4 | %.0f MB/s | %.0f MB/s | %s |\n", DecompMBs(k8->result),
                DecompMBs(k4->result), verdict(DecompMBs(k8->result) >= DecompMBs(k4->result)));
  } else {
    std::printf("| level 8 decompression ≥ level 4 | not measurable | | |\n");
  }
  if (measured(k5)) {
    std::printf("| level 5 compression ≥ 5 MB/s | %.1f MB/s | 5 MB/s | %s |\n", CompMBs(k5->result),
                verdict(CompMBs(k5->result) >= 5.0));
  } else {
    std::printf("| level 5 compression ≥ 5 MB/s | not measured | | |\n");
  }
  if (measured(k9)) {
    std::printf("| level 9 compression ≥ 1 MB/s | %.2f MB/s | 1 MB/s | %s |\n", CompMBs(k9->result),
                verdict(CompMBs(k9->result) >= 1.0));
  } else {
    std::printf("| level 9 compression ≥ 1 MB/s | not measured | | |\n");
  }
}

bool Selected(const Options& opt, const Engine& e) {
  if (opt.only.empty() || e.name == "memcpy") return true;
  for (const std::string& word : opt.only) {
    if (e.Label().find(word) != std::string::npos) return true;
  }
  // The references of the relative columns always run.
  return e.Label() == "zstd 1" || e.Label() == "lz4";
}

int Main(int argc, char** argv) {
  Options opt;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--budget") {
      opt.budget = std::atof(value().c_str());
    } else if (a == "--reps") {
      opt.reps = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--wall") {
      g_clock = CLOCK_MONOTONIC;
    } else if (a == "--only") {
      opt.only.push_back(value());
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr,
                   "usage: tessary-bench [--budget SECONDS] [--reps N] [--wall] [--only WORD]... FILE...\n"
                   "  --budget  time per measurement before it stops repeating (default 0.5)\n"
                   "  --reps    most passes per measurement (default 10)\n"
                   "  --wall    time with the wall clock instead of the thread's CPU time\n"
                   "  --only    measure only engines whose label contains WORD (zstd 1 and lz4 always run)\n");
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: tessary-bench [--budget SECONDS] [--reps N] [--only WORD]... FILE...\n");
    return 2;
  }

  std::vector<std::vector<uint8_t>> files;
  for (const std::string& p : paths) files.push_back(ReadFile(p));

  // Which of our codec levels write LZ slices.
  std::vector<Engine> engines;
  engines.push_back(MemcpyEngine());
  std::vector<std::string> giving_up;
  for (int codec : opt.codecs) {
    std::vector<int> gave_up;
    for (int level : opt.levels) {
      Engine e = OurEngine(codec, level);
      if (!Selected(opt, e)) continue;
      int lz_slices = 0;
      for (const auto& f : files) {
        size_t n = std::min(kChunk, f.size());
        std::vector<uint8_t> out(e.bound(n));
        int64_t w = e.compress(f.data(), n, out.data(), out.size());
        if (w >= 0) lz_slices += std::max(0, CountLzSlices(out.data(), size_t(w), n));
      }
      if (lz_slices > 0 || (codec == 9 && level >= 5)) {
        engines.push_back(e);
      } else {
        gave_up.push_back(level);
      }
    }
    if (!gave_up.empty()) {
      std::string levels;
      for (int l : gave_up) levels += (levels.empty() ? "" : ", ") + std::to_string(l);
      giving_up.push_back(std::string(OurCodecName(codec)) + " (" + std::to_string(codec) + ") levels " + levels);
    }
  }
  for (Engine& e : PeerEngines(kChunk)) {
    if (Selected(opt, e)) engines.push_back(std::move(e));
  }

  std::printf("## Codec benchmark\n\n");
  std::printf(
      "%s, one thread, %zu KiB independent chunks, best of up to %d passes within %.2f s per measurement, "
      "timed by %s; load average at start %s.\n",
      CpuModel().c_str(), kChunk / 1024, opt.reps, opt.budget,
      g_clock == CLOCK_MONOTONIC ? "the wall clock" : "the thread's CPU time", LoadAverage().c_str());
  std::fflush(stdout);

  std::vector<Row> total;
  for (const Engine& e : engines) total.push_back({&e, Result{}});
  for (Row& t : total) t.result.ok = t.result.round_trip = true;
  // Failure text -> the files it happened on, in order of first appearance.
  std::vector<std::pair<std::string, std::string>> failures;
  auto note_failure = [&failures](const std::string& what, const std::string& file) {
    for (auto& f : failures) {
      if (f.first == what) {
        f.second += ", " + file;
        return;
      }
    }
    failures.push_back({what, file});
  };

  for (size_t f = 0; f < files.size(); ++f) {
    std::vector<Row> rows;
    for (const Engine& e : engines) {
      Row row{&e, Measure(e, files[f], opt)};
      if (!row.result.failure.empty()) {
        note_failure(e.Label() + ": " + row.result.failure, BaseName(paths[f]));
      }
      rows.push_back(row);
    }
    PrintTable(BaseName(paths[f]), files[f].size(), rows);
    std::fflush(stdout);
    for (size_t i = 0; i < rows.size(); ++i) {
      Result& t = total[i].result;
      const Result& r = rows[i].result;
      t.ok = t.ok && r.ok;
      t.round_trip = t.round_trip && r.round_trip;
      t.in_bytes += r.in_bytes;
      t.out_bytes += r.out_bytes;
      t.comp_seconds += r.comp_seconds;
      t.decomp_seconds += r.decomp_seconds;
    }
  }
  uint64_t corpus_bytes = 0;
  for (const auto& f : files) corpus_bytes += f.size();
  PrintTable("Whole corpus", corpus_bytes, total);
  PrintGoal(total);
  PrintFalconGoal(total);
  PrintFalcon8DecodeGoal(total);
  PrintOptimalGoal(total);
  PrintCondorGoal(total);

#ifdef TESSARY_BENCH_ADAPTIVE
  // Decoders without an encoder of ours (NibbleLZ, RansLZ, and Falcon and
  // Condor until their encoders write LZ slices): streams from the test-side
  // writers (a plain greedy parse, slow), so on a sample only: the first 1 MiB
  // of every file, each MiB four independent chunks. zstd 1 and lz4 run on
  // the same sample.
  {
    std::vector<uint8_t> sample;
    for (const auto& f : files) {
      sample.insert(sample.end(), f.begin(), f.begin() + std::min<size_t>(f.size(), 1 << 20));
    }
    using Writer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
    std::vector<std::pair<const char*, Writer>> writers = {{"NibbleLZ", tess_test::NibbleLzStream},
                                                           {"RansLZ", tess_test::RansLzStream}};
#ifdef TESSARY_BENCH_FALCON_CONDOR
    // Raw literals (mode 1), Huffman-coded arrays, one token stream.
    writers.push_back({"Falcon", [](const std::vector<uint8_t>& d) {
                         return tess_test::FalconStreamFromPlan(d, 1, tess_test::HuffmanCoder);
                       }});
    writers.push_back({"Condor", [](const std::vector<uint8_t>& d) {
                         return tess_test::CondorStreamFromPlan(d, 1, false, tess_test::HuffmanCoder);
                       }});
#endif
    std::vector<Engine> decoders;
    for (auto& [name, writer] : writers) {
      // A codec whose encoder writes LZ slices is measured in full above.
      bool has_encoder = std::any_of(engines.begin(), engines.end(),
                                     [name = name](const Engine& e) { return e.ours && e.name == name; });
      if (has_encoder) continue;
      Engine e;
      e.name = name;
      e.level = "decoder";
      e.ours = true;
      e.decoder_only = true;
      e.bound = [](size_t n) { return n + 0x10000; };
      e.compress = [writer](const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
        std::vector<uint8_t> stream = writer(std::vector<uint8_t>(src, src + n));
        if (stream.size() > capacity) return int64_t(-1);
        std::memcpy(dst, stream.data(), stream.size());
        return int64_t(stream.size());
      };
      e.decompress = OurEngine(9, 4).decompress;
      if (Selected(opt, e)) decoders.push_back(std::move(e));
    }
    if (!decoders.empty()) {
      std::vector<Row> rows;
      rows.push_back({&engines[0], Measure(engines[0], sample, opt)});  // memcpy
      for (const Engine& e : decoders) {
        Row row{&e, Measure(e, sample, opt)};
        if (!row.result.failure.empty()) note_failure(e.Label() + ": " + row.result.failure, "sample");
        rows.push_back(row);
      }
      for (const Engine& e : engines) {
        if (e.Label() == "zstd 1" || e.Label() == "lz4" || e.Label() == "xz 6") {
          rows.push_back({&e, Measure(e, sample, opt)});
        }
      }
      // xz 6 is the reference of the adaptive decoders' goal: measured on
      // the sample even when --only leaves it out of the whole corpus.
      const std::vector<Engine> peers = PeerEngines(kChunk);
      if (!FindRow(rows, "xz 6")) {
        for (const Engine& e : peers) {
          if (e.Label() == "xz 6") rows.push_back({&e, Measure(e, sample, opt)});
        }
      }
      PrintTable(
          "Decoders without an encoder of ours: streams from the test-side writers, "
          "sample of the first MiB of every file",
          sample.size(), rows);
      PrintAdaptiveGoal(rows);
    }
  }
#endif

  std::printf("\nLoad average at the end: %s.\n", LoadAverage().c_str());
  if (!giving_up.empty()) {
    std::printf("\nNot measured, their encoder gives up on every slice (stored or entropy-only output):\n\n");
    for (const std::string& g : giving_up) std::printf("- %s\n", g.c_str());
  }
  if (!failures.empty()) {
    std::printf("\nFailures:\n\n");
    for (const auto& f : failures) std::printf("- %s (%s)\n", f.first.c_str(), f.second.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace tess_bench

int main(int argc, char** argv) { return tess_bench::Main(argc, argv); }
