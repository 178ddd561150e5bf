/*
 * Whole-file binary read and write helpers for tests, plus a text-to-bytes conversion; failing to
 * open a file throws std::runtime_error naming the path.
 */
#include "support/file_util.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tess_test {

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const Bytes& data) {
  // Truncates any existing file, so afterwards it holds exactly data.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace tess_test
