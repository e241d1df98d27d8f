#!/usr/bin/env bash
# Seeds of the chip snapshot readers: well-formed modules of each chip, and
# initiator byte streams that select a target and send INQUIRY, READ(6) and
# WRITE(6).
# Usage: seeds_chipsnap.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def w(name, b):
    open(out + '/' + name, 'wb').write(bytes(b))
w('riot', [0, 0, 0x12, 0xff, 0x34, 0x0f, 2, 0x81, 0x40, 8, 0, 3, 0, 1])
w('tpi', [1, 0, 1, 2, 3, 0xff, 0, 0x1f, 0x03, 2, 4, 0xc0])
scsi = bytes([1, 0, 0x80, 0, 1, 0, 1, 0, 0, 1, 0, 0, 8, 0, 0, 0, 0, 0, 0, 1]) + struct.pack('<6I', 3, 6, 1, 1, 512, 64) + bytes(256 + 512)
w('scsi', [2, 0] + list(scsi))
name = b'FUZZ\x00'
w('c58321a', [3, 0, 0, 1, 5] + [0] * 24 + list(name))
w('c72421', [4, 0, 1, 1, 0xfe, 2, 3] + [0] * 24 + list(name))
w('ds1216e', [5, 0, 0, 0, 1, 10, 0, 1, 12, 0xfd, 0] + [0] * 24 + [0x12] * 24 + list(name))
def cmd(b):
    s = []
    for x in b:
        s += [3, 0xff ^ x]
    return s
sel = [2, 1 | (1 << 2), 2, 0]
w('inquiry', [7] + sel + cmd([0x12, 0, 0, 0, 36, 0]) + [1, 0] * 40)
w('read6', [7] + sel + cmd([0x08, 0, 0, 1, 2, 0]) + [1, 0] * 300)
w('write6', [7] + sel + cmd([0x0a, 0, 0, 1, 1, 0]) + [3, 0x5a] * 520)
PY
