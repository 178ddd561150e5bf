#include <vector>

#include "cli/commands.h"
#include "patch/merge.h"
#include "platform/console.h"
#include "platform/path_text.h"

namespace tessary {

// merge <virgin_index.bin> <out_bundles2_dir> <patch_dir>...: one line per
// patch as it is merged, then the closing line.
Status cmd_merge(const Operands& operands) {
  const Path out_dir = path_from_arg(operands[1]);
  std::vector<Path> patch_dirs;
  for (size_t i = 2; i < operands.size(); ++i) patch_dirs.push_back(path_from_arg(operands[i]));
  Status merged = merge_patches(path_from_arg(operands[0]), out_dir, patch_dirs, [](const MergedPatch& p) {
    print_out("merged patch " + plain_path_text(p.patch_dir) + " -> " + p.bundle_file +
              " (redirects updated=" + std::to_string(p.updated) + ", added=" + std::to_string(p.added) + ")\n");
  });
  if (!merged) return merged;
  print_out("wrote merged Bundles2 -> " + plain_path_text(out_dir) + "\n");
  return Ok();
}

}  // namespace tessary
