#!/usr/bin/env bash
# Seeds of fuzz_soundcart: whole modules of each reader (selector byte: bits
# 0-1 the reader, bits 2-3 the minor version): FM chip states of both types
# that pass the checks, DigiMAX bases in both pages, sampler DAC values.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def put(name, data):
    open(f"{out}/{name}", "wb").write(data)

def slot(mul=1, wave=0, volume=511, state=0, tl=0, ar=0, key=0):
    # ar dr rr, ksr ksl ksr mul, cnt incr, fb, connect, op1 out x2, con eg state,
    # tl tll volume sl, six selectors, key am_mask, vib, waveform
    return (struct.pack("<III", ar, 0, 0) + bytes([2, 31, 0, mul]) + struct.pack("<II", 0, 0)
            + bytes([0]) + struct.pack("<Iii", 1, 0, 0) + bytes([1, 1, state])
            + struct.pack("<IiiI", tl, tl, volume, 0) + bytes([0, 112, 0, 112, 0, 112])
            + struct.pack("<II", key, 0) + bytes([0]) + struct.pack("<H", wave))

def channel(fnum=0, block=0, **kw):
    return slot(**kw) + slot(**kw) + struct.pack("<III", (block << 10) | fnum, 0, 0) + bytes([block * 2])

def chip(type_byte, channels):
    g = struct.pack("<IIII", 7, 100, 0, 65536) + bytes([0]) + b"\0" * 4096 + bytes([0x80, 8])
    g += struct.pack("<7I", 1000, 0, 5, 0, 1, 0, 0) + bytes([0x20 if type_byte else 0])
    g += struct.pack("<II", 0xff, 0x10) + bytes([1, 0, type_byte, 0xb0, 0, 0x78, 0])
    g += struct.pack("<II", 3579545, 48000) + struct.pack("<d", 3579545 / 72 / 48000)
    return b"".join(channels) + g

quiet = [channel() for _ in range(9)]
playing = [channel(580, 4, mul=2, volume=0, state=2, key=1, wave=1024 * (c % 4)) for c in range(9)]
put("se3526", bytes([0 | 1 << 2, 0]) + struct.pack("<I", 3526) + bytes([0x21]) + chip(0, quiet))
put("se3812", bytes([0 | 1 << 2, 0]) + struct.pack("<I", 3812) + bytes([0x32]) + chip(1, playing))
put("se_v0", bytes([0]) + struct.pack("<I", 3526) + bytes([0]) + chip(0, quiet))
put("digimax_de00", bytes([1]) + struct.pack("<I", 0xde00) + bytes([1, 2, 3, 4, 5, 6, 7, 8]))
put("digimax_dfe0", bytes([1]) + struct.pack("<I", 0xdfe0) + bytes([0xff] * 8))
put("sampler", bytes([2 | 1 << 2, 0, 0x80]))
put("sampler_v0", bytes([2, 0x40]))
PY
