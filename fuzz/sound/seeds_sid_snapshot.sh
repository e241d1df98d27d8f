#!/usr/bin/env bash
# Seeds of the SID snapshot reader: a version byte, a model byte, registers
# and a whole extended state of 131 bytes.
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
PY
