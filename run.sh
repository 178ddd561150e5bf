#!/usr/bin/env bash
# Builds the tool once (Release, in build/release) and runs it:
#   ./run.sh ARGS...      same as: tessary ARGS...
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/tools/ensure_packages.sh"
ensure_packages cmake ninja-build g++

build="$root/build/release"
log="$build.log"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF >"$log" 2>&1 \
    || { cat "$log" >&2; exit 1; }
fi
ninja -C "$build" tessary >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
exec "$build/tessary" "$@"
