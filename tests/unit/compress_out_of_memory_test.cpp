// Tess_Compress is a C function: when the memory for its working state runs
// out it must return -1, never let the failure unwind into the caller (which
// ends the process). The child process of a death test lowers its address
// space limit a little above what it already uses, so that one of the
// encoder's allocations fails; whatever the call then returns, -1 or a
// stream, the child must end normally.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/sample_data.h"
#include "tessary/codec.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESS_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define TESS_TEST_SANITIZED 1
#endif
#endif

namespace tess_test {
namespace {

// The process's current virtual size in bytes, or 0 when unknown.
[[maybe_unused]] size_t VirtualSize() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  const int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return got == 1 ? size_t(pages) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Compresses with the address space capped `room` bytes above its current
// size; exits 0 when the call reports -1 or succeeds (a missing hasher only
// makes slices stored), 1 on any other result.
[[maybe_unused]] void CompressUnderTightLimit(int codec, int level, size_t room, const Bytes& src,
                                              std::vector<uint8_t>& dst) {
  const size_t now = VirtualSize();
  if (now == 0) std::_Exit(0);
  const rlimit limit{now + room, now + room};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(0);
  const int32_t got = Tess_Compress(codec, src.data(), int32_t(src.size()), dst.data(), int32_t(dst.size()), level);
  std::_Exit(got == -1 || got > 0 ? 0 : 1);
}

TEST(CompressOutOfMemoryDeathTest, ReturnsMinusOneInsteadOfUnwinding) {
#if defined(TESS_TEST_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve their own address space";
#else
  const Bytes src = MakeSample(SampleKind::kText, 1u << 20, 5);
  std::vector<uint8_t> dst(src.size() + 0x10000);
  struct Case {
    int codec, level;
  };
  // The limits sweep the call's allocations so that each kind of buffer is
  // the first to fail at some step.
  for (const Case c : {Case{9, 4}, Case{9, 6}, Case{8, 4}, Case{8, 6}, Case{13, 4}, Case{13, 6}}) {
    for (size_t room = 64u << 10; room <= (2u << 20); room *= 2) {
      SCOPED_TRACE("codec " + std::to_string(c.codec) + " level " + std::to_string(c.level) + " room " +
                   std::to_string(room));
      EXPECT_EXIT(CompressUnderTightLimit(c.codec, c.level, room, src, dst), testing::ExitedWithCode(0), "");
    }
  }
#endif
}

}  // namespace
}  // namespace tess_test
#endif
