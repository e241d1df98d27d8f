#!/usr/bin/env bash
# Seeds of fuzz_romram_snapshot: the small fields of each module, locked or
# with RAM writes on; the switchable ROM cartridges' flags; the bank-switching
# cartridges' modules also one version older.
# Usage: seeds_romram_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
open(f'{out}/sdbox', 'wb').write(bytes([0, 0, 0x83, 3, 0, 0x83, 1, 2, 3]))
open(f'{out}/uc1', 'wb').write(bytes([1, 0, 0x35, 7]))
open(f'{out}/uc2', 'wb').write(bytes([2, 0, 5, 0x30, 31]))
open(f'{out}/uc15', 'wb').write(bytes([3, 0, 4, 0x08, 15]))
# the switchable ROM cartridges: the current version, the older one, a short module
for n, name in enumerate(['bb3', 'bb4', 'bisplus', 'bmp', 'mach5', 'warp', 'simon', 'west',
                          'rexutil', 'zipp', 'mikro']):
    open(f'{out}/{name}', 'wb').write(bytes([4 + n, 0, 1, 4, 0x60, 0x61]))
    open(f'{out}/{name}_old', 'wb').write(bytes([4 + n, 6, 1]))
    open(f'{out}/{name}_short', 'wb').write(bytes([4 + n, 0x80, 0]))
bank = [[4, 0x0c], [1, 1, 1], [0x45, 1, 0], [], [0x2d], [1], [7, 0x27], [1, 1], [1, 1], [1]]
for n, f in enumerate(bank):
    open(f'{out}/bank{n}', 'wb').write(bytes([15 + n, 0] + f))
    open(f'{out}/bank{n}_old', 'wb').write(bytes([15 + n, 6] + f))
PY
