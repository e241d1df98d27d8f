#!/usr/bin/env bash
# Seeds of fuzz_bankcart_snapshot: the small fields of each module, whole
# and cut short.
# Usage: seeds_bankcart_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
fields = [[4, 0x0c], [1, 1, 1], [0x45, 1, 0], [], [0x2d], [1], [7, 0x27], [1, 1], [1, 1], [1]]
for n, f in enumerate(fields):
    open(f'{out}/m{n}', 'wb').write(bytes([n, 0] + f))
    open(f'{out}/m{n}_cut', 'wb').write(bytes([n, 0x80] + f + [0x20] * 64))
    open(f'{out}/m{n}_old', 'wb').write(bytes([n, 6] + f))
PY
