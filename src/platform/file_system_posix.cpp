#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/file_system.h"
#include "platform/utf8.h"

namespace tessary {

std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Path path_from_arg(const std::string& arg) { return Path(arg); }

std::string path_to_utf8(const Path& path) { return utf8_lossy(path.native()); }

namespace {

Failure errno_failure() { return Failure{os_error_text(errno)}; }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<Bytes> read_file(const Path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return errno_failure();
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return errno_failure();
  Bytes data;
  try {
    // Regular files are read straight into storage of their size; anything
    // else (or a file that grows meanwhile) is read on in 64 KiB steps.
    size_t filled = 0;
    // One byte beyond the size lets the end of the file show without
    // growing (and copying) the buffer.
    data.resize(S_ISREG(st.st_mode) ? size_t(st.st_size) + 1 : 0);
    for (;;) {
      if (filled == data.size()) data.resize(filled + (1 << 16));
      ssize_t r = ::read(f.fd, data.data() + filled, data.size() - filled);
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno_failure();
      }
      if (r == 0) break;
      filled += size_t(r);
    }
    data.resize(filled);
  } catch (const std::bad_alloc&) {
    return Failure{os_error_text(ENOMEM)};
  }
  return data;
}

Status write_file(const Path& path, std::span<const uint8_t> data) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (f.fd < 0) return errno_failure();
  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t r = ::write(f.fd, p, left);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    p += r;
    left -= size_t(r);
  }
  if (::close(f.fd) != 0) {
    f.fd = -1;
    return errno_failure();
  }
  f.fd = -1;
  return Ok();
}

bool is_regular_file(const Path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status create_dir_all(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Failure{os_error_text(ec.value())};
  return Ok();
}

Result<std::vector<Path>> list_dir(const Path& path) {
  std::error_code ec;
  std::vector<Path> entries;
  std::filesystem::directory_iterator it(path, ec), end;
  if (ec) return Failure{os_error_text(ec.value())};
  for (; it != end; it.increment(ec)) {
    if (ec) return Failure{os_error_text(ec.value())};
    entries.push_back(it->path());
  }
  if (ec) return Failure{os_error_text(ec.value())};
  return entries;
}

}  // namespace tessary

#endif  // !_WIN32
