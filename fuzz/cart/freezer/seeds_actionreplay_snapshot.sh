#!/usr/bin/env bash
# Seeds of fuzz_actionreplay_snapshot: each cartridge's small fields at
# version 0.0, whole and with a short tail.
# Usage: seeds_actionreplay_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
fields = {0: [1], 1: [1, 0], 2: [1], 3: [1, 0x0d], 4: [1, 64, 0, 0, 0, 161, 0, 0, 0]}
for n, f in fields.items():
    open(f'{out}/cart{n}', 'wb').write(bytes([n, 0, 0] + f))
    open(f'{out}/cart{n}_short', 'wb').write(bytes([n, 0, 0x81] + f))
PY
