#!/usr/bin/env bash
# Seeds of the CS8900a frame target: a frame for the chip's MAC read back
# through RxEvent and the data port, a broadcast, and a transmit of a short
# frame, and frames written and read through one port of a pair only.
# Usage: seeds_cs8900.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def store(reg, value): return bytes([reg, value])
def read(reg): return bytes([0x40 | reg])
def frame(dest, n):
    body = bytes(dest) + bytes([2, 0, 0, 0, 0, 1, 0x88, 0xb5]) + bytes(i & 0xff for i in range(n))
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
def run_store(reg, value, n8): return bytes([0x90 | reg, value, n8 - 1])
def run_read(reg, n8): return bytes([0xa0 | reg, n8 - 1])
# TxLength 1514 (0x5ea), then 1520 stores to the odd data port alone
odd = store(4, 0xc9) + store(5, 0) + store(6, 0xea) + store(7, 0x05) + store(0xa, 0x38) \
      + store(0xb, 0x01) + read(0xc) + read(0xd) + run_store(1, 0x40, 190)
open(out + '/transmit_odd', 'wb').write(odd)
open(out + '/receive_even', 'wb').write(frame([2, 0x11, 0, 0, 0, 0], 1500) + rxevent
                                        + run_read(0, 200))
PY
