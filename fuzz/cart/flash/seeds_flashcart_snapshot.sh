#!/usr/bin/env bash
# Seeds of fuzz_flashcart_snapshot: each cartridge's small fields and a chip
# module mid-erase (EasyFlash: its two chips, one of them erasing; for GMod2 the EEPROM mid-read before it).
# Usage: seeds_flashcart_snapshot.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
flash = [10, 0, 0x40, 2, 0, 0, 0, 0, 0, 0, 0, 0x5a]
eeprom = [1, 0, 0, 1, 0x12, 13, 0x80, 3, 10, 20, 0, 0, 1, 1]
spi = [0, 0, 0, 0, 0x03, 8, 0x80, 7, 3, 0x10, 1, 1]
open(f'{out}/megabyter', 'wb').write(bytes([0, 0, 5, 0x83, 0, 0, 0, 0, 0, 0] + flash))
open(f'{out}/gmod2', 'wb').write(bytes([1, 2, 3, 7, 0, 0, 0, 0, 0, 0] + eeprom + flash))
open(f'{out}/gmod3', 'wb').write(bytes([2, 2, 0, 0x12, 0x05, 1, 0, 0, 1, 0] + spi))
open(f'{out}/easyflash', 'wb').write(bytes([3, 0, 0, 32, 0x05, 0, 0, 0, 0, 0] + flash + [0] * 11 + [0xff]))
open(f'{out}/retroreplay', 'wb').write(bytes([3, 3, 1, 1, 0, 3, 1, 5, 1, 2] + flash))
PY
