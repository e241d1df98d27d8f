#!/usr/bin/env bash
# Generated seeds of fuzz_printer_drivers (byte 0 picks the driver, then
# pairs of secondary address and byte).
set -euo pipefail
out=$1
# NL-10 (driver 8): ESC "]" 1 for the ESC dialect, ESC "r" 255 for a top
# margin beyond the page, then line feeds and a letter: each byte feeds 256
# lines anew, which once moved the whole band for every dot row.
printf '\x08\x00\x1b\x00]\x00\x01\x00\x1b\x00r\x00\xff\x00\n\x00\n\x00\n\x00\n\x00\n\x00\n\x00A' \
  >"$out/nl10_far_top_margin"
