#!/usr/bin/env bash
# Seeds of fuzz_clockacia_snapshot: whole modules of the DS12C887 cartridge
# at each base and of the ACIA (selector byte: bit 0 the cartridge, bits 1-2
# the minor version).
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def put(name, data):
    open(f"{out}/{name}", "wb").write(bytes(data))
def clock(base, halted, set_mode, bcd, address):
    t = lambda v: struct.pack("<II", 0, v & 0xffffffff)
    body = bytes([halted]) + t(946734330) + bytes([0, set_mode]) + t(946734330)
    body += t(-3600) + t(0) + bytes([bcd, 0, 1])
    body += bytes(range(11)) + bytes(11) + bytes([1] * 11) + bytes([0x20, 0x02])
    body += bytes(range(128)) + bytes(128) + bytes([address, 30])
    body += struct.pack("<H", 9) + b"DS12C887\0"
    return bytes([0, 4]) + struct.pack("<I", base) + body
for base in (0xd500, 0xd600, 0xd700, 0xde00, 0xdf00):
    put(f"clock_{base:04x}", clock(base, 0, 0, 1, 0x0c))
put("clock_halted_set", clock(0xde00, 1, 1, 0, 0x7f))
def acia(status, command, control, in_tx, tx, rx):
    return bytes([1 | 1 << 1, 0x41, 0x42, status, command, control, in_tx]) + struct.pack("<QQ", tx, rx)
put("acia_idle", acia(0x10, 0x00, 0x1f, 0, 0, 0))
put("acia_irq", acia(0x98, 0x0b, 0x1f, 2, 100, 200))
put("acia_txirq", acia(0x90, 0x05, 0x10, 1, 5, 256))
PY
