// Merging patch packages into an index.
//
// Each patch directory holds a complete index of its own and one payload
// bundle. The patch's file records that point into the payload bundle (its
// redirects) are carried over into the virgin index, pointing at a copy of
// the payload bundle under a new name; files the virgin index lacks are
// added. The output directory receives the copied bundles and the merged
// index, and is meant to be laid over the game's Bundles2 directory.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessary {

// What one patch contributed.
struct MergedPatch {
  Path patch_dir;
  std::string bundle_file;  // the file name of its copied payload bundle
  size_t updated = 0;       // virgin records redirected
  size_t added = 0;         // records appended
};

// Called for each patch, in order, as soon as it is merged in memory.
using MergedPatchReport = std::function<void(const MergedPatch&)>;

// Merges the patch directories, in order, into the index file
// `virgin_index` and writes the copied payload bundles and the merged
// "_.index.bin" into `out_dir`. Nothing is written (not even `out_dir`
// made) until every input is read and checked; then all outputs are written
// or none. The copied bundles are named "Quib_{patch dir name}_{counter}":
// 0, 1, ... in a fresh merge, skipping names that the index already has as
// bundle records or that are files in `out_dir`, so that merging again into
// the same directory keeps the earlier patches. No output may be a file that
// was read, except that the merged index may replace `virgin_index`.
Status merge_patches(const Path& virgin_index, const Path& out_dir, std::span<const Path> patch_dirs,
                     const MergedPatchReport& report);

}  // namespace tessary
