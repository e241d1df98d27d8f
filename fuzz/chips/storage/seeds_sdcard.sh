#!/usr/bin/env bash
# Seeds of the SD card: the start-up commands, a block read of each card type,
# SET_BLOCKLEN and a block write.
# Usage: seeds_sdcard.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def cmd(c, arg, extra):
    b = [0xff, c] + list(arg.to_bytes(4, 'big')) + [0x95] + [0xff] * extra
    return sum(([0, x] for x in b), [])
def read(n):
    return [1, n - 1]
for t in range(4):
    s = [2, t] + cmd(0x40, 0, 1) + read(8) + cmd(0x48, 0, 2) + read(255) + read(255) \
        + cmd(0x51, 1 if t == 3 else 512, 3) + read(255) + read(255) + read(5)
    open(f'{out}/read{t}', 'wb').write(bytes(s))
s = [3, 1] + cmd(0x50, 16, 2) + cmd(0x58, 4, 3) + [0, 0xfe] + [0, 0x5a] * 18 + read(2) + cmd(0x51, 4, 3) + read(30)
open(f'{out}/write', 'wb').write(bytes(s))
PY
