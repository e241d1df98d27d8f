#!/usr/bin/env bash
# Seeds of fuzz_ramexp: whole modules of the smallest sizes of each reader
# (selector byte: bits 0-2 and 5 the reader, bits 3-4 the minor version),
# the memory expansions, the Lt. Kernal (with its SCSI module behind its
# fields), IEEE Flash! 64, the Expert Cartridge and the ISEPIC.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def put(name, data):
    open(f"{out}/{name}", "wb").write(data)
regs = bytes([0x50, 0x10, 0, 0, 0, 0, 0xf8, 0xff, 0xff, 0x1f, 0x3f]) + b"\xff" * 5
put("reu128", bytes([0]) + struct.pack("<I", 128) + regs + b"\x5a" * 0x20000)
put("georam512", bytes([1 | 1 << 3]) + b"\0" + struct.pack("<I", 512) + bytes([3, 9])
    + b"\xa5" * 0x80000)
put("georam_v0", bytes([1]) + struct.pack("<I", 512) + bytes([0, 40]))
put("ramcart64", bytes([2, 1, 0]) + struct.pack("<I", 0x10000) + bytes([64, 3, 0])
    + b"\x11" * 0x10000)
put("dqbb16", bytes([3 | 1 << 3, 1, 1, 0, 0, 0x10, 0, 16, 0, 1]) + b"\x22" * 0x4000)
put("c64_256k", bytes([5]) + struct.pack("<H", 0xdf80)
    + bytes([0, 0xdc, 4, 0, 0xfe, 4, 0, 12, 13, 14, 15]) + b"\x44" * 0x40000)
put("plus60k", bytes([6 | 1 << 3]) + struct.pack("<H", 0xd100) + bytes([1]) + b"\x55" * 0xf000)
put("plus256k", bytes([7 | 1 << 3, 0x40, 0, 0, 1, 0]) + b"\x66" * 0x40000)
scsi = (bytes([16, 0xff, 0xff] + [0] * 17) + struct.pack("<6I", 0, 256, 0, 0, 0, 655360)
        + bytes(256) + bytes(512))
put("ltk", bytes([0x20, 1, 0, 0, 0, 0, 1, 0xbf]) + struct.pack("<II", 1, 5) + b"\xff" * 8
    + b"\x4b" * 0x2000 + b"\x80" * 0x4000 + bytes([0, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + scsi)
put("ieeeflash64", bytes([0x21]) + b"\x5a" * 0x2000 + bytes([0x3c, 0x04, 0xff, 0x70, 0xff, 0xf0, 1, 0, 0, 0]))
put("expert", bytes([0x23, 2, 1, 1, 1]) + b"\x77" * 0x2000)
put("isepic", bytes([0x24, 1, 1, 5]) + b"\x88" * 0x800)
put("rrf", bytes([4 | 1 << 3, 1, 1, 0, 31]) + b"\x33" * (0x2000 + 0x40000))
# RAMLink (reader 8: bit 5 of the selector) without a card, I/O and DOS mapped
put("ramlink", bytes([1 << 5 | 2]) + struct.pack("<7I", 0, 0x4000, 0, 0x300, 0x341200, 1, 0)
    + bytes([1, 1]) + b"\xff" * 6 + b"\x44" * 0x10000 + b"\x55" * 0x2000
    + bytes([0x98, 0, 0, 0]))
# the IEEE-488 interface's TPI (reader 11), listener under ATN
put("ieee488_tpi", bytes([1 << 5 | 3]) + bytes([0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0xc0]))
PY
