#!/usr/bin/env bash
# Seeds of fuzz_fastloader_snapshot: each module's small fields at its
# version, one with an alarm pending, one truncated.
# Usage: seeds_fastloader_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
never = b"\xff" * 8
def seed(name, data):
    open(f'{out}/{name}', 'wb').write(bytes(data))
seed('epyx', [0, 0x01, 0, 1] + list(struct.pack('<Q', 1000)))
seed('epyx_old', [0, 0x00, 0] + list(never))
seed('stardos', [1, 0x01, 0] + list(struct.pack('<Q', 5000)) + list(struct.pack('<i', 1562500)) + [0])
seed('stardos_rest', [1, 0x01, 0] + list(never) + list(struct.pack('<i', 2734375)) + [1])
seed('stardos_short', [1, 0x01, 0x85] + list(never) + list(struct.pack('<i', 0)) + [0])
seed('se5', [2, 0x01, 0, 1])
seed('se5_old', [2, 0x00, 0])
PY
