#!/usr/bin/env bash
# Seeds of the IEEE-488 controller drive modules: what the writers put into
# FDC0, RIOT1D0, RIOT2D0 and CMDHD0 of a running 4040, plus a cut controller module.
# Usage: seeds_ieeedrive_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
OKRA_FUZZ_SEED_OUT="$out" "$2" -runs=0 >/dev/null 2>&1 || true
printf '\000\000\000\004\020' > "$out/cut"
