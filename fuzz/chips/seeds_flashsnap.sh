#!/usr/bin/env bash
# Seeds of the flash module reader: a module of each chip mid-erase, then a
# program and an erase command sequence.
# Usage: seeds_flashsnap.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
unlock = {0: (0x80, 0x81), 1: (0x82, 0x83), 2: (0x80, 0x81), 3: (0x84, 0x85), 4: (0x86, 0x82), 5: (0x86, 0x82)}
for chip in range(6):
    mask = 16 if chip == 4 else 8
    module = [10, 0, 0x40] + [1] + [0] * (mask - 1) + [0x55]
    u1, u2 = unlock[chip]
    cmds = [u1, 0xaa, u2, 0x55, u1, 0xa0, 0x01, 0x12, u1, 0xaa, u2, 0x55, u1, 0x80,
            u1, 0xaa, u2, 0x55, 0x03, 0x30, 0x00, 0xb0, 0x00, 0x30, 0x00, 0xf0]
    open(f'{out}/chip{chip}', 'wb').write(bytes([chip, 0] + module + [0xff, 0xff] + cmds))
PY
