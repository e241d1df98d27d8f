#!/usr/bin/env bash
# Seeds of fuzz_drivesnapshot: the drive modules of a started machine with a
# true 1541-II and a disk, written by the target itself.
set -euo pipefail
out=$1 binary=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
HOME=$scratch TMPDIR=$scratch OKRA_FUZZ_SEED_OUT=$out "$binary" >/dev/null 2>&1
