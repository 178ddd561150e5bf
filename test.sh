#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   build/test   optimised, assertions on, warnings as errors (g++); then
#                installed into a temporary prefix, where a small C program
#                builds against the codec library through the CMake package
#                and through pkg-config and round-trips a buffer
#   build/asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer,
#                built with clang so that both compilers run on every change
#   build/fuzz   clang libFuzzer targets: each replays its seeds, then runs
#                30 seconds on a fresh corpus (two at a time); a finding fails
#   build/win    the Windows build (MinGW-w64 cross compiler): its unit tests,
#                and the command-line tests of build/test against tessary.exe,
#                under Wine
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$root/build"
# Package installation and build output go to log files under build/, shown
# only when that step fails.
source "$root/tools/ensure_packages.sh"
ensure_packages cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  unicode-data python3 g++-mingw-w64-x86-64-posix googletest wine64 pkg-config >"$root/build/packages.log" 2>&1 \
  || { cat "$root/build/packages.log" >&2; exit 1; }

jobs="$(nproc)"
configure_and_test() {
  local dir="$1"; shift
  local log="$root/build/$dir.log"
  if ! { cmake -S "$root" -B "$root/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DTESSARY_ASSERTS=ON -DTESSARY_WERROR=ON "$@" && ninja -C "$root/build/$dir" -j "$jobs"; } >"$log" 2>&1; then
    cat "$log"
    return 1
  fi
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs"
}

# Every stage runs; each ends in one summary line, printed again at the end.
summary=""
failed=0
stages=0
passed=0
stage() {
  local name="$1"; shift
  local start=$SECONDS result=passed
  echo "== $name"
  stages=$((stages + 1))
  "$@" || { result=failed; failed=1; }
  [ "$result" = failed ] || passed=$((passed + 1))
  summary+="$(printf '%-5s %s in %s min' "$name" "$result" \
    "$(awk -v s=$((SECONDS - start)) 'BEGIN { printf "%.1f", s / 60 }')")"$'\n'
}

# The Wine server of the Windows tests lingers after its last program: stop it.
stop_wine() {
  local server
  server="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
  if [ -x "$server" ] && [ -d "$root/build/win/wine-prefix" ]; then
    WINEPREFIX="$root/build/win/wine-prefix" "$server" -k >/dev/null 2>&1 || true
  fi
}

# The installed codec library, used from outside: the consumer in
# tests/consumer built both ways (CMake package, pkg-config) against build/test
# installed in a temporary prefix.
test_install() {
  local tmp log="$root/build/install.log" status=0
  tmp="$(mktemp -d)"
  {
    cmake --install "$root/build/test" --prefix "$tmp/prefix" &&
      cmake -S "$root/tests/consumer" -B "$tmp/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" &&
      ninja -C "$tmp/cmake" &&
      "$tmp/cmake/consumer" &&
      pcdir="$(dirname "$(find "$tmp/prefix" -name tessary.pc)")" &&
      cc -Wall -Wextra -Werror -o "$tmp/consumer-pc" "$root/tests/consumer/consumer.c" \
        $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs tessary) &&
      LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir tessary)" "$tmp/consumer-pc"
  } >"$log" 2>&1 || status=1
  rm -rf "$tmp"
  [ "$status" -eq 0 ] || cat "$log"
  return "$status"
}

# The sanitizer stage builds with clang. A build directory configured with
# another compiler starts afresh: switching the compiler of an existing cache
# would drop the options given here.
if [ -f "$root/build/asan/CMakeCache.txt" ] \
  && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$root/build/asan/CMakeCache.txt"; then
  rm -rf "$root/build/asan"
fi

stage test configure_and_test test
stage install test_install
stage asan configure_and_test asan -DTESSARY_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
stage fuzz "$root/fuzz/run.sh" -c -t 30 -j 2
trap stop_wine EXIT
stage win configure_and_test win -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTESSARY_HOST_TESTS="$root/build/test/tests/tessary_tests"

printf '\n%s' "$summary"
echo "stages: $passed passed, $((stages - passed)) failed"
exit "$failed"
