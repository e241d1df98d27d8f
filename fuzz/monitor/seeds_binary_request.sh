#!/usr/bin/env bash
# Seeds of fuzz_binary_request: request streams of the binary remote monitor.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]

def f(cmd, body=b"", rid=1, ver=2):
    return struct.pack("<BBIIB", 2, ver, len(body), rid, cmd) + body

seeds = {
    "ping": f(0x81),
    "memget": f(0x01, struct.pack("<BHHBH", 0, 0xc000, 0xc00f, 0, 1)),
    "memset": f(0x02, struct.pack("<BHHBH", 0, 0xc000, 0xc003, 0, 1) + b"\x01\x02\x03\x04"),
    "checkpoints": f(0x12, struct.pack("<HHBBBB", 0xc000, 0xc010, 1, 1, 4, 0))
    + f(0x22, struct.pack("<IB", 1, 8) + b"a == $10") + f(0x14) + f(0x11, struct.pack("<I", 1))
    + f(0x15, struct.pack("<IB", 1, 0)) + f(0x13, struct.pack("<I", 1)),
    "registers": f(0x31, b"\x00") + f(0x32, b"\x00" + struct.pack("<H", 2) + bytes([3, 0, 0x42, 0, 3, 1, 0x10, 0]))
    + f(0x83, b"\x00"),
    "misc": f(0x85) + f(0x82) + f(0x51, b"\x13BinaryMonitorServer") + f(0x86, b"\x00\x05\x00\x00\x00")
    + f(0xa2, b"\x00\x00\x01\x00") + f(0x72, b"\x02ab") + f(0x91, b"\x00") + f(0x84, b"\x00\x00")
    + f(0x71, b"\x00\x01\x00") + f(0xaa),
    "framing": b"\x55\xaa" + struct.pack("<BBIIB", 2, 3, 11, 0x11111111, 0x81) + f(0x81)
    + struct.pack("<BBIIB", 2, 2, 0xfffffff0, 7, 0x02),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as fh:
        fh.write(data)
PY
