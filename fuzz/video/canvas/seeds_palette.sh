#!/usr/bin/env bash
# Seeds of fuzz_palette: the shipped palettes, behind a byte that asks for 16 colours.
set -euo pipefail
out=$1
data=$(cd "$(dirname "$0")/../../../data" && pwd)
for f in "$data"/C64/*.opl; do
  { printf '\x10'; cat "$f"; } >"$out/$(basename "$f")"
done
