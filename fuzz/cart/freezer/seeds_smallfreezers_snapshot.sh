#!/usr/bin/env bash
# Seeds of fuzz_smallfreezers_snapshot: the small fields of each module and
# version (see the table in smallfreezers_snapshot_fuzz.cpp).
# Usage: seeds_smallfreezers_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
open(f'{out}/capture', 'wb').write(bytes([0, 0, 1, 1, 1, 0]))
open(f'{out}/kcs03', 'wb').write(bytes([1, 0, 3]))
open(f'{out}/kcs02', 'wb').write(bytes([2, 0, 0x55, 2]))
open(f'{out}/kcs01', 'wb').write(bytes([3, 0, 0x55]))
open(f'{out}/kcs00', 'wb').write(bytes([4, 0, 0x4b]))
open(f'{out}/snap64', 'wb').write(bytes([5, 0, 1]))
open(f'{out}/gamekiller', 'wb').write(bytes([6, 0, 2]))
open(f'{out}/dsm01', 'wb').write(bytes([7, 0, 1]))
open(f'{out}/dsm00', 'wb').write(bytes([8, 0, 0xd5]))
open(f'{out}/newer', 'wb').write(bytes([1, 7, 3]))
PY
