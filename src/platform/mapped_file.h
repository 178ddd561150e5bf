// A whole file mapped read-only into memory. Other processes may go on
// reading, writing or deleting the file meanwhile. The file handle is closed
// once the mapping exists; the mapping is released when the object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace tessary {

class MappedFile {
 public:
  // The mapping, or the operating-system error that prevented it. An empty
  // file gives an empty mapping.
  static std::variant<MappedFile, OsError> open(const Path& path);
  // The mapping of a regular file; none when the path names anything else
  // (a pipe, a device, a directory), cannot be opened or is not mapped.
  static std::optional<MappedFile> open_regular(const Path& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  static std::variant<MappedFile, OsError> map(const Path& path, bool regular_only);
  void release();

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tessary
