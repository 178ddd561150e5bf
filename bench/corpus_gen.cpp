// tessary-corpus: the generated parts of the benchmark corpus and the inputs
// of the command benchmarks. Everything is a pure function of the arguments:
// the same call writes the same bytes on every machine.
//
//   tessary-corpus assets OUT SIZE TEXT_FILE
//       game-like mixed assets: uncompressed textures (colour, normal and
//       height maps, interface sprites with flat and transparent areas),
//       string tables in UTF-16 (lines of TEXT_FILE), mesh vertex and index
//       buffers and animation curves of 32-bit floats, behind small headers.
//   tessary-corpus index OUT FILES BUNDLES
//       an index payload with FILES file records grouped by bundle (ascending
//       offsets inside each bundle, pseudo-random path hashes), BUNDLES
//       bundle records named like asset folders, and a remainder of path
//       text about a tenth of the record bytes.
//   tessary-corpus patches VIRGIN_PAYLOAD OUT_DIR COUNT REDIRECTS
//       COUNT patch packages OUT_DIR/patchK (as merge takes them): the
//       virgin index plus one appended bundle record, REDIRECTS of its file
//       records redirected into that bundle and REDIRECTS / 10 new ones,
//       packed as _.index.bin, and a 1 MiB payload bundle N.bundle.bin.
//   tessary-corpus named VIRGIN_PAYLOAD OUT LOGICAL_PATH
//       the virgin index payload with the path hash of its middle file
//       record replaced by the hash of LOGICAL_PATH, so that commands taking
//       a logical path (make-dummy) find it.
//   tessary-corpus ggpk INDEX_BUNDLE OUT_FILE SPAN_GIB
//       a sparse GGPK archive about SPAN_GIB GiB long whose records are
//       spread over the whole span with holes between them: 2,000 asset
//       directories of 50 small files each, a Bundles2 directory of 10,000
//       bundle file records, and Bundles2/_.index.bin holding INDEX_BUNDLE.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle_writer.h"
#include "index/index_payload.h"
#include "index/path_hash.h"
#include "support/ggpk_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "tessary-corpus: %s\n", what.c_str());
  std::exit(1);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) Die("cannot write " + path.string());
}

// splitmix64: the one source of pseudo-random numbers.
struct Rng {
  uint64_t x;
  explicit Rng(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint64_t Next() {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
  double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
};

void Put8(Bytes& b, uint8_t v) { b.push_back(v); }
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutF(Bytes& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(b, v);
}

// --- assets -------------------------------------------------------------------

// Smooth value noise in [0, 1): bilinear interpolation of hashed lattice
// values, summed over octaves.
struct Noise {
  uint64_t seed;
  double Lattice(int64_t x, int64_t y) const {
    uint64_t h = seed ^ (uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(y) * 0xC2B2AE3D27D4EB4Full);
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return double(h & 0xFFFFFF) / double(0x1000000);
  }
  double Smooth(double x, double y) const {
    int64_t ix = int64_t(std::floor(x)), iy = int64_t(std::floor(y));
    double fx = x - double(ix), fy = y - double(iy);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = Lattice(ix, iy), b = Lattice(ix + 1, iy), c = Lattice(ix, iy + 1), d = Lattice(ix + 1, iy + 1);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
  }
  double Fractal(double x, double y, int octaves) const {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
      sum += amp * Smooth(x, y);
      norm += amp;
      x *= 2;
      y *= 2;
      amp *= 0.5;
    }
    return sum / norm;
  }
};

uint8_t Clamp8(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

void AssetHeader(Bytes& out, const char* tag, const std::string& name, uint32_t size) {
  out.insert(out.end(), tag, tag + 4);
  Put16(out, uint16_t(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  Put32(out, size);
}

// A colour texture, RGBA8: a two-colour palette blended by fractal noise,
// with fine grain; alpha opaque.
Bytes ColourTexture(Rng& rng, int w, int h) {
  Noise n{rng.Next()};
  double base[2][3];
  for (auto& c : base) {
    for (double& v : c) v = 40 + rng.Unit() * 180;
  }
  double scale = 4 + rng.Below(12);
  int octaves = 3 + int(rng.Below(4));
  Bytes px;
  px.reserve(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double t = n.Fractal(x * scale / w, y * scale / h, octaves);
      double grain = (n.Lattice(x + 7919, y * 31) - 0.5) * 12;
      for (int c = 0; c < 3; ++c) px.push_back(Clamp8(base[0][c] * (1 - t) + base[1][c] * t + grain));
      px.push_back(255);
    }
  }
  return px;
}

// A tangent-space normal map, RGB8, from the gradient of a height field.
Bytes NormalMap(Rng& rng, int w, int h) {
  Noise n{rng.Next()};
  double scale = 6 + rng.Below(10);
  Bytes px;
  px.reserve(size_t(w) * h * 3);
  auto height = [&](int x, int y) { return n.Fractal(x * scale / w, y * scale / h, 4) * 8; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double dx = height(x + 1, y) - height(x - 1, y);
      double dy = height(x, y + 1) - height(x, y - 1);
      double len = std::sqrt(dx * dx + dy * dy + 1);
      px.push_back(Clamp8((-dx / len * 0.5 + 0.5) * 255));
      px.push_back(Clamp8((-dy / len * 0.5 + 0.5) * 255));
      px.push_back(Clamp8((1 / len * 0.5 + 0.5) * 255));
    }
  }
  return px;
}

// A 16-bit height map (terrain).
Bytes HeightMap(Rng& rng, int w, int h) {
  Noise n{rng.Next()};
  Bytes px;
  px.reserve(size_t(w) * h * 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) Put16(px, uint16_t(n.Fractal(x * 8.0 / w, y * 8.0 / h, 6) * 65535));
  }
  return px;
}

// An interface sprite sheet, RGBA8: transparent background, flat-coloured
// rounded panels with a shaded border.
Bytes SpriteSheet(Rng& rng, int w, int h) {
  Bytes px(size_t(w) * h * 4, 0);
  int panels = 6 + int(rng.Below(20));
  for (int p = 0; p < panels; ++p) {
    int pw = 16 + int(rng.Below(uint32_t(w / 3))), ph = 16 + int(rng.Below(uint32_t(h / 3)));
    int x0 = int(rng.Below(uint32_t(w - pw))), y0 = int(rng.Below(uint32_t(h - ph)));
    uint8_t r = uint8_t(rng.Below(256)), g = uint8_t(rng.Below(256)), b = uint8_t(rng.Below(256));
    for (int y = y0; y < y0 + ph; ++y) {
      for (int x = x0; x < x0 + pw; ++x) {
        int edge = std::min({x - x0, y - y0, x0 + pw - 1 - x, y0 + ph - 1 - y});
        double shade = edge < 3 ? 0.6 + 0.13 * edge : 1.0;
        uint8_t* q = &px[(size_t(y) * w + x) * 4];
        q[0] = Clamp8(r * shade);
        q[1] = Clamp8(g * shade);
        q[2] = Clamp8(b * shade);
        q[3] = edge == 0 ? 128 : 255;
      }
    }
  }
  return px;
}

// A string table: id, length and UTF-16LE text per entry, from lines of text.
Bytes StringTable(Rng& rng, const std::vector<std::string>& lines, size_t& next_line, uint32_t entries) {
  Bytes out;
  Put32(out, entries);
  for (uint32_t i = 0; i < entries; ++i) {
    std::string s = lines[next_line++ % lines.size()];
    Put32(out, 100000 + uint32_t(next_line) * 3 + rng.Below(3));
    std::u16string u;
    for (size_t k = 0; k < s.size();) {  // UTF-8 to UTF-16, invalid bytes as U+FFFD
      unsigned char c = static_cast<unsigned char>(s[k]);
      uint32_t cp = 0xFFFD;
      size_t len = 1;
      if (c < 0x80) {
        cp = c;
      } else if ((c >> 5) == 6 && k + 1 < s.size()) {
        cp = (c & 0x1F) << 6 | (s[k + 1] & 0x3F);
        len = 2;
      } else if ((c >> 4) == 14 && k + 2 < s.size()) {
        cp = (c & 0x0F) << 12 | (s[k + 1] & 0x3F) << 6 | (s[k + 2] & 0x3F);
        len = 3;
      } else if ((c >> 3) == 30 && k + 3 < s.size()) {
        cp = (c & 0x07) << 18 | (s[k + 1] & 0x3F) << 12 | (s[k + 2] & 0x3F) << 6 | (s[k + 3] & 0x3F);
        len = 4;
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        u.push_back(char16_t(0xD800 + (cp >> 10)));
        u.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
      } else {
        u.push_back(char16_t(cp));
      }
      k += len;
    }
    Put16(out, uint16_t(std::min<size_t>(u.size(), 0xFFFF)));
    for (size_t k = 0; k < u.size() && k < 0xFFFF; ++k) Put16(out, uint16_t(u[k]));
  }
  return out;
}

// A mesh: a displaced parametric grid with interleaved position, normal,
// texture coordinate and tangent (12 floats per vertex), then a 16-bit
// triangle index list.
Bytes Mesh(Rng& rng, int cols, int rows) {
  Noise n{rng.Next()};
  double radius = 0.5 + rng.Unit() * 4, bump = 0.05 + rng.Unit() * 0.3;
  Bytes out;
  Put32(out, uint32_t(cols * rows));
  const double kPi = 3.14159265358979323846;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      double u = double(c) / (cols - 1), v = double(r) / (rows - 1);
      double theta = u * 2 * kPi, phi = v * kPi;
      double rad = radius * (1 + bump * (n.Fractal(u * 6, v * 6, 3) - 0.5));
      double nx = std::sin(phi) * std::cos(theta), ny = std::cos(phi), nz = std::sin(phi) * std::sin(theta);
      PutF(out, float(rad * nx));
      PutF(out, float(rad * ny));
      PutF(out, float(rad * nz));
      PutF(out, float(nx));
      PutF(out, float(ny));
      PutF(out, float(nz));
      PutF(out, float(u));
      PutF(out, float(v));
      PutF(out, float(-std::sin(theta)));
      PutF(out, 0.0f);
      PutF(out, float(std::cos(theta)));
      PutF(out, 1.0f);
    }
  }
  Put32(out, uint32_t((cols - 1) * (rows - 1) * 6));
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < cols; ++c) {
      uint16_t a = uint16_t(r * cols + c), b = uint16_t(a + 1), d = uint16_t(a + cols), e = uint16_t(d + 1);
      for (uint16_t i : {a, d, b, b, d, e}) Put16(out, i);
    }
  }
  return out;
}

// Animation curves: per bone, keyframes of time, rotation quaternion and
// translation (8 floats), smooth in time.
Bytes Animation(Rng& rng, int bones, int keys) {
  Bytes out;
  Put32(out, uint32_t(bones));
  Put32(out, uint32_t(keys));
  for (int b = 0; b < bones; ++b) {
    double freq = 0.5 + rng.Unit() * 3, phase = rng.Unit() * 6, amp = rng.Unit() * 0.8;
    double ax = rng.Unit() - 0.5, ay = rng.Unit() - 0.5, az = rng.Unit() - 0.5;
    double alen = std::sqrt(ax * ax + ay * ay + az * az) + 1e-9;
    for (int k = 0; k < keys; ++k) {
      double t = k / 30.0;
      double angle = amp * std::sin(freq * t + phase);
      double s = std::sin(angle / 2);
      PutF(out, float(t));
      PutF(out, float(ax / alen * s));
      PutF(out, float(ay / alen * s));
      PutF(out, float(az / alen * s));
      PutF(out, float(std::cos(angle / 2)));
      PutF(out, float(0.1 * b));
      PutF(out, float(0.02 * std::sin(t * freq)));
      PutF(out, 0.0f);
    }
  }
  return out;
}

int Assets(const std::string& out_path, size_t size, const std::string& text_path) {
  std::vector<std::string> lines;
  {
    std::ifstream in(text_path, std::ios::binary);
    if (!in) Die("cannot read " + text_path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() >= 20 && line.size() <= 400) lines.push_back(line);
    }
    if (lines.empty()) Die("no lines of text in " + text_path);
  }
  Rng rng(13);
  size_t next_line = 0;
  Bytes out;
  out.reserve(size + (1 << 22));
  for (uint32_t id = 0; out.size() < size; ++id) {
    uint32_t pick = rng.Below(100);
    Bytes body;
    const char* tag;
    std::string name;
    int side = 64 << rng.Below(4);  // 64 to 512
    if (pick < 25) {
      tag = "TEXC";
      name = "art/textures/colour_" + std::to_string(id) + ".tex";
      body = ColourTexture(rng, side, side);
    } else if (pick < 37) {
      tag = "TEXN";
      name = "art/textures/normal_" + std::to_string(id) + ".tex";
      body = NormalMap(rng, side, side);
    } else if (pick < 42) {
      tag = "TEXH";
      name = "art/terrain/height_" + std::to_string(id) + ".tex";
      body = HeightMap(rng, side, side);
    } else if (pick < 52) {
      tag = "TEXU";
      name = "art/ui/sprites_" + std::to_string(id) + ".tex";
      body = SpriteSheet(rng, side, side);
    } else if (pick < 70) {
      tag = "STRS";
      name = "data/strings_" + std::to_string(id) + ".dat";
      body = StringTable(rng, lines, next_line, 50 + rng.Below(400));
    } else if (pick < 88) {
      tag = "MESH";
      name = "art/models/mesh_" + std::to_string(id) + ".mdl";
      body = Mesh(rng, 8 + int(rng.Below(60)), 8 + int(rng.Below(60)));
    } else {
      tag = "ANIM";
      name = "art/animations/anim_" + std::to_string(id) + ".ani";
      body = Animation(rng, 8 + int(rng.Below(40)), 30 + int(rng.Below(120)));
    }
    AssetHeader(out, tag, name, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  out.resize(size);
  WriteFile(out_path, out);
  return 0;
}

// --- index ----------------------------------------------------------------------

const char* const kTop[] = {"Art", "Audio", "Data", "Metadata", "Shaders", "Minimap", "Textures", "Scripts"};
const char* const kMid[] = {"Models",     "Textures",    "Effects", "Monsters", "Items",  "Terrain", "UI",
                            "Characters", "Environment", "Sound",   "Music",    "Skills", "Quests",  "Maps"};

tessary::IndexPayload SyntheticIndex(size_t files, size_t bundles) {
  Rng rng(1000000 + files);
  tessary::IndexPayload index;
  index.bundles.reserve(bundles);
  for (size_t b = 0; b < bundles; ++b) {
    std::string name = std::string(kTop[rng.Below(8)]) + "/" + kMid[rng.Below(14)] + "/" + kMid[rng.Below(14)] + "_" +
                       std::to_string(b / 7) + (b % 7 ? "_" + std::to_string(b % 7) : "");
    index.bundles.push_back({name, 0});
  }
  // Files in bundle order, each bundle's files back to back; sizes spread
  // over four orders of magnitude, most of them small.
  index.files.reserve(files);
  std::vector<uint32_t> fill(bundles, 0);
  for (size_t i = 0; i < files; ++i) {
    uint32_t b = uint32_t(i * bundles / files);
    uint32_t size = uint32_t(std::exp(4.0 + rng.Unit() * rng.Unit() * 9.0));
    tessary::FileRecord f;
    f.path_hash = rng.Next();
    f.bundle_index = b;
    f.offset = fill[b];
    f.size = size;
    fill[b] += size;
    index.files.push_back(f);
  }
  for (size_t b = 0; b < bundles; ++b) index.bundles[b].uncompressed_size = fill[b];
  // The remainder: directory records of path text, about a tenth of the
  // size of the file records.
  Bytes& rem = index.remainder;
  size_t target = files * tessary::kFileRecordSize / 10;
  for (uint32_t dir = 0; rem.size() < target; ++dir) {
    std::string path = std::string(kTop[rng.Below(8)]) + "/" + kMid[rng.Below(14)] + "/" + kMid[rng.Below(14)] + "/" +
                       std::to_string(dir);
    Put32(rem, uint32_t(path.size()));
    rem.insert(rem.end(), path.begin(), path.end());
    uint32_t entries = 1 + rng.Below(12);
    Put32(rem, entries);
    for (uint32_t e = 0; e < entries; ++e) {
      std::string leaf = std::string(kMid[rng.Below(14)]) + "_" + std::to_string(rng.Below(500)) + ".dat";
      Put8(rem, uint8_t(leaf.size()));
      rem.insert(rem.end(), leaf.begin(), leaf.end());
    }
  }
  return index;
}

int Index(const std::string& out_path, size_t files, size_t bundles) {
  if (bundles == 0) Die("an index needs bundles");
  WriteFile(out_path, tessary::serialize_index(SyntheticIndex(files, bundles)));
  return 0;
}

// --- patches ----------------------------------------------------------------------

Bytes BundleOf(const Bytes& payload) {
  auto bundle = tessary::write_bundle(payload);
  if (!bundle) Die("write_bundle: " + bundle.error());
  return std::move(bundle.value());
}

int Patches(const std::string& virgin_path, const std::string& out_dir, int count, uint32_t redirects) {
  auto virgin = tessary::parse_index(ReadFile(virgin_path));
  if (!virgin) Die("virgin index: " + virgin.error());
  for (int k = 0; k < count; ++k) {
    Rng rng(500 + uint64_t(k));
    tessary::IndexPayload patch = virgin.value();
    uint32_t b = uint32_t(patch.bundles.size());
    uint32_t offset = 0;
    auto place = [&](tessary::FileRecord& f) {
      f.bundle_index = b;
      f.offset = offset;
      f.size = 64 + rng.Below(8192);
      offset += f.size;
    };
    for (uint32_t r = 0; r < redirects; ++r) place(patch.files[rng.Below(uint32_t(patch.files.size()))]);
    for (uint32_t r = 0; r < redirects / 10; ++r) {
      tessary::FileRecord f;
      f.path_hash = rng.Next();
      place(f);
      patch.files.push_back(f);
    }
    patch.bundles.push_back({"Patch_" + std::to_string(k), offset});
    fs::path dir = fs::path(out_dir) / ("patch" + std::to_string(k));
    fs::create_directories(dir);
    WriteFile(dir / "_.index.bin", BundleOf(tessary::serialize_index(patch)));
    Bytes payload(1 << 20);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t((i * 131 + k) ^ (i >> 9));
    WriteFile(dir / "N.bundle.bin", BundleOf(payload));
  }
  return 0;
}

// --- a named record ------------------------------------------------------------------

int Named(const std::string& virgin_path, const std::string& out_path, const std::string& logical_path) {
  auto index = tessary::parse_index(ReadFile(virgin_path));
  if (!index) Die("virgin index: " + index.error());
  if (index.value().files.empty()) Die("virgin index has no file records");
  index.value().files[index.value().files.size() / 2].path_hash = tessary::hash_logical_path(logical_path);
  WriteFile(out_path, tessary::serialize_index(index.value()));
  return 0;
}

// --- sparse GGPK ------------------------------------------------------------------------

int Ggpk(const std::string& index_path, const std::string& out_path, uint64_t span_gib) {
  const Bytes index = ReadFile(index_path);
  constexpr uint32_t kDirs = 2000, kFilesPerDir = 50, kBundleFiles = 10000;
  // Holes between directories and between bundle file records; the files
  // of one asset directory lie together.
  const uint64_t gaps = uint64_t(kDirs) + kBundleFiles + 20;
  const uint64_t gap = (span_gib << 30) / gaps;
  Rng rng(4242);
  tess_test::GgpkWriter w(3, 2);
  const uint64_t free_record = w.Free(256);
  auto skip = [&] { w.Seek(w.NextOffset() + gap); };
  auto small = [&](size_t n) {
    Bytes d(n);
    for (uint8_t& x : d) x = uint8_t(rng.Next());
    return d;
  };
  std::vector<uint64_t> tops;
  for (const char* top : kTop) {
    std::vector<uint64_t> dirs;
    for (uint32_t d = 0; d < kDirs / 8; ++d) {
      std::vector<uint64_t> files;
      for (uint32_t f = 0; f < kFilesPerDir; ++f) {
        files.push_back(
            w.File(std::string(kMid[f % 14]) + "_" + std::to_string(f) + ".dat", small(32 + rng.Below(96))));
      }
      skip();
      dirs.push_back(w.Dir(std::string(kMid[d % 14]) + std::to_string(d), files));
    }
    skip();
    tops.push_back(w.Dir(top, dirs));
  }
  std::vector<uint64_t> bundle_files;
  for (uint32_t i = 0; i < kBundleFiles; ++i) {
    skip();
    bundle_files.push_back(w.File("Bundle_" + std::to_string(i) + ".bundle.bin", small(48)));
  }
  skip();
  bundle_files.push_back(w.File("_.index.bin", index));
  skip();
  tops.push_back(w.Dir("Bundles2", bundle_files));
  skip();
  w.SetRootChildren({free_record, w.Dir("", tops)});
  w.WriteSparse(out_path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "assets") return Assets(a[1], std::stoull(a[2]), a[3]);
  if (a.size() == 4 && a[0] == "index") return Index(a[1], std::stoull(a[2]), std::stoull(a[3]));
  if (a.size() == 5 && a[0] == "patches") return Patches(a[1], a[2], std::stoi(a[3]), uint32_t(std::stoul(a[4])));
  if (a.size() == 4 && a[0] == "named") return Named(a[1], a[2], a[3]);
  if (a.size() == 4 && a[0] == "ggpk") return Ggpk(a[1], a[2], std::stoull(a[3]));
  std::fprintf(stderr,
               "usage:\n"
               "  tessary-corpus assets OUT SIZE TEXT_FILE\n"
               "  tessary-corpus index OUT FILES BUNDLES\n"
               "  tessary-corpus patches VIRGIN_PAYLOAD OUT_DIR COUNT REDIRECTS\n"
               "  tessary-corpus named VIRGIN_PAYLOAD OUT LOGICAL_PATH\n"
               "  tessary-corpus ggpk INDEX_BUNDLE OUT_FILE SPAN_GIB\n");
  return 2;
}
