#!/usr/bin/env bash
# Seeds of fuzz_cmdfd: the replaced blocks of the D1M, D2M and D4M images of
# our creator (written by the target itself), also with error information.
set -euo pipefail
out=$1
binary=$2
OKRA_FUZZ_MAKE_SEEDS="$out" "$binary"
for f in "$out"/cmdfd*; do
  { printf "\\x$(printf %02x $(( $(head -c1 "$f" | od -An -tu1) | 4 )))"; tail -c +2 "$f"; } >"$f-errors"
done
