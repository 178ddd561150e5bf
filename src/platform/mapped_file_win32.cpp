#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/mapped_file.h"

namespace tessary {

std::variant<MappedFile, OsError> MappedFile::map(const Path& path, bool regular_only) {
  // Read, write and delete sharing: the game or another tool may hold the
  // archive open, and may even replace it, while it is mapped here.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OsError{int(GetLastError())};
  if (regular_only && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return OsError{ERROR_INVALID_FUNCTION};
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    const int code = int(GetLastError());
    CloseHandle(file);
    return OsError{code};
  }
  if (size.QuadPart == 0) {
    // Nothing to map (the system refuses a mapping of an empty file).
    CloseHandle(file);
    return MappedFile();
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const int mapping_code = int(GetLastError());
  CloseHandle(file);
  if (mapping == nullptr) return OsError{mapping_code};
  // The view keeps the mapping (and the file) alive once both handles are closed.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const int view_code = int(GetLastError());
  CloseHandle(mapping);
  if (view == nullptr) return OsError{view_code};
  return MappedFile(static_cast<const uint8_t*>(view), size_t(size.QuadPart));
}

void MappedFile::release() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tessary

#endif  // _WIN32
