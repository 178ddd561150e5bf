// The decode loops' instruction-set variant. The decoder suites run twice
// under CTest, once as the process chooses and once with
// TESSARY_CPU=baseline (tests/CMakeLists.txt), so both variants decode the
// same streams against the same expected bytes; this test proves that the
// second run really takes the baseline path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "codec/common/cpu_path.h"

namespace {

TEST(CpuPath, EnvironmentForcesBaselineElseTheDetectedPath) {
  const char* forced = std::getenv("TESSARY_CPU");
  const tess::CpuPath path = tess::ProcessCpuPath();
  if (forced != nullptr && std::strcmp(forced, "baseline") == 0) {
    EXPECT_EQ(path, tess::CpuPath::kBaseline);
  } else {
    EXPECT_EQ(path, tess::DetectedCpuPath());
  }
  // The choice is made once: asking again gives the same answer.
  EXPECT_EQ(tess::ProcessCpuPath(), path);
  EXPECT_STREQ(tess::CpuPathName(path), path == tess::CpuPath::kAvx2 ? "avx2" : "baseline");
}

}  // namespace
