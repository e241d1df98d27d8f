#!/usr/bin/env bash
# Seeds of fuzz_snapshot: the started machine's own snapshot, and the
# reproducer of the clock that hung the loader.
set -euo pipefail
out=$1 binary=$2 testdata=$3
. "$(dirname "$0")/../../test_roms.sh"
have_test_roms "$testdata" "the started machine's snapshot" || exit 0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
HOME=$scratch TMPDIR=$scratch OKRA_FUZZ_SEED_OUT=$out "$binary" >/dev/null 2>&1
repro=$testdata/robustness/snap-clock-ffff.osf.gz
if [ -f "$repro" ]; then
  gzip -dc "$repro" >"$out/clock-ffff.osf"
fi
