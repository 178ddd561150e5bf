#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   build/test   optimised, assertions on, warnings as errors
#   build/asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   build/fuzz   clang libFuzzer targets: each replays its seeds, then runs
#                30 seconds on a fresh corpus (two at a time); a finding fails
#   build/win    the Windows build (MinGW-w64 cross compiler): its unit tests,
#                and the command-line tests of build/test against tessary.exe,
#                under Wine
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/tools/ensure_packages.sh"
ensure_packages cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  unicode-data python3 g++-mingw-w64-x86-64-posix googletest wine64

jobs="$(nproc)"
configure_and_test() {
  local dir="$1"; shift
  echo "== $dir"
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARY_ASSERTS=ON -DTESSARY_WERROR=ON "$@" >/dev/null
  ninja -C "$root/build/$dir" -j "$jobs"
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs"
}

# The Wine server of the Windows tests lingers after its last program: stop it.
stop_wine() {
  local server
  server="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
  if [ -x "$server" ] && [ -d "$root/build/win/wine-prefix" ]; then
    WINEPREFIX="$root/build/win/wine-prefix" "$server" -k >/dev/null 2>&1 || true
  fi
}

configure_and_test test
configure_and_test asan -DTESSARY_SANITIZE=ON

echo "== fuzz"
"$root/fuzz/run.sh" -c -t 30 -j 2

trap stop_wine EXIT
configure_and_test win -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTESSARY_HOST_TESTS="$root/build/test/tests/tessary_tests"
