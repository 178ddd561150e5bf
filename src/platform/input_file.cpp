#include "platform/input_file.h"

#include <optional>
#include <utility>

namespace tessary {

Result<InputFile> InputFile::open(const Path& path, uint64_t max_size, TooLargeMessage too_large) {
  InputFile file;
  if (path_kind(path) == PathKind::kRegular) {
    if (std::optional<MappedFile> mapped = MappedFile::open_regular(path)) {
      if (mapped->size() > max_size) return Failure{too_large(uint64_t(mapped->size()))};
      file.mapped_ = std::move(*mapped);
      return file;
    }
  }
  // Read instead; the reading also reports why the file cannot be opened.
  Result<Bytes> read = read_file(path, max_size, too_large);
  if (!read) return std::move(read).failure();
  file.read_ = std::move(*read);
  return file;
}

}  // namespace tessary
