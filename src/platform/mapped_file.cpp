/*
 * Maps files read-only for MappedFile. map opens the file, checks its size, maps all of it and
 * closes the descriptor, so only the address and length remain until munmap. A moved-from object
 * holds a null pointer and size zero, which release skips.
 */
#include "platform/mapped_file.h"

#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace tessary {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// Releases the current mapping first, so none is leaked when one mapping replaces another.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

std::variant<MappedFile, OsError> MappedFile::open(const Path& path) { return map(path, false); }

std::optional<MappedFile> MappedFile::open_regular(const Path& path) {
  std::variant<MappedFile, OsError> mapped = map(path, true);
  // Any OsError is dropped here; the caller learns only that mapping was not possible.
  if (MappedFile* file = std::get_if<MappedFile>(&mapped)) return std::move(*file);
  return std::nullopt;
}

#ifndef _WIN32

std::variant<MappedFile, OsError> MappedFile::map(const Path& path, bool regular_only) {
  // Without O_NONBLOCK a pipe put in a regular file's place would block the
  // open until something writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) return OsError{errno};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return OsError{code};
  }
  if (regular_only && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return OsError{ENODEV};
  }
  // A size beyond SIZE_MAX would not fit size_t, so it fails with EFBIG.
  if (uint64_t(st.st_size) > SIZE_MAX) {
    ::close(fd);
    return OsError{EFBIG};
  }
  const size_t size = size_t(st.st_size);
  if (size == 0) {
    // Nothing to map (a zero-length mapping is refused by the system).
    ::close(fd);
    return MappedFile();
  }
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close, which may change it.
  const int code = errno;
  ::close(fd);
  if (p == MAP_FAILED) return OsError{code};
  return MappedFile(static_cast<const uint8_t*>(p), size);
}

void MappedFile::release() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

#endif  // !_WIN32 (the Windows side is in mapped_file_win32.cpp)

}  // namespace tessary
