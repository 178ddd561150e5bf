// The sizing and guessing helpers that the codec setups share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/encode/match/hash_bits.h"
#include "codec/encode/match/looks_like_text.h"

namespace tess_test {
namespace {

using tess::ChooseHashBits;
using tess::LevelOptions;
using tess::LooksLikeText;

TEST(ChooseHashBits, RoundingAndClamps) {
  EXPECT_EQ(tess::RoundLog2(0x40000), 18);
  EXPECT_EQ(tess::RoundLog2(0x30000), 17);
  EXPECT_EQ(tess::RoundLog2(0x38000), 18);

  const LevelOptions none = tess::kOptionsLevel4;
  // Kestrel at level 4: 17 bits up to 223,753 bytes, 18 from 223,754 on.
  EXPECT_EQ(ChooseHashBits(223753, 4, none, 16, 20, 17, 24), 17);
  EXPECT_EQ(ChooseHashBits(223754, 4, none, 16, 20, 17, 24), 18);
  EXPECT_EQ(ChooseHashBits(0x40000, 4, none, 16, 20, 17, 24), 18);
  EXPECT_EQ(ChooseHashBits(100, 4, none, 16, 20, 17, 24), 17);
  EXPECT_EQ(ChooseHashBits(1 << 30, 4, none, 16, 20, 17, 24), 24);
  // Levels 2 and below take one bit off, then clamp to lo1..hi1.
  EXPECT_EQ(ChooseHashBits(0x40000, 2, none, 16, 20, 17, 24), 17);
  EXPECT_EQ(ChooseHashBits(0, 2, none, 16, 20, 17, 24), 16);
  EXPECT_EQ(ChooseHashBits(1 << 30, 2, none, 16, 20, 17, 24), 20);

  struct Case {
    int override_bits;
    int32_t len;
    int expected;
  };
  const Case cases[] = {
      {10, 0x40000, 12},                      // a cap below 12 still gives 12
      {17, 0x40000, 17},                      // cap
      {20, 0x40000, 18},                      // a cap above the size-based value changes nothing
      {100, 1 << 30, 24}, {101, 0x40000, 8},  // forced: value - 100, clamped to 8..28
      {116, 0x40000, 16}, {150, 0x40000, 28},
  };
  for (const Case& c : cases) {
    LevelOptions o = none;
    o.hash_bits_override = c.override_bits;
    EXPECT_EQ(ChooseHashBits(c.len, 4, o, 16, 20, 17, 24), c.expected) << c.override_bits;
  }
}

// 32 windows of 32 bytes: window i holds text when i < text_windows, else
// bytes that fail (a NUL in the middle).
std::vector<uint8_t> Windows(int text_windows, const std::string& text_window) {
  std::vector<uint8_t> b;
  for (int i = 0; i < 32; ++i) {
    std::string w = i < text_windows ? text_window : std::string(15, 'x') + '\0' + std::string(16, 'x');
    b.insert(b.end(), w.begin(), w.end());
  }
  return b;
}

TEST(LooksLikeText, CountsPlausibleWindows) {
  const std::string ascii = "plain text, with\ttabs and lines\n";
  ASSERT_EQ(ascii.size(), 32u);
  EXPECT_TRUE(LooksLikeText(Windows(14, ascii).data(), 1024));
  EXPECT_FALSE(LooksLikeText(Windows(13, ascii).data(), 1024));
  // Below 1024 bytes there are not 32 windows of 32: never text.
  EXPECT_FALSE(LooksLikeText(Windows(32, ascii).data(), 1023));

  // Multi-byte sequences; a window may start with up to 3 continuation
  // bytes and end inside a sequence.
  const std::string utf8 =
      "\x80\x80\x80"
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 caf\xC3\xA9 na\xC3\xAFve\xE2\x82";
  ASSERT_EQ(utf8.size(), 32u);
  EXPECT_TRUE(LooksLikeText(Windows(14, utf8).data(), 1024));

  struct Case {
    const char* what;
    std::string window;
  };
  const Case failing[] = {
      {"four leading continuation bytes", "\x80\x80\x80\x80" + std::string(28, 'a')},
      {"DEL", std::string(31, 'a') + "\x7F"},
      {"lead byte C0", std::string(30, 'a') + "\xC0\x80"},
      {"lead byte F5", std::string(28, 'a') + "\xF5\x80\x80\x80"},
      {"sequence with a short tail", std::string(29, 'a') + "\xE2\x82" + "a"},
      {"stray continuation", std::string(16, 'a') + "\x80" + std::string(15, 'a')},
  };
  for (const Case& c : failing) {
    ASSERT_EQ(c.window.size(), 32u) << c.what;
    EXPECT_FALSE(LooksLikeText(Windows(32, c.window).data(), 1024)) << c.what;
  }
}

}  // namespace
}  // namespace tess_test
