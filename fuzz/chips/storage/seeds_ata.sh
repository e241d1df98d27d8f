#!/usr/bin/env bash
# Seeds of the ATA core: IDENTIFY, READ and WRITE SECTORS on each ATA type,
# a READ(10) packet on the ATAPI types, and a module of a drive mid-read.
# Usage: seeds_ata.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def w(reg, v): return [reg, v & 0xff, v >> 8]
def rd(reg, n=1): return [16 + reg, 0, 0] * n
idle = [14, 0, 0] * 200  # device control writes while the drive spins up
for t in (0, 1):
    s = [t] + idle + w(7, 0xec) + rd(0, 256) + w(2, 2) + w(3, 3) + w(6, 0x40) + w(7, 0x20) + idle + rd(0, 300) \
        + w(2, 1) + w(3, 5) + w(7, 0x30) + idle + w(0, 0x1234) * 256 + w(14, 4) + w(14, 0) + w(2, 5) + w(7, 0xe3)
    open(f'{out}/ata{t}', 'wb').write(bytes(s))
for t in (2, 3):
    pk = [0x28, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0]
    pkt = w(7, 0xa0) + sum((w(0, pk[i] | pk[i + 1] << 8) for i in range(0, 12, 2)), [])
    s = [t] + idle + pkt + pkt + idle + rd(0, 1024) + w(7, 0xa1) + rd(0, 256)
    open(f'{out}/atapi{t}', 'wb').write(bytes(s))
mod = struct.pack('<IHBBI', 1, 16, 16, 1, 256) + bytes([0, 0, 1, 1, 7, 0, 0, 0x40, 0, 0x20, 0xff]) + bytes(12) \
    + struct.pack('<H', 100) + bytes(range(256)) * 2 + struct.pack('<HBB', 16, 16, 1) + struct.pack('<II', 8, 8) \
    + bytes([0, 0, 2]) + struct.pack('<QQQ', 2**64 - 1, 1000, 2**64 - 1) + struct.pack('<II', 0, 0)
open(f'{out}/module', 'wb').write(bytes([4]) + mod + b'\xff\xff' + bytes(rd(0, 300)))
PY
