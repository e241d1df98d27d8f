#!/usr/bin/env bash
# Seeds of fuzz_mmcreplay: a raw image of a wrong size, the start of a
# 64 KiB image, an EEPROM image followed by a bus reset, START and a write
# of byte $10, and a register program through the MMC Replay's own modes.
# Usage: seeds_mmcreplay.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
open(f'{out}/raw_short', 'wb').write(bytes([0]) + bytes([0xea]) * 3000)
open(f'{out}/image', 'wb').write(bytes([1]) + bytes(range(256)) * 8)
def bits(v):
    r = []
    for i in range(7, -1, -1):
        s = 0x20 if v >> i & 1 else 0
        r += [s, s | 0x80, s]
    return r + [0x20, 0xa0, 0x00]
lines = [0x00, 0x20] + [0xa0, 0x20] * 16 + [0x20, 0xa0, 0x80, 0x00]
lines += bits(0xa0) + bits(0x10) + bits(0x5a) + [0x00, 0x80, 0xa0, 0x20]
eeprom = bytes([0x33]) * 1024
# the EEPROM image takes the first 1024 bytes, the lines follow
open(f'{out}/eeprom', 'wb').write(bytes([2]) + eeprom + bytes(lines))
regs = [0x12, 0x40, 0x01, 0x00, 0x11, 0x01, 0x13, 0x27, 0x00, 0xb9, 0x11, 0x20, 0x00, 0x25]
open(f'{out}/registers', 'wb').write(bytes([7]) + bytes(regs))
open(f'{out}/registers_de', 'wb').write(bytes([3, 0x01, 0x44, 0x00, 0x28, 0x80, 0x11, 0x00, 0xb0]))
PY
