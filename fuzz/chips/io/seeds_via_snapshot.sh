#!/usr/bin/env bash
# Seeds of the VIA snapshot reader: whole modules of a busy chip (timers
# pending, shift register running) and one without the timer 2 tail.
# Usage: seeds_via_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
items = bytes([0x12, 0xff, 0x34, 0x0f, 0x34, 0x12, 0x00, 0x01, 0x10, 0x00, 0x10, 0x00,
               0x50, 0x00, 0xc0, 0x55, 0x58, 0xa0, 0x40, 0x7f, 0x80, 5, 0xd8, 0, 0])
open(out + '/busy', 'wb').write(bytes([2, 0]) + items + bytes([1, 2, 3]))
open(out + '/t2shift', 'wb').write(bytes([2, 1]) + items[:16] + bytes([0x54]) + items[17:] + bytes([1, 1, 1]))
open(out + '/old', 'wb').write(bytes([0, 0]) + items)
PY
