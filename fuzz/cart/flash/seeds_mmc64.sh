#!/usr/bin/env bash
# Seeds of fuzz_mmc64: a whole "CARTMMC64" module (asleep, clock port at
# $DF22) and raw BIOS files of 8192 and 8194 bytes.
# Usage: seeds_mmc64.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
fields = [1, 0, 0, 0x55, 0xaa, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 3, 0]
body = bytes([fields[0]]) + struct.pack('<H', 0xdf22) + bytes(fields[1:21])
body += bytes(range(256)) * 32 + b'\0\0' + bytes([0, 1])
open(f'{out}/module', 'wb').write(bytes([0, 0]) + body)
open(f'{out}/raw8k', 'wb').write(bytes([1]) + bytes([0xea]) * 0x2000)
open(f'{out}/raw8k_load', 'wb').write(bytes([1, 0x00, 0x80]) + bytes([0xea]) * 0x2000)
PY
