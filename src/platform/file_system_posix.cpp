/*
 * Implements the file-system layer with POSIX calls. Each failure becomes a Failure that carries
 * the errno text from os_error_text. Descriptors are held by Fd, which closes them when it leaves
 * scope, or by TempFile, whose discard() closes and unlinks the file until finish() hands over its
 * path. An all-or-nothing write runs create_beside, append, finish and then replace_file, whose
 * rename puts the new file in the target's place.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/utf8.h"

namespace tessary {

std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Path path_from_arg(const std::string& arg) { return Path(arg); }

std::string path_to_utf8(const Path& path) { return utf8_lossy(path.native()); }

namespace {

// Reads errno at once, so it must be called directly after the failing call, before anything else
// can change errno.
Failure errno_failure() { return Failure{os_error_text(errno)}; }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// The limit is UINT64_MAX here, so filled or st_size can never exceed it and the null too_large is
// never called.
Result<Bytes> read_file(const Path& path) { return read_file(path, UINT64_MAX, nullptr); }

Result<Bytes> read_file(const Path& path, uint64_t max_size, TooLargeMessage too_large) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return errno_failure();
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return errno_failure();
  const bool regular = S_ISREG(st.st_mode);
  // A regular file's size is known up front, so an oversized one fails before any byte is read;
  // for example, a 10 MiB file against a 1 MiB limit reports 10485760.
  if (regular && uint64_t(st.st_size) > max_size) return Failure{too_large(uint64_t(st.st_size))};
  Bytes data;
  try {
    // Regular files are read straight into storage of their size; anything
    // else (or a file that grows meanwhile) is read on in 64 KiB steps.
    size_t filled = 0;
    // One byte beyond the size lets the end of the file show without
    // growing (and copying) the buffer.
    data.resize(regular ? size_t(st.st_size) + 1 : 0);
    for (;;) {
      // A full buffer grows by one 64 KiB step. For a 100-byte regular file the buffer starts at
      // 101 bytes: the first read fills 100, the second returns 0 and the loop ends without
      // growing.
      if (filled == data.size()) data.resize(filled + (1 << 16));
      ssize_t r = ::read(f.fd, data.data() + filled, data.size() - filled);
      if (r < 0) {
        // A read interrupted by a signal is simply retried.
        if (errno == EINTR) continue;
        return errno_failure();
      }
      if (r == 0) break;
      filled += size_t(r);
      // Checked after every read, so a pipe fails as soon as it passes the limit, not after it has
      // been read to its end.
      if (filled > max_size) return Failure{too_large(std::nullopt)};
    }
    // Drops the unused tail of the last step or of the spare byte.
    data.resize(filled);
  } catch (const std::bad_alloc&) {
    // An allocation failure is reported like a system error, with the ENOMEM text.
    return Failure{os_error_text(ENOMEM)};
  }
  return data;
}

namespace {

// A write may put out fewer bytes than asked, so the loop goes on after what went out and retries
// on EINTR.
Status write_all(int fd, std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t r = ::write(fd, p, left);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    p += r;
    left -= size_t(r);
  }
  return Ok();
}

}  // namespace

Result<TempFile> TempFile::create_beside(const Path& target) {
  // Shared by every call in the process. Together with the process id it makes each name unique,
  // while O_EXCL plus the retry on EEXIST steps past any name already taken.
  static std::atomic<unsigned> counter{0};
  const Path dir = target.parent_path();
  for (;;) {
    TempFile file;
    file.path_ = dir / (".tessary-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    const int fd = ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno_failure();
    }
    file.handle_ = fd;
    return file;
  }
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // This object's own unfinished file is closed and removed before it takes over the other's.
    discard();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  // A handle of -1 means finished or moved from, and then the file stays.
  if (handle_ < 0) return;
  ::close(int(handle_));
  ::unlink(path_.c_str());
  handle_ = -1;
}

Status TempFile::append(std::span<const uint8_t> data) { return write_all(int(handle_), data); }

Result<Path> TempFile::finish(bool flush) {
  // When fsync fails the handle stays set, so the destructor still closes and removes the file.
  if (flush && ::fsync(int(handle_)) != 0) return errno_failure();
  const int fd = int(std::exchange(handle_, -1));
  // handle_ is already cleared, so discard() never acts on it again. A failed close can mean lost
  // bytes, so the file is unlinked and the error reported.
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(path_.c_str());
    return Failure{os_error_text(code)};
  }
  return std::move(path_);
}

Status replace_file(const Path& from, const Path& to) {
  // rename replaces the target in one step within a file system, and create_beside puts the temp
  // file in the target's own directory.
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
  return Ok();
}

void remove_file_quietly(const Path& path) { ::unlink(path.c_str()); }

void remove_empty_dir_quietly(const Path& path) { ::rmdir(path.c_str()); }

PathKind path_kind(const Path& path) {
  struct stat st;
  // stat follows links, so a link to a regular file counts as regular and a dangling link as
  // missing.
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

Status write_in_place(const Path& path, std::span<const uint8_t> data) {
  // There is no O_CREAT, so a missing path fails; O_TRUNC empties what is there before writing.
  Fd f{::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
  if (f.fd < 0) return errno_failure();
  Status written = write_all(f.fd, data);
  if (!written) return written;
  // Fd gives up the descriptor first so its destructor does not close it twice; a close error is
  // reported because it can mean lost bytes.
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return errno_failure();
  return Ok();
}

bool path_exists(const Path& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileId> file_id(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool is_regular_file(const Path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status create_dir_all(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // ec.value() holds an errno code here, so the message is formatted like the other failures.
  if (ec) return Failure{os_error_text(ec.value())};
  return Ok();
}

Result<std::vector<Path>> list_dir(const Path& path) {
  std::error_code ec;
  std::vector<Path> entries;
  std::filesystem::directory_iterator it(path, ec), end;
  if (ec) return Failure{os_error_text(ec.value())};
  // increment with an error code does not throw; its error is caught at the next check or after
  // the loop.
  for (; it != end; it.increment(ec)) {
    if (ec) return Failure{os_error_text(ec.value())};
    entries.push_back(it->path());
  }
  if (ec) return Failure{os_error_text(ec.value())};
  return entries;
}

}  // namespace tessary

#endif  // !_WIN32
