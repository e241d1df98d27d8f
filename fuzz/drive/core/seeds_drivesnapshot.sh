#!/usr/bin/env bash
# Seeds of fuzz_drivesnapshot: the drive modules of a started machine with a
# true 1541-II and a disk, written by the target itself.
set -euo pipefail
out=$1 binary=$2 testdata=$3
. "$(dirname "$0")/../../test_roms.sh"
if have_test_roms "$testdata" "the started machine's drive modules"; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  HOME=$scratch TMPDIR=$scratch OKRA_FUZZ_SEED_OUT=$out "$binary" >/dev/null 2>&1
fi
# IMAGE0 (module 8) has no writer on this machine: a D81 with two sectors and
# a D90 with one.
{ printf '\x08\x00\x01\x2d\x06'; head -c 512 /dev/zero | tr '\0' 'A'; } > "$out/IMAGE0_d81"
{ printf '\x08\x00\x01\x28\x23'; head -c 256 /dev/zero; } > "$out/IMAGE0_d90"
