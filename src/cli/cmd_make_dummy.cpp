/*
 * Runs make-dummy: builds the dummy package from the index, logical path and bundle stem, then
 * prints its directory.
 */
#include "cli/commands.h"
#include "patch/make_dummy.h"
#include "platform/console.h"
#include "platform/path_text.h"

namespace tessary {

// make-dummy <virgin_index.bin> <out_package_dir> <logical_path> <bundle_stem>
Status cmd_make_dummy(const Operands& operands) {
  const Path out_package = path_from_arg(operands[1]);
  // On failure nothing is printed and the message goes back to the dispatcher.
  Status made = make_dummy_package(path_from_arg(operands[0]), out_package, operands[2], operands[3]);
  if (!made) return made;
  print_out("dummy package at " + plain_path_text(out_package) + "\n");
  return Ok();
}

}  // namespace tessary
