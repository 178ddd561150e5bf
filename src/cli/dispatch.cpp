/*
 * Runs one invocation by matching the first argument against a fixed command table, checking the
 * operand count, and turning the outcome into an exit status: 0, or 1 with a FAIL line on standard
 * error, or 2 with the usage text when there are no arguments.
 */
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "platform/console.h"

namespace tessary {
namespace {

struct Command {
  std::string_view word;
  std::string_view usage;  // also the failure message on a wrong operand count
  size_t min_operands;
  size_t max_operands;
  Status (*body)(const Operands&);
};

// As max_operands it lets any count at or above the minimum pass, as merge needs.
constexpr size_t kUnbounded = size_t(-1);

constexpr Command kCommands[] = {
    {"unpack", "unpack <index.bin> <out_payload.bin>", 2, 2, cmd_unpack},
    {"pack", "pack <payload.bin> <out_index.bin>", 2, 2, cmd_pack},
    {"extract-index", "extract-index <Content.ggpk> <out_index.bin>", 2, 2, cmd_extract_index},
    {"merge", "merge <virgin_index.bin> <out_bundles2_dir> <patch_dir>...", 3, kUnbounded, cmd_merge},
    {"make-dummy", "make-dummy <virgin_index.bin> <out_package_dir> <logical_path> <bundle_stem>", 4, 4,
     cmd_make_dummy},
};

std::string version_line() { return std::string("tessary ") + kVersion + "\n"; }

std::string usage_text() {
  std::string text = version_line() + "usage:\n  tessary --version\n";
  for (const Command& c : kCommands) {
    text += "  tessary ";
    text += c.usage;
    text += "\n";
  }
  return text;
}

int fail(std::string_view message) {
  std::string line = "FAIL: ";
  line += message;
  line += "\n";
  print_err(line);
  return 1;
}

}  // namespace

int run_tessary(const std::vector<std::string>& args) {
  if (args.empty()) {
    print_err(usage_text());
    return 2;
  }
  const std::string& word = args[0];
  // Version words are checked before the table, so they need no entry; any arguments after them
  // are ignored.
  if (word == "--version" || word == "-V" || word == "version") {
    print_out(version_line());
    return 0;
  }
  for (const Command& c : kCommands) {
    if (word != c.word) continue;
    Operands operands(args.begin() + 1, args.end());
    // For example, merge with two operands misses its minimum of 3 and fails with its usage line.
    if (operands.size() < c.min_operands || operands.size() > c.max_operands) return fail(c.usage);
    Status status = c.body(operands);
    if (!status) return fail(status.error());
    return 0;
  }
  return fail("unknown cmd " + word);
}

}  // namespace tessary
