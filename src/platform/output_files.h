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

// One output whose bytes come in pieces, all or nothing like OutputFiles:
// the pieces go to a new file beside the target (beside the file it links
// to, for a link), which commit() renames over the target. Until then the
// target is as it was; without a successful commit the new file is removed
// when the object goes away.
class StreamedOutput {
 public:
  // False for a device or pipe (or a link to one): such a target cannot be
  // replaced, and bytes written into it cannot be taken back; stage those
  // whole with OutputFiles.
  static bool can_stream(const Path& target);
  // Fails when the new file cannot be made.
  static Result<StreamedOutput> begin(const Path& target);

  Status append(std::span<const uint8_t> data);
  Status commit();

 private:
  StreamedOutput() = default;

  Path target_;
  TempFile file_;
  bool flush_ = false;
};

}  // namespace tessary
