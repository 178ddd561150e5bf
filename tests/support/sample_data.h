// Deterministic sample inputs of the shapes compressors meet: text, source
// code, machine-code-like binaries, incompressible noise, long runs, and the
// record tables of an index payload. The same seed gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tess_test {

using Bytes = std::vector<uint8_t>;

enum class SampleKind { kText, kSource, kBinary, kRandom, kRuns, kIndexRecords, kMixed };

Bytes MakeSample(SampleKind kind, size_t n, uint32_t seed = 1);
std::string SampleName(SampleKind kind);

inline constexpr SampleKind kAllSampleKinds[] = {SampleKind::kText,   SampleKind::kSource, SampleKind::kBinary,
                                                 SampleKind::kRandom, SampleKind::kRuns,   SampleKind::kIndexRecords,
                                                 SampleKind::kMixed};

}  // namespace tess_test
