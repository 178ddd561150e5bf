#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <new>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/wide_text.h"

namespace tessary {

std::string os_error_text(int code) { return os_error_message(code) + " (os error " + std::to_string(code) + ")"; }

Path path_from_arg(const std::string& arg) { return Path(widen(arg)); }

std::string path_to_utf8(const Path& path) { return narrow(path.native()); }

namespace {

Failure last_error_failure() { return Failure{os_error_text(int(GetLastError()))}; }

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Other programs may read, write, rename or delete a file while the tool
// has it open, as on POSIX systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take 32-bit lengths: large files go in steps.
constexpr size_t kIoStep = size_t(1) << 30;

}  // namespace

Result<Bytes> read_file(const Path& path) {
  Handle f{CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error_failure();
  Bytes data;
  try {
    // Disk files are read straight into storage of their size; anything
    // else (or a file that grows meanwhile) is read on in 64 KiB steps.
    LARGE_INTEGER size{};
    if (GetFileType(f.h) == FILE_TYPE_DISK) {
      if (!GetFileSizeEx(f.h, &size)) return last_error_failure();
      data.resize(size_t(size.QuadPart));
    }
    size_t filled = 0;
    for (;;) {
      if (filled == data.size()) data.resize(filled + (1 << 16));
      DWORD want = DWORD(std::min(data.size() - filled, kIoStep));
      DWORD got = 0;
      if (!ReadFile(f.h, data.data() + filled, want, &got, nullptr)) {
        // A pipe whose writer has gone is the end of its data.
        if (GetLastError() == ERROR_BROKEN_PIPE) break;
        return last_error_failure();
      }
      if (got == 0) break;
      filled += got;
    }
    data.resize(filled);
  } catch (const std::bad_alloc&) {
    return Failure{os_error_text(ERROR_NOT_ENOUGH_MEMORY)};
  }
  return data;
}

Status write_file(const Path& path, std::span<const uint8_t> data) {
  Handle f{CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error_failure();
  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    DWORD put = 0;
    if (!WriteFile(f.h, p, DWORD(std::min(left, kIoStep)), &put, nullptr)) return last_error_failure();
    p += put;
    left -= put;
  }
  HANDLE h = f.h;
  f.h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return last_error_failure();
  return Ok();
}

bool is_regular_file(const Path& path) {
  // Opened without access rights, following links, so that a link to a file
  // counts as a file; directories need the backup-semantics flag to open.
  Handle f{CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(f.h) == FILE_TYPE_DISK && GetFileInformationByHandle(f.h, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

bool is_existing_directory(const Path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Status create_dir_all(const Path& path) {
  if (path.empty() || is_existing_directory(path)) return Ok();
  if (CreateDirectoryW(path.c_str(), nullptr)) return Ok();
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    // A parent is missing: make the parents first, then try again.
    Path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      Status made = create_dir_all(parent);
      if (!made) return made;
      if (CreateDirectoryW(path.c_str(), nullptr)) return Ok();
      error = GetLastError();
    }
  }
  // Made by someone else in the meantime.
  if (error == ERROR_ALREADY_EXISTS && is_existing_directory(path)) return Ok();
  return Failure{os_error_text(int(error))};
}

Result<std::vector<Path>> list_dir(const Path& path) {
  std::vector<Path> entries;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((path / L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Only a drive's root can have no entries at all (not even "." and "..").
    if (error == ERROR_FILE_NOT_FOUND) return entries;
    return Failure{os_error_text(int(error))};
  }
  DWORD error = ERROR_NO_MORE_FILES;
  try {
    do {
      std::wstring_view name(found.cFileName);
      if (name != L"." && name != L"..") entries.push_back(path / Path(name));
    } while (FindNextFileW(find, &found));
    error = GetLastError();
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) return Failure{os_error_text(int(error))};
  return entries;
}

}  // namespace tessary

#endif  // _WIN32
