#!/usr/bin/env bash
# Seeds of fuzz_printer_rom: a ROM of the right size for each printer (byte
# 0), filled with one character's dots, and an NL-10 ROM one byte short.
set -euo pipefail
out=$1
for i in 0 1 2 3 4 5 6; do
  printf "\\x$(printf %02x "$i")\\x00\\x3e\\x41\\x41\\x3e\\x00" >"$out/printer$i"
done
printf '\x06\x01\x00' >"$out/nl10-short"
