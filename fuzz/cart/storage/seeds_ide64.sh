#!/usr/bin/env bash
# Seeds of fuzz_ide64: images with each header and none, CARTIDE modules of
# each board, raw ROMs with each version store, and short-bus modules.
# Usage: seeds_ide64.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def put(name, b):
    open(f'{out}/{name}', 'wb').write(bytes(b))
ide = list(b'C64-IDE V') + [0] * 7 + [0x01, 0xff, 0x0f, 0x3f] + [0] * 4
cfs = [0] * 4 + [0x03, 0x01, 0x00, 0x20] + list(b'C64 CFS V') + [0] * 7
lba = [0] * 4 + [0x40, 0x01, 0x00, 0x00] + list(b'C64 CFS V') + [0] * 7
put('probe_ide', [0, 1, 1] + ide)
put('probe_cfs', [0, 0, 1] + cfs)
put('probe_lba', [0, 0, 1] + lba)
put('probe_size', [0, 3, 1] + [0] * 2048)
fields = [5, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 0x78, 0x56]
put('cartide_v3', [1, 0, 0] + fields)
put('cartide_v4', [1, 0, 1] + fields)
put('cartide_v4_512', [1, 0, 2] + fields)
put('cartide_newer', [1, 1, 1] + fields)
rom = [0xff] * 0x1f00
rom[0x1e80:0x1e83] = [0x8d, 0x32, 0xde]
put('raw_v3', [2] + rom)
rom[0x1e80:0x1e83] = [0x8d, 0x65, 0xde]
put('raw_v4', [2] + rom)
put('shortbus_digimax', [3, 0, 1, 1, 0, 0, 0, 0x48, 0xde, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8])
put('shortbus_none', [3, 0, 0, 0, 0, 0, 0])
put('shortbus_etfe', [3, 0, 1, 0, 0, 1, 0])
put('shortbus_newer', [3, 2, 1, 1, 0, 0, 0, 0x40, 0xde, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8])
PY
