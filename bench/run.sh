#!/usr/bin/env bash
# The whole benchmark suite in one command, on a fresh Debian machine:
# installs what is missing, builds the tool and the benchmark programs
# (Release, build/bench), builds the corpus (cached in bench/corpus/), then
# prints the codec tables and the command table.
#
#   bench/run.sh [tessary-bench options]     e.g. --budget 1 --only Kestrel
#   COMMANDS=0 bench/run.sh                  codec tables only
#
# The output is also kept in bench/corpus/results.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/ensure_packages.sh"
ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
  libzstd-dev liblz4-dev zlib1g-dev libdeflate-dev liblzma-dev time

build="$root/build/bench"
log="$build.log"
start=$SECONDS
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARY_BENCH=ON >"$log" 2>&1 \
    || { cat "$log" >&2; exit 1; }
fi
echo "building in $build" >&2
ninja -C "$build" -j 2 tessary tessary-bench tessary-corpus >"$log" 2>&1 || { cat "$log" >&2; exit 1; }

mapfile -t files < <("$root/bench/corpus.sh" "$build/bench/tessary-corpus")
[ ${#files[@]} -gt 0 ] || { echo "run.sh: no corpus" >&2; exit 1; }

results="$root/bench/corpus/results.md"
status=0
"$build/bench/tessary-bench" "$@" "${files[@]}" | tee "$results" || status=1
if [ "${COMMANDS:-1}" != 0 ]; then
  echo | tee -a "$results"
  "$root/bench/commands.sh" "$build" | tee -a "$results" || status=1
fi
echo "run.sh: done in $((SECONDS - start)) s (after installing packages); results in $results" >&2
exit $status
