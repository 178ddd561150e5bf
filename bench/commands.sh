#!/usr/bin/env bash
# The tool's commands at scale, each with its time and peak memory:
#   pack and unpack of a 100 MB payload (the corpus files, repeated),
#   merge of 1 and of 10 patches (2,000 redirects and 200 new records each)
#       into the 1,000,000-record index of the corpus,
#   make-dummy of one logical path in that index,
#   extract-index from a sparse 32 GiB archive of about 112,000 records.
# Every command runs with TESSARY_THREADS=1 (one thread) and then with one
# thread per core; the table shows both times, the speed-up (one thread's
# wall time over all threads') and, for pack and unpack, the payload bytes
# per second of wall time with all threads.
# Prints one Markdown table. Inputs live in BUILD_DIR/commands/ (or
# $COMMANDS_WORK) and are rebuilt when the tool, the generator or the corpus
# changes; the corpus itself is only read.
#
#   bench/commands.sh [BUILD_DIR]     (default build/bench; bench/run.sh builds it)
#
# Each command runs REPS times (default 2) with each thread count; the
# fastest run's times are shown and the largest peak resident set size of
# all runs. Every run writes new outputs (the previous run's are removed
# first), except in the row of unpack over an existing file, which shows
# what replacing a file costs: its new bytes are flushed to the disk before
# they take its name.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
reps="${REPS:-2}"
tessary="$build/tessary"
gen="$build/bench/tessary-corpus"
corpus="$root/bench/corpus"
work="${COMMANDS_WORK:-$build/commands}"
for f in "$tessary" "$gen" "$corpus/STAMP" /usr/bin/time; do
  [ -e "$f" ] || { echo "commands.sh: $f is missing (bench/run.sh builds and installs everything)" >&2; exit 1; }
done

dummy_path="art/textures/environment/dummy_stone.dds"
stamp="$(sha256sum "$tessary" "$gen" "$corpus/STAMP" | cut -d' ' -f1 | tr '\n' ' ')"
if [ ! -f "$work/STAMP" ] || [ "$(cat "$work/STAMP")" != "$stamp" ]; then
  echo "building the command inputs in $work" >&2
  rm -rf "$work"
  mkdir -p "$work/virgin" "$work/patches"
  # 100,000,000 bytes: the corpus files one after another, as often as needed.
  (for _ in 1 2; do cat "$corpus"/text.txt "$corpus"/source.txt "$corpus"/x86_64.bin "$corpus"/assets.bin \
    "$corpus"/index.bin; done | head -c 100000000 >"$work/payload.bin") 2>/dev/null
  "$tessary" pack "$corpus/index.bin" "$work/virgin/_.index.bin" >/dev/null || exit 1
  "$gen" patches "$corpus/index.bin" "$work/patches" 10 2000 || exit 1
  "$gen" named "$corpus/index.bin" "$work/named.bin" "$dummy_path" || exit 1
  mkdir -p "$work/named"
  "$tessary" pack "$work/named.bin" "$work/named/_.index.bin" >/dev/null || exit 1
  rm -f "$work/named.bin"
  "$gen" ggpk "$work/virgin/_.index.bin" "$work/Content.ggpk" 32 || exit 1
  echo "$stamp" >"$work/STAMP"
fi
out="$work/out"
rm -rf "$out"
mkdir -p "$out"

size_of() { du -sb --apparent-size "$@" 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1e6}'; }

echo "## Command benchmark"
echo
echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; best of $reps runs (wall and CPU time of the fastest run, the largest peak resident set); load average at start $(cut -d' ' -f1 /proc/loadavg)."
echo
echo "| command | input MB | output MB | 1 thread: wall s | CPU s | all threads: wall s | CPU s | speed-up | payload MB/s | peak RSS MB | RSS ÷ (input + output) | result |"
echo "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|"

# time_runs THREADS OUTPUT ARGS...: runs the tool REPS times with
# TESSARY_THREADS set to THREADS (empty: unset, so one thread per core),
# removing OUTPUT before each run unless keep_output is set; sets best_wall
# and best_cpu from the fastest run, raises peak, and sets status and msg.
keep_output=""
time_runs() {
  local threads="$1" output="$2" i
  shift 2
  best_wall="" best_cpu=""
  for ((i = 0; i < reps; i++)); do
    [ -n "$keep_output" ] || rm -rf "$output"
    if [ -n "$threads" ]; then
      TESSARY_THREADS="$threads" /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$tessary" "$@" >"$out/stdout" 2>"$out/stderr"
    else
      env -u TESSARY_THREADS /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$tessary" "$@" >"$out/stdout" 2>"$out/stderr"
    fi
    status=$?
    if [ $status -ne 0 ]; then
      msg="exit $status: $(head -c 120 "$out/stderr" | tr '\n' ' ')"
      return
    fi
    read -r wall user sys rss < <(tail -1 "$out/time")
    local cpu
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}')
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN {exit !(a < b)}'; then
      best_wall=$wall
      best_cpu=$cpu
    fi
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
}

# run LABEL INPUT_BYTES OUTPUT_PATH CHECK PAYLOAD_BYTES -- tessary ARGS...
# Runs the command with one thread, then with all; CHECK is a shell command
# run after the last run, whose failure marks the row. PAYLOAD_BYTES (empty
# for none) gives the payload throughput of the all-threads run.
run() {
  local label="$1" in_bytes="$2" output="$3" check="$4" payload="$5"
  shift 6
  local status=0 msg="" peak=0 best_wall best_cpu one_wall one_cpu
  time_runs 1 "$output" "$@"
  one_wall=$best_wall one_cpu=$best_cpu
  [ $status -eq 0 ] && time_runs "" "$output" "$@"
  if [ $status -eq 0 ]; then
    if eval "$check"; then msg="ok"; else msg="**output differs**"; fi
  fi
  local out_bytes
  out_bytes=$(size_of "$output")
  if [ $status -ne 0 ]; then
    echo "| $label | $(mb "$in_bytes") | | | | | | | | | | FAIL ($msg) |"
  else
    local ratio speedup rate=""
    ratio=$(awk -v r="$peak" -v a="$in_bytes" -v b="$out_bytes" 'BEGIN {printf "%.2f", r * 1024 / (a + b)}')
    speedup=$(awk -v a="$one_wall" -v b="$best_wall" 'BEGIN {if (b > 0) printf "%.2f", a / b}')
    [ -n "$payload" ] && rate=$(awk -v p="$payload" -v w="$best_wall" 'BEGIN {if (w > 0) printf "%.0f", p / 1e6 / w}')
    echo "| $label | $(mb "$in_bytes") | $(mb "$out_bytes") | $one_wall | $one_cpu | $best_wall | $best_cpu | $speedup | $rate | $(mb $((peak * 1024))) | $ratio | $msg |"
  fi
}

payload_bytes=$(size_of "$work/payload.bin")
run "pack 100 MB payload" "$payload_bytes" "$out/payload.bundle" "true" "$payload_bytes" -- \
  pack "$work/payload.bin" "$out/payload.bundle"
run "unpack 100 MB payload" "$(size_of "$out/payload.bundle")" "$out/payload.unpacked" \
  "cmp -s '$work/payload.bin' '$out/payload.unpacked'" "$payload_bytes" -- \
  unpack "$out/payload.bundle" "$out/payload.unpacked"
keep_output=1
run "unpack 100 MB payload over an existing file" "$(size_of "$out/payload.bundle")" "$out/payload.unpacked" \
  "cmp -s '$work/payload.bin' '$out/payload.unpacked'" "$payload_bytes" -- \
  unpack "$out/payload.bundle" "$out/payload.unpacked"
keep_output=""

# merge with one patch, then ten: each patch index is a whole index of its
# own, so every patch costs one unpack and parse of it; the virgin index is
# parsed, serialised and packed once, whatever the number of patches.
run "merge 1 patch into 1,000,000 records" \
  "$(($(size_of "$work/virgin/_.index.bin") + $(size_of "$work/patches/patch0")))" "$out/merged1" \
  "[ \"\$(grep -c '^merged patch' '$out/stdout')\" = 1 ]" "" -- \
  merge "$work/virgin/_.index.bin" "$out/merged1" "$work/patches/patch0"
patches=()
for k in 0 1 2 3 4 5 6 7 8 9; do patches+=("$work/patches/patch$k"); done
merge_in=$(($(size_of "$work/virgin/_.index.bin") + $(size_of "$work/patches")))
run "merge 10 patches into 1,000,000 records" "$merge_in" "$out/merged" \
  "[ \"\$(grep -c '^merged patch' '$out/stdout')\" = 10 ]" "" -- \
  merge "$work/virgin/_.index.bin" "$out/merged" "${patches[@]}"

# make-dummy unpacks and parses the whole index, redirects one record and
# packs the index again, beside two marker bundles.
run "make-dummy of one path in 1,000,000 records" "$(size_of "$work/named/_.index.bin")" "$out/dummy" \
  "[ -f '$out/dummy/Bundles2/_.index.bin' ] && [ -f '$out/dummy/Bundles2/N.bundle.bin' ]" "" -- \
  make-dummy "$work/named/_.index.bin" "$out/dummy" "$dummy_path" "Data/Dummy"

run "extract-index from a 32 GiB sparse archive" "$(size_of "$work/virgin/_.index.bin")" "$out/extracted.bin" \
  "cmp -s '$work/virgin/_.index.bin' '$out/extracted.bin'" "" -- \
  extract-index "$work/Content.ggpk" "$out/extracted.bin"
echo
echo "Input of extract-index: the index entry only (the archive is $(mb "$(size_of "$work/Content.ggpk")") MB long, $(mb $(($(du -sk "$work/Content.ggpk" | cut -f1) * 1024))) MB of it on disk). Load average at the end: $(cut -d' ' -f1 /proc/loadavg)."
