#!/usr/bin/env bash
# Seeds of fuzz_drivesurface: GCR surfaces and P64 pulses in their snapshot
# modules, for reading and writing, made by the target's own writers.
# Usage: seeds_drivesurface.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
binary=$2
OKRA_FUZZ_MAKE_SEEDS="$out" "$binary"
