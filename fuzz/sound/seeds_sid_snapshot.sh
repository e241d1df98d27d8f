#!/usr/bin/env bash
# Seeds of the SID snapshot reader: a version byte, a model byte, registers
# and a whole extended state of 133 bytes, then the chip extras of one SID
# (the fast method, no ring; the resampling method with its ring).
# Usage: seeds_sid_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys, struct
out = sys.argv[1]
regs = bytes([0x45, 0x1d, 0, 8, 0x11, 0, 0xf0] + [0] * 17 + [0x0f] + [0] * 7)
st = bytes(32) + bytes([0]) + struct.pack('<I', 0) + struct.pack('<3I', 0x123456, 0, 0) \
     + struct.pack('<3I', 0x7fffff, 0x7fffff, 0x7fffff) + struct.pack('<3H', 1, 2, 3) \
     + struct.pack('<3H', 0, 0, 0) + bytes([0xff, 0, 0]) + bytes([1, 2, 2]) + bytes([0, 1, 1]) \
     + struct.pack('<3H', 9, 9, 9) + struct.pack('<3H', 1, 1, 1) + bytes(3) + bytes(3) \
     + struct.pack('<3I', 0, 0, 0) + struct.pack('<3I', 0, 0, 0) + struct.pack('<3H', 0xfff, 0, 0) \
     + bytes([0, 0, 0xf7])
open(out + '/state', 'wb').write(bytes([4, 1]) + regs + st)
open(out + '/old', 'wb').write(bytes([2, 0]) + regs + st)
import random
random.seed(1)
def extra(method, cps, ring):
    b = struct.pack('<B', 1) + struct.pack('<d', 0.0)
    b += struct.pack('<iii', method, cps, 0x4000) + struct.pack('<hh', 120, -80)
    b += bytes([1, 0, 0]) + struct.pack('<3H', 0xfe0, 0xff0, 0) + struct.pack('<3H', 0x555, 0, 0)
    b += struct.pack('<3H', 0x123, 0, 0) + struct.pack('<3H', 0x800, 0, 0)
    b += bytes([0, 1, 2]) + bytes([0, 2, 4]) + bytes([0, 1, 2]) + bytes([1, 0, 0]) + bytes([0xff, 0, 0x20])
    b += struct.pack('<7i', 30000, 31000, 32000, 33000, -5000000, 34000, 7000000)
    b += struct.pack('<H', 17) + struct.pack('<1024I', *[random.randrange(0x80000) for _ in range(1024)])
    b += struct.pack('<ii', 1 << 20, -(1 << 19))
    b += struct.pack('<HH', 5, len(ring)) + struct.pack('<%dh' % len(ring), *ring)
    return b
open(out + '/extra_fast', 'wb').write(bytes([4, 1]) + regs + st + extra(0, 1345192, []))
open(out + '/extra_ring', 'wb').write(bytes([4, 1]) + regs + st + extra(2, 1345192, [0] * 16384))
PY
