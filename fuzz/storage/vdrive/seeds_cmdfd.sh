#!/usr/bin/env bash
# Seeds of fuzz_cmdfd: the replaced blocks of the D1M, D2M and D4M images of
# our creator (written by the target itself), also with error information.
set -euo pipefail
out=$1
binary=$2
. "$(dirname "$0")/../../test_roms.sh"
have_test_roms "$3" "the CMD FD images' blocks (made in a started machine)" || exit 0
OKRA_FUZZ_MAKE_SEEDS="$out" "$binary"
for f in "$out"/cmdfd*; do
  { printf "\\x$(printf %02x $(( $(head -c1 "$f" | od -An -tu1) | 4 )))"; tail -c +2 "$f"; } >"$f-errors"
done
