#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   build/test   optimised, assertions on, warnings as errors
#   build/asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/tools/ensure_packages.sh"
ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev unicode-data python3

jobs="$(nproc)"
configure_and_test() {
  local dir="$1"; shift
  echo "== $dir"
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARY_ASSERTS=ON -DTESSARY_WERROR=ON "$@" >/dev/null
  ninja -C "$root/build/$dir" -j "$jobs"
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs"
}

configure_and_test test
configure_and_test asan -DTESSARY_SANITIZE=ON
