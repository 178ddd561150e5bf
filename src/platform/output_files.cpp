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

namespace {

// A link is followed: the file it points to is replaced and the link stays,
// as when the file is written through it.
Path followed(const Path& link_or_target) {
  std::error_code ec;
  if (std::filesystem::is_symlink(link_or_target, ec)) {
    Path resolved = std::filesystem::canonical(link_or_target, ec);
    if (!ec) return resolved;
  }
  return link_or_target;
}

// Only bytes that replace others are flushed to the disk before the rename:
// after a crash the target holds its old bytes or all the new ones. A new
// output may at worst be left incomplete, its inputs intact.
bool needs_flush(PathKind target_kind) { return target_kind != PathKind::kMissing; }

}  // namespace

Status OutputFiles::stage(const Path& link_or_target, std::span<const uint8_t> data) {
  const Path target = followed(link_or_target);
  const PathKind kind = path_kind(target);
  if (kind == PathKind::kOther) return write_in_place(target, data);
  Result<Path> temp = write_temp_beside(target, data, needs_flush(kind));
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

Result<Path> write_temp_beside(const Path& target, std::span<const uint8_t> data, bool flush) {
  Result<TempFile> file = TempFile::create_beside(target);
  if (!file) return std::move(file).failure();
  // On failure the file goes away with its object.
  if (Status written = file->append(data); !written) return std::move(written).failure();
  return file->finish(flush);
}

Status write_file(const Path& path, std::span<const uint8_t> data) {
  OutputFiles out;
  if (Status staged = out.stage(path, data); !staged) return staged;
  return out.commit();
}

}  // namespace tessary

namespace tessary {

bool StreamedOutput::can_stream(const Path& target) { return path_kind(target) != PathKind::kOther; }

Result<StreamedOutput> StreamedOutput::begin(const Path& link_or_target) {
  StreamedOutput out;
  out.target_ = followed(link_or_target);
  out.flush_ = needs_flush(path_kind(out.target_));
  Result<TempFile> file = TempFile::create_beside(out.target_);
  if (!file) return std::move(file).failure();
  out.file_ = std::move(*file);
  return out;
}

Status StreamedOutput::append(std::span<const uint8_t> data) { return file_.append(data); }

Status StreamedOutput::commit() {
  Result<Path> temp = file_.finish(flush_);
  if (!temp) return std::move(temp).failure();
  Status replaced = replace_file(*temp, target_);
  if (!replaced) remove_file_quietly(*temp);
  return replaced;
}

}  // namespace tessary
