#!/usr/bin/env bash
# Seeds of fuzz_crt: small .crt files of the types the program reads.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def crt(name, ctype, chips, exrom=0, game=1, hlen=0x40):
    h = b"C64 CARTRIDGE   " + struct.pack(">IHHBBB", hlen, 0x100, ctype, exrom, game, 0)
    h = h.ljust(0x20, b"\0") + b"SEED".ljust(32, b"\0")
    h = h.ljust(hlen, b"\0")
    for bank, load, data in chips:
        h += b"CHIP" + struct.pack(">IHHHH", 16 + len(data), 0, bank, load, len(data)) + data
    open(f"{out}/{name}.crt", "wb").write(h)
crt("generic8k", 0, [(0, 0x8000, bytes([1]) * 0x2000)])
crt("generic16k", 0, [(0, 0x8000, bytes([2]) * 0x4000)], game=0)
crt("ultimax", 0, [(0, 0x8000, bytes([3]) * 0x2000), (0, 0xe000, bytes([4]) * 0x2000)], 1, 0)
crt("ultimax4k", 0, [(0, 0xf000, bytes([5]) * 0x1000)], 1, 0, 0x60)
crt("ocean", 5, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(4)])
crt("type33", 33, [(0, 0x8000, bytes([6]) * 0x100)])
crt("magicdesk", 19, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(4)])
crt("supergames", 8, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(2)])
crt("zaxxon", 18, [(0, 0x8000, bytes([1]) * 0x1000), (0, 0xa000, bytes([2]) * 0x2000),
                   (1, 0xa000, bytes([3]) * 0x2000)])
crt("ep256", 26, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(3)])
crt("rex", 27, [(0, 0x8000, bytes([1]) * 0x2000), (1, 0x8000, bytes([2]) * 0x4000)])
for name, ctype, banks, size in (("bb8", 64, 4, 0x4000), ("bb9", 71, 2, 0x4000), ("comal80", 21, 5, 0x4000),
                                 ("hyperbasic", 79, 8, 0x2000), ("kingsoft", 54, 3, 0x2000),
                                 ("prophet64", 43, 3, 0x2000), ("ross", 23, 2, 0x4000), ("stb", 22, 2, 0x2000),
                                 ("turtle2", 76, 2, 0x2000)):
    crt(name, ctype, [(b, 0x8000, bytes([b]) * size) for b in range(banks)])
crt("easycalc", 59, [(0, 0x8000, bytes([1]) * 0x2000), (1, 0xa000, bytes([2]) * 0x2000),
                     (0, 0xa000, bytes([3]) * 0x2000)])
crt("megabyter", 86, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(3)], 1, 0)
crt("easyflash", 32, [(0, 0x8000, bytes([1]) * 0x2000), (0, 0xe000, b"\xff" * 0x1800 + b"eapi" + bytes(0x7fc)),
                      (1, 0x8000, bytes([2]) * 0x4000), (2, 0xa000, bytes([3]) * 0x2000)], 1, 0)
crt("gmod2", 60, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(2)], 1, 0)
crt("gmod3", 62, [(b, 0x8000, bytes([b & 0xff]) * 0x2000) for b in range(256)], 1, 0)
for name, ctype, banks in (("ar5", 1, 4), ("ap", 9, 4), ("ar4", 30, 4), ("ar3", 35, 2), ("ar2", 50, 2)):
    crt(name, ctype, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(banks)])
crt("ep64", 24, [(0, 0x8000, bytes([1]) * 0x2000), (1, 0x8000, bytes([2]) * 0x8000)])
crt("magicvoice", 49, [(0, 0x8000, bytes([7]) * 0x4000)], 1, 1)
crt("magicvoice_halves", 49, [(0, 0x8000, bytes([8]) * 0x2000), (0, 0xa000, bytes([9]) * 0x2000)], 1, 1)
crt("sdbox", 69, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(8)])
crt("uc2", 82, [(0, 0x8000, bytes([1]) * 0x4000), (1, 0xa000, bytes([2]) * 0x2000), (2, 0xe000, bytes([3]) * 0x2000)])
crt("uc15", 81, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(4)])
crt("uc1", 80, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(2)])
crt("mmc64", 37, [(0, 0x8000, bytes([0xea]) * 0x2000)], 1, 0)
crt("expert", 6, [(0, 0x8000, bytes([0x11]) * 0x2000)], 1, 0)
crt("expert_short", 6, [(0, 0x8000, bytes([0x12]) * 0x1000)], 1, 0)
crt("isepic", 0xff99, [(0, 0x8000, bytes([0x13]) * 0x800)], 1, 1)
crt("retroreplay", 36, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(4)], 1, 0)
crt("retroreplay16", 36, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(16)], 1, 0)
crt("ieee488", 41, [(0, 0x8000, bytes([0x49]) * 0x1000)])
crt("freezeframe", 45, [(0, 0x8000, bytes([0x45]) * 0x2000)])
crt("freezeframe2", 77, [(0, 0x8000, bytes([0x77]) * 0x4000)])
crt("freezemachine", 46, [(b, 0x8000 + 0x2000 * (i & 1), bytes([b]) * 0x2000)
                          for i, b in enumerate([0, 0, 1, 1])])
PY
