#!/usr/bin/env bash
# Seeds of the T6721 bit streams: voiced, unvoiced and pause frames in both
# frame formats, ending with a zero-energy frame or two silence frames.
# Usage: seeds_t6721.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
formats = {0: [6, 6, 6, 5, 5, 5, 3, 3, 3, 2, 2, 2], 1: [7, 7, 10, 10, 10, 8, 8, 8, 7, 7, 7, 7]}
def stream(frames, fmt):
    bits = []
    for fields in frames:
        for value, width in zip(fields, formats[fmt]):
            bits += [(value >> b) & 1 for b in range(width)]
    while len(bits) % 8:
        bits.append(0)
    return bytes(sum(bits[i + b] << b for b in range(8)) for i in range(0, len(bits), 8))
def w(name, header, frames, fmt, tail=()):
    data = bytearray(header) + stream(frames, fmt)
    open(out + '/' + name, 'wb').write(bytes(data) + bytes(tail))
voiced = [[40, 40, 10, 3, 2, 1, 1, 1, 1, 1, 1, 1]] * 6
unvoiced = [[30, 0, 20, 7, 3, 1]] * 3
w('voiced', [0x00, 2], voiced + [[0, 1]], 0)
w('unvoiced', [0x10, 3], unvoiced + voiced[:2] + [[0, 0], [0, 0]], 0)
w('fast', [0xa4, 0], voiced + [[0, 1]], 0)
w('format1', [0x0d, 6], [[100, 126 if i == 1 else 60, 300, -200 & 1023, 5, 7, 9, 11, 13, 15, 17, 19] for i in range(4)] + [[0, 1]], 1)
w('pause', [0x08, 1], [[1, 126, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]] * 2 + [[0, 1]], 1)
PY
