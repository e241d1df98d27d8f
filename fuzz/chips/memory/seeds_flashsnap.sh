#!/usr/bin/env bash
# Seeds of the flash and EEPROM module readers: a module of each chip
# mid-erase (mid-read), then program and erase command sequences.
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
# the EEPROM mid-read, then EWEN and a WRITE bit by bit
fields = [1, 0, 0, 1, 0x12, 13, 0x80, 3, 10, 20, 0, 0, 1, 1]
def bits(v, n):
    out = []
    for i in range(n - 1, -1, -1):
        b = (v >> i) & 1
        out += [1 | b << 2, 3 | b << 2, 1 | b << 2]
    return out
cmds = [0] + bits(0b10011, 5) + bits(0, 8) + [0] + bits(0b101, 3) + bits(7, 10) + bits(0xbeef, 16) + [0, 1, 1]
open(f'{out}/eeprom', 'wb').write(bytes([7, 0] + fields + [0x5a] * 2048 + [0xff, 0xff] + cmds))
PY
