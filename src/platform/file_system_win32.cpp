/*
 * Implements the same file-system layer with Win32 wide-character calls. Paths travel as UTF-16,
 * converted from and to UTF-8 by widen and narrow, and failures carry GetLastError codes formatted
 * by os_error_text. Handles are held by Handle, or by TempFile as an intptr_t in which -1 marks no
 * handle. Files read or written in place are opened with full sharing. The all-or-nothing write
 * goes create_beside, append, finish and replace_file, as on POSIX.
 */
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/wide_text.h"

namespace tessary {

// The code is a Windows error code, not errno, and os_error_message gives its text.
std::string os_error_text(int code) { return os_error_message(code) + " (os error " + std::to_string(code) + ")"; }

Path path_from_arg(const std::string& arg) { return Path(widen(arg)); }

std::string path_to_utf8(const Path& path) { return narrow(path.native()); }

namespace {

// Reads GetLastError at once, so it must directly follow the failing call.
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

// The limit is UINT64_MAX, so nothing can exceed it and the null too_large is never called.
Result<Bytes> read_file(const Path& path) { return read_file(path, UINT64_MAX, nullptr); }

Result<Bytes> read_file(const Path& path, uint64_t max_size, TooLargeMessage too_large) {
  Handle f{CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error_failure();
  Bytes data;
  try {
    // Disk files are read straight into storage of their size; anything
    // else (or a file that grows meanwhile) is read on in 64 KiB steps.
    LARGE_INTEGER size{};
    // Only disk files report a usable size. Pipes and character devices start with an empty buffer
    // and grow in steps.
    if (GetFileType(f.h) == FILE_TYPE_DISK) {
      if (!GetFileSizeEx(f.h, &size)) return last_error_failure();
      // For example, a 3 GiB file against a 2 GiB limit fails here with its size, before any read.
      if (uint64_t(size.QuadPart) > max_size) return Failure{too_large(uint64_t(size.QuadPart))};
      // The buffer has exactly the file's size, with no spare byte. The end shows once the loop
      // adds a 64 KiB step and the next read returns 0.
      data.resize(size_t(size.QuadPart));
    }
    size_t filled = 0;
    for (;;) {
      if (filled == data.size()) data.resize(filled + (1 << 16));
      // Each read asks for at most 1 GiB, which fits a DWORD, so a 3 GiB file takes at least three
      // reads.
      DWORD want = DWORD(std::min(data.size() - filled, kIoStep));
      DWORD got = 0;
      // Any read error other than a broken pipe fails the whole read, and the bytes already read
      // are discarded.
      if (!ReadFile(f.h, data.data() + filled, want, &got, nullptr)) {
        // A pipe whose writer has gone is the end of its data.
        if (GetLastError() == ERROR_BROKEN_PIPE) break;
        return last_error_failure();
      }
      if (got == 0) break;
      filled += got;
      // Checked after every read, so an endless pipe stops soon after it passes the limit.
      if (filled > max_size) return Failure{too_large(std::nullopt)};
    }
    data.resize(filled);
  } catch (const std::bad_alloc&) {
    // A bad_alloc from resize becomes the Windows out-of-memory code, matching the other failures.
    return Failure{os_error_text(ERROR_NOT_ENOUGH_MEMORY)};
  }
  return data;
}

namespace {

Status write_all(HANDLE h, std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    DWORD put = 0;
    // Writes at most 1 GiB per call and goes on after the number of bytes reported written.
    if (!WriteFile(h, p, DWORD(std::min(left, kIoStep)), &put, nullptr)) return last_error_failure();
    p += put;
    left -= put;
  }
  return Ok();
}

}  // namespace

namespace {

// TempFile keeps its handle as an intptr_t, the same field that holds a descriptor on POSIX. These
// helpers convert it back and name the empty state.
HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
constexpr intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE

}  // namespace

Result<TempFile> TempFile::create_beside(const Path& target) {
  static std::atomic<unsigned> counter{0};
  const Path dir = target.parent_path();
  for (;;) {
    TempFile file;
    // The process id plus a process-wide counter makes the name. CREATE_NEW fails on a name that
    // already exists, and the loop then tries the next number.
    file.path_ =
        dir / (L".tessary-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp");
    // Share mode 0: no other open of the file succeeds while it is being written.
    HANDLE h = CreateFileW(file.path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return last_error_failure();
    }
    file.handle_ = reinterpret_cast<intptr_t>(h);
    return file;
  }
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // Closes and deletes this object's unfinished file before taking over the other's.
    discard();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  if (handle_ == kNoHandle) return;
  CloseHandle(as_handle(handle_));
  // The handle is closed before the delete, because the file was opened without delete sharing and
  // cannot be removed while that handle is open.
  DeleteFileW(path_.c_str());
  handle_ = kNoHandle;
}

Status TempFile::append(std::span<const uint8_t> data) { return write_all(as_handle(handle_), data); }

Result<Path> TempFile::finish(bool flush) {
  // When the flush fails the handle stays set, so the destructor still closes and deletes the
  // file.
  if (flush && !FlushFileBuffers(as_handle(handle_))) return last_error_failure();
  // Cleared before CloseHandle so that discard() cannot act on the handle again.
  HANDLE h = as_handle(std::exchange(handle_, kNoHandle));
  // A failed close may mean not all bytes landed. The code is saved before DeleteFileW can
  // overwrite it.
  if (!CloseHandle(h)) {
    const DWORD code = GetLastError();
    DeleteFileW(path_.c_str());
    return Failure{os_error_text(int(code))};
  }
  return std::move(path_);
}

Status replace_file(const Path& from, const Path& to) {
  // REPLACE_EXISTING overwrites the target, and WRITE_THROUGH makes the call return only once the
  // move has reached the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error_failure();
  }
  return Ok();
}

void remove_file_quietly(const Path& path) { DeleteFileW(path.c_str()); }

void remove_empty_dir_quietly(const Path& path) { RemoveDirectoryW(path.c_str()); }

PathKind path_kind(const Path& path) {
  // Opened with no access rights and with backup semantics so that directories open too; the
  // handle is only queried.
  Handle f{CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) {
    // Names of devices (NUL, CON) open only with access rights.
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? PathKind::kMissing : PathKind::kOther;
  }
  // A handle that opens but is no disk file, such as a pipe or a console, counts as other.
  if (GetFileType(f.h) != FILE_TYPE_DISK) return PathKind::kOther;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(f.h, &info)) return PathKind::kOther;
  // The open follows links, so a link's target decides whether the path is regular or a directory.
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kRegular;
}

Status write_in_place(const Path& path, std::span<const uint8_t> data) {
  // OPEN_EXISTING: a missing path fails rather than being created.
  Handle f{CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error_failure();
  Status written = write_all(f.h, data);
  if (!written) return written;
  // Handle gives up the handle first so its destructor does not close it twice; a close failure is
  // reported.
  HANDLE h = f.h;
  f.h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return last_error_failure();
  return Ok();
}

bool path_exists(const Path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<FileId> file_id(const Path& path) {
  // Opened without access rights, following links; directories need the
  // backup-semantics flag to open.
  Handle f{CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(f.h, &info)) return std::nullopt;
  // The index comes in two 32-bit halves: high 0x1 and low 0x2 give 0x100000002.
  return FileId{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool is_regular_file(const Path& path) {
  // Opened without access rights, following links, so that a link to a file
  // counts as a file; directories need the backup-semantics flag to open.
  Handle f{CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // The && order means info is read only after GetFileInformationByHandle succeeds, and a pipe or
  // device is never regular.
  return GetFileType(f.h) == FILE_TYPE_DISK && GetFileInformationByHandle(f.h, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Reads attributes only, so a path naming a file gives false.
bool is_existing_directory(const Path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Status create_dir_all(const Path& path) {
  // An empty path has nothing to make, such as the parent of a bare file name.
  if (path.empty() || is_existing_directory(path)) return Ok();
  if (CreateDirectoryW(path.c_str(), nullptr)) return Ok();
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    // A parent is missing: make the parents first, then try again.
    Path parent = path.parent_path();
    // Stops at a root, whose parent_path is itself, so the recursion ends. For C:\a\b it makes
    // C:\a first, then retries C:\a\b.
    if (!parent.empty() && parent != path) {
      Status made = create_dir_all(parent);
      if (!made) return made;
      if (CreateDirectoryW(path.c_str(), nullptr)) return Ok();
      error = GetLastError();
    }
  }
  // Made by someone else in the meantime.
  if (error == ERROR_ALREADY_EXISTS && is_existing_directory(path)) return Ok();
  // Any other error, or an existing name that is not a directory, fails with that code.
  return Failure{os_error_text(int(error))};
}

Result<std::vector<Path>> list_dir(const Path& path) {
  std::vector<Path> entries;
  WIN32_FIND_DATAW found;
  // Lists by the pattern path\* and gets the first match together with the handle.
  HANDLE find = FindFirstFileW((path / L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Only a drive's root can have no entries at all (not even "." and "..").
    if (error == ERROR_FILE_NOT_FOUND) return entries;
    return Failure{os_error_text(int(error))};
  }
  // Starts as the normal end code so that the catch can replace it with the memory error.
  DWORD error = ERROR_NO_MORE_FILES;
  try {
    do {
      std::wstring_view name(found.cFileName);
      if (name != L"." && name != L"..") entries.push_back(path / Path(name));
    } while (FindNextFileW(find, &found));
    // FindNextFileW leaves ERROR_NO_MORE_FILES at the normal end. Any other code is reported as a
    // failure after the handle is closed.
    error = GetLastError();
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Reached on every path after a successful FindFirstFileW, including after bad_alloc.
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) return Failure{os_error_text(int(error))};
  return entries;
}

}  // namespace tessary

#endif  // _WIN32
