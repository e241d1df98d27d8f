#!/usr/bin/env bash
# Seeds of the drive CPU snapshot reader: whole 1.3 and 1.4 modules of a
# 1541 (2 KiB RAM) and a 1581 (8 KiB, one RAM expansion), and a cut one.
# Usage: seeds_drivecpu_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def body(ram, minor, mask=0):
    b = struct.pack('<Q', 1000)                       # unit clock
    b += bytes([0x11, 0x22, 0x33, 0xf0])              # A X Y SP
    b += struct.pack('<H', 0x0300) + bytes([0x24])    # PC, status
    b += struct.pack('<I', 0xea)                      # opcode info
    b += struct.pack('<QQQQ', 900, 0x8000, 0, 1003)   # last_clk accum exc stop
    b += bytes([0x55])                                # bus value
    b += struct.pack('<QQQQQ', 0, 0, 2**64 - 1, 0, 0) # interrupt clocks
    r = bytearray(ram)
    r[0x300:0x306] = bytes([0xe8, 0xc8, 0x4c, 0x00, 0x03, 0x00])  # INX INY JMP $0300
    b += bytes(r)
    b += struct.pack('<III', 0, 0, 0)                 # interrupt counts
    if minor >= 4:
        b += bytes([mask]) + bytes([0x42]) * (0x2000 * bin(mask).count('1'))
    return b
open(out + '/1541-13', 'wb').write(bytes([3, 0]) + body(0x800, 3))
open(out + '/1541-14', 'wb').write(bytes([4, 0]) + body(0x800, 4))
open(out + '/1581-14-exp', 'wb').write(bytes([4, 0x01 | 0x08]) + body(0x2000, 4, 1))
open(out + '/c02-1581', 'wb').write(bytes([4, 0x01 | 0x04]) + body(0x2000, 4))
open(out + '/cut', 'wb').write(bytes([4, 0]) + body(0x800, 4)[:40])
PY
