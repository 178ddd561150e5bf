#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, assertions on), writes their seed corpora,
# replays the seeds, and runs every target for a bounded time.
#
#   fuzz/run.sh [-t SECONDS] [-j PARALLEL] [-c] [TARGET...]
#     -t SECONDS   time per target (default 600)
#     -j PARALLEL  targets run at once (default 1)
#     -c           CI mode: fresh corpora in a temporary directory; otherwise
#                  the corpora in build/fuzz/corpus/TARGET grow from run to run
#     TARGET       decompress byte_array multi_array bundle index ggpk roundtrip
#                  encode_array (default: all)
#
# A finding (crash, sanitizer report, failed property, timeout, out of
# memory) is saved under build/fuzz/artifacts/TARGET/ and fails the run.
# Each target's log is build/fuzz/logs/TARGET.log; a summary line per target
# gives executions per second and coverage.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
all_targets=(decompress byte_array multi_array bundle index ggpk roundtrip encode_array)

seconds=600
parallel=1
ci=0
while getopts "t:j:c" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    c) ci=1 ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARY_FUZZ=ON -DTESSARY_TESTS=OFF -DTESSARY_ASSERTS=ON >/dev/null
fi
mkdir -p "$build/logs"
ninja -C "$build" -j 2 >"$build/logs/build.log" 2>&1 || { cat "$build/logs/build.log" >&2; exit 1; }
# Seeds, and every target over its seeds once.
ctest --test-dir "$build/fuzz" --output-on-failure -j 2 >"$build/logs/replay.log" 2>&1 \
  || { cat "$build/logs/replay.log" >&2; exit 1; }

if [ "$ci" = 1 ]; then
  corpus_root="$(mktemp -d)"
  trap 'rm -rf "$corpus_root"' EXIT
else
  corpus_root="$build/corpus"
fi

run_one() {
  local t="$1"
  local corpus="$corpus_root/$t" artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  # Slow inputs count as findings: no input of a 4 KiB-scale fuzz case may
  # take 25 s even under the sanitizers.
  nice -n 10 "$build/fuzz/fuzz_$t" "$corpus" "$build/fuzz/seeds/$t" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" >"$build/logs/$t.log" 2>&1
}

summary() {
  local t="$1" status="$2" log="$build/logs/$1.log"
  local execs cov ft
  execs="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  printf '%-12s %s  %8s exec/s  cov %6s  ft %6s\n' "$t" "$status" "${execs:-?}" "${cov:-?}" "${ft:-?}"
}

failed=0
pids=()
names=()
finish_one() {
  local pid="$1" t="$2"
  if wait "$pid"; then
    summary "$t" ok
  else
    summary "$t" FINDING
    grep -m1 -E 'ERROR|property failed|deadly signal|timeout|out-of-memory' "$build/logs/$t.log" >&2 || true
    tail -n 30 "$build/logs/$t.log" >&2
    failed=1
  fi
}
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then
    echo "no fuzz target $t" >&2
    exit 2
  fi
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$parallel" ]; then
    finish_one "${pids[0]}" "${names[0]}"
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do finish_one "${pids[$i]}" "${names[$i]}"; done
exit "$failed"
