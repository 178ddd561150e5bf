#include "platform/output_files.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

namespace tessary {

OutputFiles::~OutputFiles() {
  if (committed_) return;
  for (const Staged& s : staged_) remove_file_quietly(s.temp);
  for (const Path& p : created_) remove_file_quietly(p);
  for (auto it = made_dirs_.rbegin(); it != made_dirs_.rend(); ++it) remove_empty_dir_quietly(*it);
}

Status OutputFiles::make_dirs(const Path& dir) {
  // The missing ancestors, nearest the root first; made by create_dir_all.
  std::vector<Path> missing;
  for (Path p = dir; !p.empty() && !path_exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p.parent_path() == p) break;
  }
  Status made = create_dir_all(dir);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (path_kind(*it) == PathKind::kDirectory) made_dirs_.push_back(*it);
  }
  return made;
}

Status OutputFiles::stage(const Path& link_or_target, std::span<const uint8_t> data) {
  // A link is followed: the file it points to is replaced and the link
  // stays, as when the file is written through it.
  Path target = link_or_target;
  std::error_code ec;
  if (std::filesystem::is_symlink(link_or_target, ec)) {
    Path resolved = std::filesystem::canonical(link_or_target, ec);
    if (!ec) target = std::move(resolved);
  }
  const PathKind kind = path_kind(target);
  if (kind == PathKind::kOther) return write_in_place(target, data);
  Result<Path> temp = write_temp_beside(target, data);
  if (!temp) return std::move(temp).failure();
  auto same = std::find_if(staged_.begin(), staged_.end(), [&](const Staged& s) { return s.target == target; });
  if (same != staged_.end()) {
    remove_file_quietly(same->temp);
    same->temp = std::move(*temp);
  } else {
    staged_.push_back(Staged{target, std::move(*temp), kind != PathKind::kMissing});
  }
  return Ok();
}

Status OutputFiles::commit() {
  for (size_t i = 0; i < staged_.size(); ++i) {
    const Staged& s = staged_[i];
    Status replaced = replace_file(s.temp, s.target);
    if (!replaced) {
      // Renamed ones are no longer temporary files; the rest still are.
      staged_.erase(staged_.begin(), staged_.begin() + ptrdiff_t(i));
      return replaced;
    }
    if (!s.target_existed) created_.push_back(s.target);
  }
  committed_ = true;
  return Ok();
}

Status write_file(const Path& path, std::span<const uint8_t> data) {
  OutputFiles out;
  if (Status staged = out.stage(path, data); !staged) return staged;
  return out.commit();
}

}  // namespace tessary
