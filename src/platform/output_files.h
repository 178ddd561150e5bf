// The files one command writes, made all or nothing. Each output is first
// written whole to a new file beside its target; only when every output is
// written are they renamed over their targets, in order. Until then no
// target changes. Whatever this object made is removed again when it goes
// away without a successful commit: its temporary files, the directories it
// created and, should a rename fail part way, the outputs already renamed to
// paths where nothing was before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessary {

class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();

  // Creates the directory and every missing parent, remembering which ones
  // it made.
  Status make_dirs(const Path& dir);
  // Writes `data` beside `target` (beside the file it links to, for a
  // link). A target staged twice takes the later bytes. A device or pipe is
  // written at once, in place.
  Status stage(const Path& target, std::span<const uint8_t> data);
  // Renames every staged file over its target.
  Status commit();

 private:
  struct Staged {
    Path target;
    Path temp;
    bool target_existed;
  };
  std::vector<Staged> staged_;
  std::vector<Path> made_dirs_;  // in the order made: parents first
  std::vector<Path> created_;    // targets that commit brought into being
  bool committed_ = false;
};

}  // namespace tessary
