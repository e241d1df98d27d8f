#!/usr/bin/env bash
# Seeds of the CS8900a frame target: a frame for the chip's MAC read back
# through RxEvent and the data port, a broadcast, and a transmit of a short
# frame. Usage: seeds_cs8900.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def store(reg, value): return bytes([reg, value])
def read(reg): return bytes([0x40 | reg])
def frame(dest, n):
    body = bytes(dest) + bytes([2, 0, 0, 0, 0, 1, 0x88, 0xb5]) + bytes(range(n))
    return bytes([0xc0, len(body) & 0xff, len(body) >> 8]) + body
rxevent = store(0xa, 0x24) + store(0xb, 0x01) + read(0xc) + read(0xd)
rxdata = b''.join(read(r) for r in [1, 0, 1, 0] + [0, 1] * 40)
mine = frame([2, 0x11, 0, 0, 0, 0], 50)
open(out + '/mine', 'wb').write(mine + rxevent + rxdata)
open(out + '/broadcast', 'wb').write(frame([0xff] * 6, 90) + frame([1, 0, 0x5e, 0, 0, 1], 40)
                                      + rxevent + rxdata + rxevent)
tx = store(4, 0xc9) + store(5, 0) + store(6, 20) + store(7, 0) + store(0xa, 0x38) \
     + store(0xb, 0x01) + read(0xc) + read(0xd) + b''.join(store(i & 1, i) for i in range(20))
open(out + '/transmit', 'wb').write(tx)
PY
