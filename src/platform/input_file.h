// The whole of an input file, for reading. A regular file is mapped
// read-only, so that its bytes are read from the system's file cache as
// they are used rather than copied first; anything else (a pipe, a device)
// and any file the system does not map is read into memory instead.
#pragma once

#include <cstdint>
#include <span>

#include "platform/file_system.h"
#include "platform/mapped_file.h"
#include "platform/result.h"

namespace tessary {

class InputFile {
 public:
  // Fails like read_file(path, max_size, too_large): with the system's error
  // text, or with too_large's message when the file holds more than
  // max_size bytes.
  static Result<InputFile> open(const Path& path, uint64_t max_size, TooLargeMessage too_large);

  std::span<const uint8_t> bytes() const { return mapped_.data() != nullptr ? mapped_.bytes() : std::span(read_); }
  size_t size() const { return bytes().size(); }
  bool is_mapped() const { return mapped_.data() != nullptr; }

 private:
  MappedFile mapped_;
  Bytes read_;
};

}  // namespace tessary
