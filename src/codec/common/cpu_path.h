// Which instruction-set variant the hot decode loops run.
//
// A dispatched loop is written once and compiled twice from the same
// source: the baseline x86-64 variant, and a variant for processors with
// AVX2, BMI1 and BMI2 (shifts by a register count without flags, wider
// copies): the Kestrel, Falcon and Condor token loops (Condor's AVX2 body
// also holds its recent offsets in a vector register), the Falcon and
// Condor bit-area readers, and the Huffman (three and six streams) and tANS
// loops, whose lookups are fixed instruction sequences on x86-64
// (TESS_X86_ASM) and whose refills and tails the compiler builds. The AVX2
// Huffman variant of large arrays (six streams as two groups of three, one
// after the other) also decodes up to three
// codes per lookup into one lane per stream and interleaves the lanes with
// byte shuffles. The choice
// is made once per process from cpuid and never changes afterwards, so
// every call of the process decodes with the same code; both variants give
// the same bytes.
//
// TESSARY_CPU=baseline in the environment (read once, at the first decode)
// forces the baseline variant, and so does a build configured with
// -DTESSARY_CPU_DISPATCH=OFF or for a target other than x86-64.
#pragma once

namespace tess {

enum class CpuPath {
  kBaseline,
  kAvx2,  // AVX2 + BMI1 + BMI2
};

// The best variant this processor and its operating system support,
// regardless of the environment.
CpuPath DetectedCpuPath();

// The variant the decoders of this process use: DetectedCpuPath() unless
// the environment or the build forces the baseline.
CpuPath ProcessCpuPath();

// The name of a variant as TESSARY_CPU spells it: "baseline" or "avx2".
const char* CpuPathName(CpuPath path);

}  // namespace tess

// TESS_CPU_AVX2_PATH is 1 where the AVX2 variant is compiled. A dispatched
// loop is an inline body that the baseline calls as it is and that a
// wrapper instantiates for AVX2:
//
//   TESS_CPU_AVX2 int F_Avx2(...) { return FBody(...); }
//
// The wrapper inlines its whole call tree (flatten), so that every helper
// of the body is compiled for its instruction set; nothing built for AVX2 is
// ever shared with the baseline code.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TESSARY_NO_CPU_DISPATCH)
#define TESS_CPU_AVX2_PATH 1
#define TESS_CPU_AVX2 __attribute__((target("avx2,bmi,bmi2"), flatten))
#else
#define TESS_CPU_AVX2_PATH 0
#endif

// TESS_X86_ASM is 1 where the entropy decoders' fast loops use their fixed
// x86-64 instruction sequences (GNU-style compilers; not under
// AddressSanitizer, which would see no access inside them).
#if defined(__SANITIZE_ADDRESS__)
#define TESS_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESS_ASAN_BUILD 1
#endif
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TESS_ASAN_BUILD)
#define TESS_X86_ASM 1
#else
#define TESS_X86_ASM 0
#endif
