// The full Unicode lowercase mapping of logical paths, and the generated
// tables against the script that makes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "index/unicode_lowercase.h"
#include "support/file_util.h"

namespace tess_test {
namespace {

TEST(UnicodeLowercase, Mapping) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Art/Textures\\Stone 01.DDS", "art/textures\\stone 01.dds"},  // ASCII only
      {"/Leading/And/Trailing/ ", "/leading/and/trailing/ "},
      {"Art/Textures/ÆON.DDS", "art/textures/æon.dds"},
      {"İ", "i\xCC\x87"},                        // one character lowers to two
      {"ẞ ǅ ПУТЬ", "ß ǆ путь"},                  // 3-byte, title case, Cyrillic
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // U+10400 -> U+10428 (4 bytes)
      {"already lower, 数字 ß ς", "already lower, 数字 ß ς"},
      {"A\xFF\xE2\x82Z", "a\xFF\xE2\x82z"},  // bytes that are not UTF-8 pass through
  };
  for (const auto& c : cases) EXPECT_EQ(tessary::unicode_lowercase(c.text), c.lower) << c.text;
}

TEST(UnicodeLowercase, FinalSigma) {
  // A capital sigma is final after a cased letter (across case-ignorable
  // characters such as combining marks, apostrophes and dots) when no cased
  // letter follows across them.
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},
      {"Σ", "σ"},
      {"ΣΑ", "σα"},
      {"ΑΣ ΒΣ", "ας βς"},
      {"ΟΔΟΣ/ΟΔΟΣ", "οδος/οδος"},
      {"ΟΔΟΣ.DDS", "οδοσ.dds"},      // the dot is skipped, then a letter follows
      {"ΟΔΟΣ.1", "οδος.1"},          // a digit is not cased
      {"Α\xCC\x81Σ", "α\xCC\x81ς"},  // combining acute between
      {"ΑΣ\xCC\x81", "ας\xCC\x81"},  // and after
      {"1Σ", "1σ"},                  // nothing cased before
      {"'Σ", "'σ"},
      {"ΑΣΣ", "ασς"},
      {"\xCA\xB0Σ", "\xCA\xB0ς"},  // U+02B0 is cased and case-ignorable: cased wins
      {"ΑΣ\xCA\xB0", "ασ\xCA\xB0"},
  };
  for (const auto& c : cases) EXPECT_EQ(tessary::unicode_lowercase(c.text), c.lower) << c.text;
}

TEST(UnicodeLowercase, GeneratedTablesMatchTheScript) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator runs on the build machine; the Linux builds check the tables";
#endif
  const std::filesystem::path ucd = "/usr/share/unicode";
  if (!std::filesystem::exists(ucd / "UnicodeData.txt")) {
    GTEST_SKIP() << "the Unicode Character Database (package unicode-data) is not installed";
  }
  const std::filesystem::path root = TESSARY_SOURCE_DIR;
  const std::string command =
      "python3 '" + (root / "tools/gen_unicode_lowercase.py").string() + "' --ucd '" + ucd.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe) << command;
  Bytes generated;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
    generated.insert(generated.end(), buffer, buffer + n);
  ASSERT_EQ(pclose(pipe.release()), 0) << command;
  EXPECT_TRUE(generated == ReadBytes(root / "src/index/unicode_lowercase_tables.cpp"))
      << "src/index/unicode_lowercase_tables.cpp is out of date: run tools/gen_unicode_lowercase.py --output "
         "src/index/unicode_lowercase_tables.cpp";
}

}  // namespace
}  // namespace tess_test
