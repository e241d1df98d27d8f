#!/usr/bin/env bash
# Seeds of fuzz_rawimage: for a few attach options (by their place in the
# option table: 0-15) an image of each common size, and the GMod2 EEPROM
# (0xf0, 2 KiB) and a Lt. Kernal disk file (0xf1, 512-byte blocks).
set -euo pipefail
out=$1
for option in $(seq 0 15); do
  for size in 1 2 4 7 9; do
    printf "\\x$(printf %02x "$option")\\x$(printf %02x "$size")\\xa9\\x00\\x8d\\x20\\xd0\\x60" >"$out/opt$option-size$size"
  done
done
printf '\xf0\x00\x55\xaa' >"$out/eeprom"
printf '\xf1\x0e\x00\x01\x02\x03' >"$out/ltk-disk"
printf '\xf1\x1e\x00' >"$out/ltk-disk-odd"
