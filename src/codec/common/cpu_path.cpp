#include "codec/common/cpu_path.h"

#include <cstdlib>
#include <cstring>

#if TESS_CPU_AVX2_PATH
#include <cpuid.h>
#endif

namespace tess {
namespace {

#if TESS_CPU_AVX2_PATH
// AVX2 needs the processor's feature bits and the operating system's
// consent: the OS must save the YMM registers on a context switch (XCR0
// bits 1 and 2, readable once OSXSAVE is set).
bool HasAvx2Bmi2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6) != 6) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) && (b & bit_BMI) && (b & bit_BMI2);
}
#endif

CpuPath ChooseProcessPath() {
  const char* forced = std::getenv("TESSARY_CPU");
  if (forced != nullptr && std::strcmp(forced, "baseline") == 0) return CpuPath::kBaseline;
  return DetectedCpuPath();
}

}  // namespace

CpuPath DetectedCpuPath() {
#if TESS_CPU_AVX2_PATH
  static const CpuPath detected = HasAvx2Bmi2() ? CpuPath::kAvx2 : CpuPath::kBaseline;
  return detected;
#else
  return CpuPath::kBaseline;
#endif
}

CpuPath ProcessCpuPath() {
  // Initialised once, thread-safely, by the first decode of the process.
  static const CpuPath path = ChooseProcessPath();
  return path;
}

const char* CpuPathName(CpuPath path) { return path == CpuPath::kAvx2 ? "avx2" : "baseline"; }

}  // namespace tess
