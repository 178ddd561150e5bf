// The plain and quoted renderings of paths in messages.
#include <gtest/gtest.h>

#include "platform/path_text.h"

namespace tess_test {
namespace {

TEST(PathText, PlainAndQuotedRenderings) {
  struct Case {
    std::string path, plain, quoted;
  };
  const Case cases[] = {
      {"Content.ggpk", "Content.ggpk", "\"Content.ggpk\""},
      {"/games/x y/Content.ggpk", "/games/x y/Content.ggpk", "\"/games/x y/Content.ggpk\""},
      {"C:\\dir\\file", "C:\\dir\\file", "\"C:\\\\dir\\\\file\""},
      {"say \"hi\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"it's", "it's", "\"it's\""},
      {"a\nb\tc\rd", "a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("nul\0x", 5), std::string("nul\0x", 5), "\"nul\\0x\""},
      {"bell\x07 del\x7f", "bell\x07 del\x7f", "\"bell\\u{7} del\\u{7f}\""},
      {"c1\xC2\x85", "c1\xC2\x85", "\"c1\\u{85}\""},
      {"Données/日本/𝄞", "Données/日本/𝄞", "\"Données/日本/𝄞\""},
      {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The Path is built from the argument bytes, so the invalid sequence reaches both renderings.
    const tessary::Path path = tessary::path_from_arg(c.path);
    EXPECT_EQ(tessary::plain_path_text(path), c.plain);
    EXPECT_EQ(tessary::quoted_path_text(path), c.quoted);
  }
}

}  // namespace
}  // namespace tess_test
