#!/usr/bin/env bash
# Seeds of fuzz_diskimage: images by cc1541 and by our creator, each behind
# the selector byte of its file name (0 .d64, 1 .d67, 2 .d71, 3 .d81, 4 .d80,
# 6 .d1m, 9 .g64, 11 .p64), a D64 with error information and a few tiny crafted headers.
set -euo pipefail
out=$1
binary=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sel() { printf "\\x$(printf %02x "$1")"; }
OKRA_FUZZ_MAKE_SEEDS="$scratch" "$binary"
{ sel 0; cat "$scratch/img1541"; } >"$out/new-d64"
{ sel 1; cat "$scratch/img2040"; } >"$out/new-d67"
{ sel 9; cat "$scratch/img100"; } >"$out/new-g64"
{ sel 4; cat "$scratch/img8050"; } >"$out/new-d80"
{ sel 6; cat "$scratch/img1000"; } >"$out/new-d1m"
{ sel 11; cat "$scratch/img200"; } >"$out/new-p64"
{ sel $((11 | 0x80)); cat "$scratch/img200"; } >"$out/new-p64-lent"
if command -v cc1541 >/dev/null; then
  head -c 2000 /dev/zero | tr '\0' 'a' >"$scratch/a.prg"
  (cd "$scratch" && cc1541 -q -n seed -w a.prg -g cc.g64 cc.d64 >/dev/null &&
     cc1541 -q -n seed -w a.prg cc.d71 >/dev/null && cc1541 -q -n seed -w a.prg cc.d81 >/dev/null)
  { sel 0; cat "$scratch/cc.d64"; } >"$out/cc-d64"
  { sel 0; cat "$scratch/cc.d64"; for i in $(seq 0 682); do
      case $((i % 37)) in 0) printf '\x02' ;; 5) printf '\x05' ;; 9) printf '\x10' ;; *) printf '\x01' ;; esac
    done; } >"$out/cc-d64-errors"
  { sel 9; cat "$scratch/cc.g64"; } >"$out/cc-g64"
  { sel 2; cat "$scratch/cc.d71"; } >"$out/cc-d71"
  { sel 3; cat "$scratch/cc.d81"; } >"$out/cc-d81"
fi
# A G64 header with four half tracks, one stored short track, and a bare P64 header.
{ sel 9; printf 'GCR-1541\x00\x04\x40\x00\x2c\x00\x00\x00'; head -c 12 /dev/zero
  head -c 16 /dev/zero; printf '\x20\x00'; head -c 32 /dev/zero | tr '\0' '\377'; head -c 32 /dev/zero; } >"$out/tiny-g64"
{ sel 11; printf 'P64-1541'; head -c 16 /dev/zero; } >"$out/tiny-p64"
