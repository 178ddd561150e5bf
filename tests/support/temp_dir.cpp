/*
 * Creates a uniquely named directory under the system temporary directory on construction, and
 * removes it with all its contents on destruction.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <random>
#include <stdexcept>

namespace tess_test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a collision tries another
  // random name, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tessary-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tess_test
