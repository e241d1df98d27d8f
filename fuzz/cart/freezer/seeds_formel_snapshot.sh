#!/usr/bin/env bash
# Seeds of fuzz_formel_snapshot: each module with its fields and PIA bytes
# set, the Magic Formel held in Ultimax with CB2 high, the Formel 64's ROM on.
# Usage: seeds_formel_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
pia_mf = bytes([0x04, 0x3c, 0x05, 0x92, 0x1f, 0x00, 0, 0, 1, 0])
open(f'{out}/mf', 'wb').write(bytes([0, 0, 24, 1, 1, 0, 1, 2]) + pia_mf + bytes([0x61]) * 32)
open(f'{out}/mf_small', 'wb').write(bytes([0, 0, 7, 0, 0, 1, 1, 0]) + bytes(10))
pia_f64 = bytes([0x04, 0x04, 0x5a, 0x0c, 0xff, 0x00, 0, 0, 0, 0])
open(f'{out}/f64', 'wb').write(bytes([1, 0, 1]) + pia_f64 + bytes([0x56]) * 32)
open(f'{out}/f64_cut', 'wb').write(bytes([1, 0x83, 0]) + pia_f64)
PY
