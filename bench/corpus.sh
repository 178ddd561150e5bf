#!/usr/bin/env bash
# Builds the benchmark corpus in bench/corpus/ (git-ignored) and prints the
# paths of its files, one a line. The result is cached: a second run with
# the same recipe and the same package versions does nothing.
#
#   bench/corpus.sh [TESSARY_CORPUS_BINARY]
#
# Every file is 16 MiB except the index payload, assembled deterministically
# from files that Debian packages ship (in sorted path order) or written by
# our own generator (tessary-corpus, built by bench/run.sh):
#
#   text.txt     English prose: the reStructuredText documentation sources of
#                linux-doc-6.1
#   source.txt   source code: the C++ standard library and kernel API headers
#                (libstdc++-12-dev, linux-libc-dev)
#   x86_64.bin   x86-64 executables and libraries: cmake, libstdc++.so.6 and
#                the C++ compiler proper (cc1plus of g++-12), in that order
#   assets.bin   game-like mixed assets from the generator: uncompressed
#                textures, UTF-16 string tables (lines of text.txt), mesh
#                and animation tables of floats
#   index.bin    a synthetic index payload with 1,000,000 file records and
#                10,000 bundle records (about 22 MB)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/ensure_packages.sh"
gen="${1:-$root/build/bench/bench/tessary-corpus}"
out="$root/bench/corpus"
size=16777216
recipe=1  # bump when a file's recipe changes

packages=(linux-doc-6.1 libstdc++-12-dev linux-libc-dev libstdc++6 cmake g++-12)
ensure_packages "${packages[@]}"
[ -x "$gen" ] || { echo "corpus.sh: generator $gen not built (bench/run.sh builds it)" >&2; exit 1; }

stamp="recipe $recipe size $size
$(dpkg-query -W -f='${Package} ${Version}\n' "${packages[@]}")"
files=(text.txt source.txt x86_64.bin assets.bin index.bin)

print_files() { for f in "${files[@]}"; do echo "$out/$f"; done; }

if [ -f "$out/STAMP" ] && [ "$(cat "$out/STAMP")" = "$stamp" ]; then
  ok=1
  for f in "${files[@]}"; do [ -f "$out/$f" ] || ok=0; done
  if [ $ok = 1 ]; then print_files; exit 0; fi
fi

mkdir -p "$out"
rm -f "$out/STAMP"
tmp="$out/.tmp"
rm -rf "$tmp"
mkdir -p "$tmp"

# The regular files (not links) that a package installs under a prefix, in
# byte order of their paths.
package_files() {
  local prefix="$1"; shift
  dpkg -L "$@" | grep "^$prefix" | while IFS= read -r f; do
    if [ -f "$f" ] && [ ! -L "$f" ]; then echo "$f"; fi
  done | LC_ALL=C sort -u
}

# Concatenates the files listed (one a line) in the file $2 and keeps the
# first $size bytes; fails if they are fewer.
assemble() {
  local name="$1" list="$2"
  (tr '\n' '\0' <"$list" | xargs -0 cat 2>/dev/null | head -c "$size" >"$tmp/$name") || true
  local got
  got=$(stat -c %s "$tmp/$name")
  if [ "$got" -ne "$size" ]; then
    echo "corpus.sh: $name has only $got bytes of the $size wanted" >&2
    exit 1
  fi
}

echo "building the corpus in $out" >&2
package_files /usr/share/doc/linux-doc-6.1/html/_sources/ linux-doc-6.1 | grep '\.txt$' >"$tmp/text.list"
assemble text.txt "$tmp/text.list"
package_files /usr/include/ libstdc++-12-dev linux-libc-dev >"$tmp/source.list"
assemble source.txt "$tmp/source.list"
{
  echo /usr/bin/cmake
  dpkg -L libstdc++6 | grep -E '^/usr/lib/x86_64-linux-gnu/libstdc\+\+\.so\.6\.0\.[0-9]+$'
  dpkg -L g++-12 | grep -E '/cc1plus$'
} >"$tmp/x86_64.list"
assemble x86_64.bin "$tmp/x86_64.list"
"$gen" assets "$tmp/assets.bin" "$size" "$tmp/text.txt"
"$gen" index "$tmp/index.bin" 1000000 10000

for f in "${files[@]}"; do mv "$tmp/$f" "$out/$f"; done
rm -rf "$tmp"
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
echo "$stamp" >"$out/STAMP"
print_files
