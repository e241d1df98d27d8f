#!/usr/bin/env bash
# Seeds of fuzz_diskimage_g64: a new G64 and G71 of our creator, cc1541's G64
# of a disk with one file, and a tiny G64 of four half tracks.
set -euo pipefail
out=$1
binary=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
OKRA_FUZZ_MAKE_SEEDS="$scratch" "$binary"
cp "$scratch/gcr100" "$out/new-g64"
cp "$scratch/gcr101" "$out/new-g71"
if command -v cc1541 >/dev/null; then
  head -c 3000 /dev/zero | tr '\0' 'b' >"$scratch/b.prg"
  (cd "$scratch" && cc1541 -q -n seed -w b.prg -g cc.g64 cc.d64 >/dev/null)
  cp "$scratch/cc.g64" "$out/cc-g64"
fi
{ printf 'GCR-1541\x00\x04\x40\x00\x2c\x00\x00\x00'; head -c 12 /dev/zero
  head -c 16 /dev/zero; printf '\x20\x00'; head -c 32 /dev/zero | tr '\0' '\377'; head -c 32 /dev/zero; } >"$out/tiny-g64"
