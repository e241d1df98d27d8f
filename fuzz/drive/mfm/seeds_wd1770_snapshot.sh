#!/usr/bin/env bash
# Seeds of the WD1770 and FDD snapshot readers: an idle controller, one in
# the middle of a read, and a cut mechanism module.
# Usage: seeds_wd1770_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def wd(step, count, aux, status=0x80, cmd=5, command=0x88):
    b = bytes([0, 1, 1, status, command]) + struct.pack('<H', 0xffff) + bytes([cmd])
    b += struct.pack('<iiiii', 2, step, count, aux, 1) + struct.pack('<Q', 1000) + bytes([0, 0, 0, 0])
    return b
def fdd(cut=None):
    b = bytes([0, 0, 1, 1, 83, 0, 10, 1, 2, 2, 1, 22, 35, 1, 2])
    b += struct.pack('<III', 40, 0, 100) + bytes([2, 0])
    b += bytes([0x4e]) * 6250 + bytes(782)
    return b if cut is None else b[:cut]
for name, w, f in (('idle', wd(-1, -1, 0, 0, 0, 0), fdd()), ('reading', wd(44, -1, 2), fdd()),
                   ('cut', wd(46, 10, 2), fdd(30))):
    open(out + '/' + name, 'wb').write(bytes([0, len(w)]) + w + f + bytes([0x88]))
PY
