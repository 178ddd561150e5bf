#!/usr/bin/env bash
# Builds the tool once (Release, in build/release: the executable
# build/release/tessary and the codec library build/release/libtessary_codec.so)
# and runs it:
#   ./run.sh ARGS...      same as: tessary ARGS...
#   ./run.sh demo         the tool's main job on a generated sample install
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/tools/ensure_packages.sh"
ensure_packages cmake ninja-build g++

build="$root/build/release"
log="$build.log"
mkdir -p "$root/build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF >"$log" 2>&1 \
    || { cat "$log" >&2; exit 1; }
fi
if [ "${1:-}" != demo ]; then
  ninja -C "$build" tessary tessary_codec_shared >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  exec "$build/tessary" "$@"
fi

# The demo: a sample install with a GGPK content pack, its index extracted
# and unpacked, a dummy patch for one file merged into it, and the merged
# index showing that file in the patch's bundle. Everything happens in
# build/demo, from scratch on every run.
ninja -C "$build" tessary tessary_codec_shared make_sample_game show_index_record >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"
step() {
  local program="$1"; shift
  printf '\n$ %s %s\n' "$program" "$*"
  "$build/$program" "$@"
}
file="Art/Textures/Stone_0042.dds"
step make_sample_game game
step tessary extract-index game/Content.ggpk index/_.index.bin
step tessary unpack index/_.index.bin index/payload.bin
step show_index_record index/payload.bin "$file"
step tessary make-dummy index/_.index.bin patch "$file" MyPatch
step tessary merge index/_.index.bin merged/Bundles2 patch/Bundles2
step tessary unpack merged/Bundles2/_.index.bin merged/payload.bin
step show_index_record merged/payload.bin "$file"
step tessary unpack merged/Bundles2/Quib_Bundles2_0.bundle.bin merged/marker.bin
printf '\n$ cat merged/marker.bin\n'
cat merged/marker.bin
printf '\n\n%s now lies in the patch bundle Quib_Bundles2_0.bundle.bin, whose payload is the marker above.\n' "$file"
printf 'Everything is in %s.\n' "$demo"
