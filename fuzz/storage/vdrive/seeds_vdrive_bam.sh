#!/usr/bin/env bash
# Seeds of the virtual drive targets (the others run this script): the BAM and
# directory blocks of cc1541 images with a locked, an unclosed and a
# relative-length file, each behind the layout byte the targets read.
set -euo pipefail
out=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c 2000 /dev/zero | tr '\0' 'a' >"$scratch/f.prg"
cd "$scratch"
cc1541 -q -n seed -i 01 -f prog -w f.prg -f locked -P -w f.prg -f open -O -T SEQ -w f.prg s.d64
cc1541 -q -n seed -i 81 -f prog -w f.prg s.d81
# D64: 18/0 and 18/1 are blocks 357 and 358; D81: 40/0 to 40/3 are 1560 to 1563.
{ printf '\x00'; dd if=s.d64 bs=256 skip=357 count=2 status=none; } >"$out/d64"
{ printf '\x01'; dd if=s.d81 bs=256 skip=1560 count=4 status=none; } >"$out/d81"
printf '\x02' >"$out/d71"
