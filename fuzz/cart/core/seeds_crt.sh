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
crt("mmcreplay", 38, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(8)], 1, 0)
crt("mmcreplay64", 38, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(64)], 1, 0)
crt("retroreplay16", 36, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(16)], 1, 0)
crt("ieee488", 41, [(0, 0x8000, bytes([0x49]) * 0x1000)])
crt("freezeframe", 45, [(0, 0x8000, bytes([0x45]) * 0x2000)])
crt("freezeframe2", 77, [(0, 0x8000, bytes([0x77]) * 0x4000)])
crt("freezemachine", 46, [(b, 0x8000 + 0x2000 * (i & 1), bytes([b]) * 0x2000)
                          for i, b in enumerate([0, 0, 1, 1])])
crt("magicformel", 14, [(b, 0xe000, bytes([0x60 + b]) * 0x2000) for b in range(8)], 1, 0)
crt("magicformel96", 14, [(b, 0xe000, bytes([0x60 + b]) * 0x2000) for b in range(12)], 1, 0)
crt("formel64", 56, [(b, 0xe000, bytes([0x56 + b]) * 0x2000) for b in range(4)], 1, 0)
# the switchable ROM cartridges, and the packets their readers refuse
for name, ctype, chips in (("blackbox3", 65, [(0, 0x8000, 0x2000)]), ("blackbox3_bank1", 65, [(1, 0x8000, 0x2000)]),
                           ("blackbox4", 66, [(0, 0x8000, 0x4000)]), ("bisplus2k", 68, [(0, 0x8000, 0x800)]),
                           ("bisplus16k", 68, [(0, 0x8000, 0x4000)]), ("bmpdataturbo", 83, [(0, 0x8000, 0x4000)]),
                           ("mach5_4k", 51, [(2, 0x9000, 0x1000)]), ("warpspeed", 16, [(0, 0x8000, 0x4000)]),
                           ("simon", 4, [(0, 0xa000, 0x2000), (0, 0x8000, 0x2000)]),
                           ("simon_one", 4, [(0, 0x8000, 0x2000)]), ("westermann", 11, [(0, 0x8000, 0x4000)]),
                           ("rexutil", 12, [(0, 0x8000, 0x2000)]), ("zippcode48", 63, [(0, 0x8000, 0x2000)]),
                           ("mikroass", 28, [(0, 0x8000, 0x2000)])):
    crt(name, ctype, [(bank, load, bytes([ctype]) * size) for bank, load, size in chips])
crt("capture", 34, [(0, 0xe000, bytes([0xc7]) * 0x2000)], 1, 0)
crt("kcs", 2, [(0, 0xa000, bytes([0x48]) * 0x2000), (0, 0x8000, bytes([0x4b]) * 0x2000)], 0, 0)
crt("snapshot64", 47, [(0, 0x8000, bytes([0x64]) * 0x1000)], 1, 1)
crt("gamekiller", 42, [(0, 0xe000, bytes([0x6b]) * 0x2000)], 1, 0)
crt("diashowmaker", 52, [(0, 0x8000, bytes([0xd5]) * 0x2000)])
crt("epyx", 10, [(0, 0x8000, bytes([0x10]) * 0x2000)], 1, 0)
crt("stardos", 31, [(0, 0xe000, bytes([0xe0]) * 0x2000), (0, 0x8000, bytes([0x80]) * 0x2000)], 1, 1)
crt("superexplode5", 48, [(1, 0x8000, bytes([0x51]) * 0x2000), (0, 0x8000, bytes([0x50]) * 0x2000)], 1, 1)
ide64 = bytearray([0xff]) * 0x4000
ide64[0x1e80:0x1e83] = b"\x8d\x60\xde"
crt("ide64", 39, [(b, 0x8000, bytes(ide64)) for b in range(4)], 1, 1)
crt("ide64_short", 39, [(b, 0x8000, bytes(ide64)) for b in range(3)], 1, 1)
crt("fc3", 3, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(4)])
crt("fc3_tail", 3, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(4)] + [(4, 0x8000, bytes(0x2000))])
crt("fc1", 13, [(0, 0x8000, bytes([0x13]) * 0x4000)])
crt("fcplus", 29, [(0, 0x8000, bytes([0x29]) * 0x8000)], 1, 0)
crt("ss5", 20, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(4)], 1, 0)
crt("ss4", 40, [(b, 0x8000, bytes([b]) * 0x4000) for b in range(2)])
crt("ss4_8k", 40, [(b, 0x8000, bytes([b]) * 0x2000) for b in range(4)])
crt("ss4_halves", 40, [(b >> 1, 0x8000 + 0x2000 * (b & 1), bytes([b]) * 0x2000) for b in range(4)])
PY
