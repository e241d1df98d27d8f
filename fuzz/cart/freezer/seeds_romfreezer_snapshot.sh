#!/usr/bin/env bash
# Seeds of fuzz_romfreezer_snapshot: the small fields of each module at its
# current version, and the older layouts of the Final Cartridge III and the
# Super Snapshot V5.
# Usage: seeds_romfreezer_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
seeds = {
    'fc1': [0, 1, 1],
    'fc3': [1, 2, 16, 0xca, 0],
    'fc3_4': [1, 2, 4, 0x47, 1],
    'fc3_old': [1, 0, 1],
    'fcp': [2, 0, 1, 1, 0, 1],
    'ss5': [3, 3, 5, 0x37, 0x0b, 3, 1, 0, 8],
    'ss5_old': [3, 1, 0x0b, 3, 1, 0],
    'ss4': [4, 0, 0xfe, 0x0b],
}
for name, data in seeds.items():
    open(f'{out}/{name}', 'wb').write(bytes(data))
PY
