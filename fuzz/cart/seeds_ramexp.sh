#!/usr/bin/env bash
# Seeds of fuzz_ramexp: whole REU and GEO-RAM modules of the smallest sizes.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
regs = bytes([0x50, 0x10, 0, 0, 0, 0, 0xf8, 0xff, 0xff, 0x1f, 0x3f]) + b"\xff" * 5
open(f"{out}/reu128", "wb").write(bytes([0]) + struct.pack("<I", 128) + regs + b"\x5a" * 0x20000)
open(f"{out}/georam512", "wb").write(bytes([3]) + b"\0" + struct.pack("<I", 512) + bytes([3, 9])
                                     + b"\xa5" * 0x80000)
open(f"{out}/georam_v0", "wb").write(bytes([1]) + struct.pack("<I", 512) + bytes([0, 40]))
PY
