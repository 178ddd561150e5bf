// Writes the seed corpus of every fuzz target, one directory per target
// under the given directory, from the project's own encoder and the
// test-side builders and writers. Deterministic: the same build writes the
// same files, so no seed is ever checked in.
//
//   fuzz_make_seeds <dir>   -> <dir>/decompress, <dir>/byte_array, ...
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/decode/entropy/byte_array.h"
#include "support/array_decode.h"
#include "support/array_writer.h"
#include "support/bundle_builder.h"
#include "support/condor_writer.h"
#include "support/falcon_writer.h"
#include "support/ggpk_builder.h"
#include "support/index_builder.h"
#include "support/kestrel_writer.h"
#include "support/nibblelz_writer.h"
#include "support/ranslz_writer.h"
#include "support/sample_data.h"
#include "support/slice_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

class Corpus {
 public:
  Corpus(const fs::path& root, const std::string& target) : dir_(root / target) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void Add(const std::string& name, const Bytes& bytes) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", (dir_ / name).c_str());
      std::exit(1);
    }
    ++count_;
  }
  size_t count() const { return count_; }

 private:
  fs::path dir_;
  size_t count_ = 0;
};

Bytes Le24(size_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; }

Bytes Compress(int codec, const Bytes& data, int level) {
  Bytes out(data.size() + 0x10000);
  int32_t n = Tess_Compress(codec, data.data(), int32_t(data.size()), out.data(), int32_t(out.size()), level);
  if (n < 0) {
    std::fprintf(stderr, "Tess_Compress(%d, %zu bytes, level %d) failed: %d\n", codec, data.size(), level, n);
    std::exit(1);
  }
  out.resize(size_t(n));
  return out;
}

std::string CodecName(int codec) {
  switch (codec) {
    case 8: return "falcon";
    case 9: return "kestrel";
    case 11: return "kestrelraw";
    default: return "condor";
  }
}

// A stream that decodes to `data`, with the name it is filed under.
struct Stream {
  std::string name;
  Bytes data;
  Bytes stream;
};

// Streams of every codec and form that the encoder and the test-side
// writers produce, on data of every shape.
std::vector<Stream> AllStreams() {
  std::vector<Stream> streams;
  auto add = [&](std::string name, const Bytes& data, Bytes stream) {
    streams.push_back({std::move(name), data, std::move(stream)});
  };

  // The encoder: every codec id at a spread of levels, every sample shape.
  for (SampleKind kind : kAllSampleKinds) {
    Bytes data = MakeSample(kind, 6000, 7);
    for (int codec : {8, 9, 11, 13})
      for (int level : {-3, -1, 1, 2, 3, 4, 5})
        add(CodecName(codec) + "_l" + std::to_string(level) + "_" + SampleName(kind), data,
            Compress(codec, data, level));
    // Condor's other optimal levels; level 9 also codes distances below 8.
    for (int level = 6; level <= 9; ++level)
      add(CodecName(13) + "_l" + std::to_string(level) + "_" + SampleName(kind), data, Compress(13, data, level));
  }
  {
    Bytes big = MakeSample(SampleKind::kMixed, 0x48000, 3);  // two blocks, the second short
    add("kestrel_l4_two_blocks", big, Compress(9, big, 4));
    Bytes runs = MakeSample(SampleKind::kRuns, 0x80010, 5);  // three blocks
    add("kestrel_l4_runs_three_blocks", runs, Compress(9, runs, 4));
    // Falcon: every slice of a block is compressed, and matches reach back
    // across slices and blocks.
    for (int level : {-3, 1, 2, 4})
      add("falcon_l" + std::to_string(level) + "_two_blocks", big, Compress(8, big, level));
    // Condor likewise at every encoding level, with literal layouts and token
    // streams chosen per slice.
    for (int level = 1; level <= 9; ++level)
      add("condor_l" + std::to_string(level) + "_two_blocks", big, Compress(13, big, level));
  }

  // Test-side slice writers, with the arrays stored and entropy-coded.
  const std::vector<std::pair<std::string, ArrayCoder>> coders = {
      {"stored", StoredCoder}, {"huffman", HuffmanCoder}, {"tans", TansCoder}};
  Bytes text = TextLikeData(9000, 2);
  Bytes binary = BinaryLikeData(9000, 3);
  for (const auto& [coder_name, coder] : coders) {
    for (int mode : {0, 1}) {
      std::string m = "_m" + std::to_string(mode) + "_" + coder_name;
      add("kestrel_plan" + m, text, KestrelStreamFromPlan(text, mode, coder));
      add("falcon_plan" + m, binary, FalconStreamFromPlan(binary, mode, coder));
    }
    for (int mode = 0; mode <= 5; ++mode)
      for (bool eight : {false, true})
        add("condor_plan_m" + std::to_string(mode) + (eight ? "_eight_" : "_one_") + coder_name, text,
            CondorStreamFromPlan(text, mode, eight, coder));
  }

  // The adaptive codecs: quanta of 16 KiB, so 40,000 bytes give three.
  for (SampleKind kind : {SampleKind::kText, SampleKind::kBinary, SampleKind::kRuns}) {
    Bytes data = MakeSample(kind, 40000, 9);
    add("nibblelz_" + SampleName(kind), data, NibbleLzStream(data));
    add("ranslz_" + SampleName(kind), data, RansLzStream(data));
  }

  // The forms the driver decodes itself.
  Bytes some = MakeSample(SampleKind::kText, 3000, 4);
  for (uint8_t type : {kNibbleLz, kFalcon, kKestrel, kRansLz, kCondor}) {
    std::string t = "type" + std::to_string(type);
    add("uncompressed_" + t, some, UncompressedStream(some, type));
    add("stored_quanta_" + t, some, StoredQuantaStream(some, type));
  }
  add("fill", Bytes(1, 0x41), StreamBuilder().Block(kKestrel).LongFill(0x41).bytes());
  add("fill_checksum", Bytes(0x40000, 7), StreamBuilder().Block(kFalcon, false, false, true).LongFill(7).bytes());
  {
    Bytes head = MakeSample(SampleKind::kBinary, 0x4000, 6);
    Bytes data = head;
    for (size_t i = 0; i < 0x4000; ++i) data.push_back(head[i]);
    for (size_t i = 0; i < 0x4000; ++i) data.push_back(data[data.size() - 0x3000]);
    add("short_repeats", data,
        StreamBuilder()
            .Block(kNibbleLz, false, true)
            .ShortStored(head)
            .ShortRepeat(0x4000)
            .ShortRepeat(0x3000)
            .bytes());
  }
  {
    Bytes data = MakeSample(SampleKind::kSource, 900, 8);
    add("checksum_quantum", data, StreamBuilder().Block(kRansLz, false, true, true).ShortQuantum(data, 0).bytes());
  }
  return streams;
}

// A seed that does not decode would only test the failure paths.
void RequireArrayDecodes(const std::string& name, const Bytes& array) {
  Bytes out(0x40000);
  uint8_t* op = out.data();
  int32_t size = 0;
  std::vector<uint8_t> scratch(0x6C000);
  if (tess::DecodeByteArray(&op, array.data(), array.data() + array.size(), &size, int32_t(out.size()), true,
                            scratch.data(), scratch.data() + scratch.size()) != int32_t(array.size())) {
    std::fprintf(stderr, "seed array %s does not decode\n", name.c_str());
    std::exit(1);
  }
}

void RequireMultiArrayDecodes(const std::string& name, const Bytes& payload, int m) {
  Bytes out(0x40000);
  std::vector<uint8_t*> data(static_cast<size_t>(m));
  std::vector<int32_t> sizes(static_cast<size_t>(m));
  int32_t total = 0;
  std::vector<uint8_t> scratch(0x6C000);
  if (tess::DecodeMultiArray(payload.data(), payload.data() + payload.size(), out.data(), out.data() + out.size(),
                             data.data(), sizes.data(), m, &total, true, scratch.data(),
                             scratch.data() + scratch.size()) != int32_t(payload.size())) {
    std::fprintf(stderr, "seed multi-array %s does not decode\n", name.c_str());
    std::exit(1);
  }
}

void DecompressSeeds(Corpus& c, const std::vector<Stream>& streams) {
  // Bit 20 of the size: also decode with slack behind the output.
  for (const Stream& s : streams) c.Add(s.name, Concat({Le24(s.data.size() | 0x100000), s.stream}));
}

// Byte arrays of every form, each with the flags and capacity the target
// reads in front of it.
void ByteArraySeeds(Corpus& c) {
  Bytes text = TextLike(3000, 1);
  Bytes small = RandomBytes(700, 2, 9);  // the sparse weight form holds at most 9 symbols
  std::vector<std::pair<std::string, Bytes>> arrays = {
      {"stored_short", StoredArray(text)},
      {"stored_long", StoredArray(text, HeaderForm::kLong)},
      {"stored_empty", StoredArray({})},
  };
  for (int groups : {1, 2})
    for (auto [form, name] : {std::pair{LengthForm::kA, "a"}, {LengthForm::kB, "b"}, {LengthForm::kC, "c"}})
      arrays.push_back(
          {"huffman" + std::to_string(3 * groups) + "_form_" + name,
           CodedArray(groups == 1 ? kArrayHuffman3 : kArrayHuffman6, text.size(), HuffmanPayload(text, form, groups))});
  for (int log2_l : {8, 11})
    for (auto [form, name] : {std::pair{WeightForm::kSparse, "sparse"}, {WeightForm::kRuns, "runs"}})
      arrays.push_back(
          {"tans_l" + std::to_string(log2_l) + "_" + name,
           CodedArray(kArrayTans, small.size(), TansPayload(small, TansWeightsFor(small, log2_l), log2_l, form))});
  {
    Bytes runs = MakeSample(SampleKind::kRuns, 5000, 3);
    Bytes commands = RleCommandStreamFor(runs);
    arrays.push_back({"rle", CodedArray(kArrayRle, runs.size(), Concat({Bytes{0}, commands}))});
    arrays.push_back({"rle_nested", CodedArray(kArrayRle, runs.size(), Concat({StoredArray(commands), Bytes{}}))});
    arrays.push_back({"rle_single_byte", CodedArray(kArrayRle, 300, Bytes{0x5A})});
    RleWriter w;
    w.Short(5, {1, 2, 3}).Medium(100, {4}).SetFill(9).LongLiterals(RandomBytes(128, 4, 256)).LongRun(2);
    // 3 literals and 5 fill bytes, 1 literal and 100, a new fill byte, 128
    // literals, 256 fill bytes.
    arrays.push_back({"rle_commands", CodedArray(kArrayRle, 3 + 5 + 1 + 100 + 128 + 256, w.Payload())});
  }
  {
    Bytes a(text.begin(), text.begin() + 1000), b(text.begin() + 1000, text.end());
    arrays.push_back(
        {"split", CodedArray(kArraySplit, text.size(),
                             SplitPayload({StoredArray(a), CodedArray(kArrayHuffman3, b.size(),
                                                                      HuffmanPayload(b, LengthForm::kB, 1))}))});
    // The one-output multi-array form: its first byte is also k (3 sources).
    MultiArrayPlan plan;
    plan.outputs = {text};
    plan.source_count = 3;
    plan.intervals = {{{1, 500}, {2, 700}, {3, 300}, {1, 1500}}};
    // Coded sources, so that the payload is smaller than its output.
    plan.encode = [](const Bytes& b) {
      return b.size() < 64 ? StoredArray(b)
                           : CodedArray(kArrayHuffman3, b.size(), HuffmanPayload(b, LengthForm::kB, 1));
    };
    arrays.push_back({"split_multi", CodedArray(kArraySplit, text.size(), MultiArrayPayload(plan))});
  }
  for (const auto& [name, array] : arrays) {
    RequireArrayDecodes(name, array);
    // Force-copy into an output of exactly the decoded size; and into the
    // front of scratch without force-copy.
    c.Add(name, Concat({Bytes{0x01}, Le24(0x40000), array}));
    c.Add(name + "_scratch", Concat({Bytes{0x02}, Le24(0x40000), array}));
  }
}

void MultiArraySeeds(Corpus& c) {
  Bytes text = TextLike(4000, 5);
  Bytes bin = RandomBytes(2500, 6, 40);
  const Bytes a(text.begin(), text.begin() + 1500), b(text.begin() + 1500, text.end());
  auto add = [&](const std::string& name, int m, const Bytes& payload) {
    RequireMultiArrayDecodes(name, payload, m);
    c.Add(name, Concat({Bytes{uint8_t((m - 1) | 0x10)}, Le24(0x40000), payload}));
    c.Add(name + "_scratch", Concat({Bytes{uint8_t((m - 1) | 0x20)}, Le24(0), payload}));
  };
  add("plain_two", 2, PlainMultiArray({StoredArray(a), StoredArray(b)}));
  add("plain_three_coded", 3,
      PlainMultiArray({CodedArray(kArrayHuffman3, a.size(), HuffmanPayload(a, LengthForm::kC, 1)), StoredArray(bin),
                       StoredArray({})}));
  for (bool combined : {false, true}) {
    MultiArrayPlan plan;
    plan.outputs = {a, b, bin};
    plan.source_count = 4;
    plan.combined_index = combined;
    plan.intervals = {{{1, 700}, {2, 800}}, {{3, 1000}, {1, 500}, {4, 1000}}, {{2, 2000}, {4, 500}}};
    add(std::string("sources_") + (combined ? "combined" : "separate"), 3, MultiArrayPayload(plan));
  }
}

void BundleSeeds(Corpus& c) {
  for (SampleKind kind : {SampleKind::kText, SampleKind::kIndexRecords, SampleKind::kRandom}) {
    Bytes payload = MakeSample(kind, 5000, 11);
    c.Add("uncompressed_" + SampleName(kind), UncompressedBundle(payload));
    // Written as the tool writes bundles: chunks of the granularity, Kestrel level 4.
    for (uint32_t granularity : {0x40000u, 0x800u}) {
      BundleSpec spec;
      spec.granularity = granularity;
      spec.uncompressed_size = payload.size();
      for (size_t pos = 0; pos < payload.size(); pos += granularity) {
        Bytes chunk(payload.begin() + pos, payload.begin() + std::min(payload.size(), pos + granularity));
        spec.chunks.push_back(Compress(9, chunk, 4));
      }
      c.Add("kestrel_" + SampleName(kind) + "_g" + std::to_string(granularity), BuildBundle(spec));
    }
  }
  {
    BundleSpec spec;  // a fill chunk that promises a whole block
    spec.uncompressed_size = 0x40000;
    spec.chunks.push_back(StreamBuilder().Block(kKestrel).LongFill(3).bytes());
    spec.trailing = {1, 2, 3};
    c.Add("fill_trailing", BuildBundle(spec));
  }
  {
    Bytes data = MakeSample(SampleKind::kBinary, 3000, 12);
    BundleSpec spec;
    spec.uncompressed_size = data.size();
    spec.chunks.push_back(NibbleLzStream(data));
    c.Add("nibblelz", BuildBundle(spec));
    spec.chunks = {RansLzStream(data)};
    c.Add("ranslz", BuildBundle(spec));
  }
  c.Add("empty", BuildBundle(BundleSpec{}));
}

void IndexSeeds(Corpus& c) {
  c.Add("zero_counts", IndexBuilder().Count(0).Count(0).bytes());
  for (uint64_t seed : {1, 2}) {
    SyntheticIndexSpec spec;
    spec.bundles = 3 + seed;
    spec.files = 20 * seed;
    spec.remainder_bytes = 16;
    spec.seed = seed;
    c.Add("synthetic_" + std::to_string(seed), IndexBytes(SyntheticIndex(spec)));
  }
  c.Add("duplicate_hashes",
        IndexBuilder().Count(1).Bundle("Data/a", 100).Count(2).File(7, 0, 0, 10).File(7, 0, 10, 20).bytes());
  c.Add("names", IndexBuilder()
                     .Count(3)
                     .Bundle("", 0)
                     .Bundle("Folder/\xC3\xA9t\xC3\xA9", 5)
                     .Bundle("\xF0\x9F\x98\x80", 9)
                     .Count(0)
                     .Raw({1, 2, 3})
                     .bytes());
}

void GgpkSeeds(Corpus& c) {
  Bytes index = UncompressedBundle(MakeSample(SampleKind::kIndexRecords, 300, 13));
  for (uint32_t version : {2u, 3u, 4u}) {
    std::string v = "v" + std::to_string(version);
    c.Add("index_" + v, GgpkWithIndex(version, index));
    c.Add("deep_" + v, GgpkDeepIndex(version, 4, index));
    c.Add("tree_" + v,
          BuildGgpk(version,
                    {GgpkNode::MakeFree(16),
                     GgpkNode::MakeDir("", {GgpkNode::MakeDir("Art", {GgpkNode::MakeFile("a.dds", {1, 2})}),
                                            GgpkNode::MakeDir("Bundles2", {GgpkNode::MakeFile("_.index.bin", index),
                                                                           GgpkNode::MakeFile("x", {})})})}));
  }
  for (const MalformedGgpk& m : MalformedGgpkArchives(4)) {
    std::string name = "malformed_";
    for (char ch : m.what) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    c.Add(name.substr(0, 80), m.bytes);
  }
}

void RoundtripSeeds(Corpus& c) {
  for (SampleKind kind : kAllSampleKinds) {
    for (int level : {-3, 1, 4, 6}) {
      c.Add(SampleName(kind) + "_l" + std::to_string(level),
            Concat({Bytes{uint8_t(int8_t(level)), 0}, MakeSample(kind, 3000, 17)}));
    }
  }
  // Repeated 64 times: past a block boundary.
  c.Add("mixed_repeated", Concat({Bytes{4, 0xF6}, MakeSample(SampleKind::kMixed, 4100, 18)}));
  // Every fast level of the Falcon and Condor encoders over several slices
  // and blocks.
  for (int level = -3; level <= 4; ++level) {
    if (level == 0) continue;
    c.Add("text_repeated_l" + std::to_string(level),
          Concat({Bytes{uint8_t(int8_t(level)), 0xF6}, MakeSample(SampleKind::kText, 4100, 19)}));
  }
  // The optimal levels (Falcon's dynamic program) over several slices and
  // blocks, and on one short input per shape.
  for (int level = 5; level <= 9; ++level) {
    c.Add("text_repeated_l" + std::to_string(level),
          Concat({Bytes{uint8_t(level), 0xF6}, MakeSample(SampleKind::kText, 4100, 19)}));
    c.Add("mixed_l" + std::to_string(level),
          Concat({Bytes{uint8_t(level), 0}, MakeSample(SampleKind::kMixed, 3000, 22)}));
  }
  // The fast Condor levels on every shape, repeated 32 times: past the
  // first slice.
  for (SampleKind kind : kAllSampleKinds)
    for (int level = 1; level <= 4; ++level)
      c.Add("condor_" + SampleName(kind) + "_l" + std::to_string(level),
            Concat({Bytes{uint8_t(level), 0xF5}, MakeSample(kind, 4200, 20)}));
  // The optimal levels (match tables; bucket finder at 5, trie above) on
  // every shape, and repeated 8 times: over several slices.
  for (SampleKind kind : kAllSampleKinds)
    for (int level = 5; level <= 9; ++level)
      c.Add("optimal_" + SampleName(kind) + "_l" + std::to_string(level),
            Concat({Bytes{uint8_t(level), 0}, MakeSample(kind, 2000, 21)}));
  for (int level = 5; level <= 9; ++level)
    c.Add("optimal_text_repeated_l" + std::to_string(level),
          Concat({Bytes{uint8_t(level), 0xF3}, MakeSample(SampleKind::kText, 4100, 22)}));
  c.Add("empty", Bytes{4, 0});
}

// Encoder settings (flags, level, speed tradeoff, room, bar, shape) over
// data whose statistics change: the split, interval and tANS forms.
void EncodeArraySeeds(Corpus& c) {
  struct Setting {
    const char* name;
    Bytes params;
  } settings[] = {
      {"falcon7", {0xFF, 7, 2, 0, 0, 0x21}},      {"kestrel5", {0xDF, 5, 3, 0, 0, 0x10}},
      {"condor2", {0xCF, 2, 1, 1, 0, 0x02}},      {"level9", {0xFF, 9, 2, 0, 0, 0x34}},
      {"tight_room", {0xFF, 7, 2, 6, 0, 0x11}},   {"bar", {0xFF, 7, 2, 0, 100, 0x13}},
      {"huffman_only", {0xC1, 4, 3, 0, 0, 0x00}},
  };
  for (const Setting& s : settings) {
    c.Add(std::string("text_") + s.name, Concat({s.params, MakeSample(SampleKind::kMixed, 700, 31)}));
    Bytes mixed;
    for (int j = 0; j < 6; j++) {
      Bytes block = MakeSample(j % 2 ? SampleKind::kMixed : SampleKind::kText, 200, uint32_t(40 + j));
      for (uint8_t& b : block) b = uint8_t(j % 2 ? 'a' + b % 3 : 'x' + b % 3);
      mixed = Concat({mixed, block});
    }
    c.Add(std::string("blocks_") + s.name, Concat({s.params, mixed}));
  }
}

}  // namespace
}  // namespace tess_test

int main(int argc, char** argv) {
  using namespace tess_test;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed_dir>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<Stream> streams = AllStreams();
  // Every stream must decode before it seeds anything.
  for (const Stream& s : streams) {
    Bytes out(s.data.size());
    if (Tess_Decompress(s.stream.data(), int32_t(s.stream.size()), out.data(), out.size()) != int32_t(out.size()) ||
        out != s.data) {
      std::fprintf(stderr, "seed stream %s does not decode\n", s.name.c_str());
      return 1;
    }
  }
  struct Target {
    const char* name;
    void (*fill)(Corpus&, const std::vector<Stream>&);
  };
  const Target targets[] = {
      {"decompress", DecompressSeeds},
      {"byte_array", [](Corpus& c, const std::vector<Stream>&) { ByteArraySeeds(c); }},
      {"multi_array", [](Corpus& c, const std::vector<Stream>&) { MultiArraySeeds(c); }},
      {"bundle", [](Corpus& c, const std::vector<Stream>&) { BundleSeeds(c); }},
      {"index", [](Corpus& c, const std::vector<Stream>&) { IndexSeeds(c); }},
      {"ggpk", [](Corpus& c, const std::vector<Stream>&) { GgpkSeeds(c); }},
      {"roundtrip", [](Corpus& c, const std::vector<Stream>&) { RoundtripSeeds(c); }},
      {"encode_array", [](Corpus& c, const std::vector<Stream>&) { EncodeArraySeeds(c); }},
  };
  for (const Target& t : targets) {
    Corpus c(root, t.name);
    t.fill(c, streams);
    std::printf("%-12s %zu seeds\n", t.name, c.count());
  }
  return 0;
}
