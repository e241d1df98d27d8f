#!/usr/bin/env bash
# Seeds of fuzz_cmdhd: DHDs with the HDDOS boot signature at the end of block
# 2 and of block 130, an empty one (which only the CMD HD takes: its slot
# must still let it go at the detach), one half a block longer, further files
# beside them, and the SCSI commands the boot ROM and the HDDOS give (INQUIRY,
# TEST UNIT READY, READ and WRITE (6) and (10), READ CAPACITY, MODE SENSE,
# REQUEST SENSE, FORMAT UNIT, REASSIGN BLOCKS), a linked command, a fixed
# size with a write far out, and a selection and a command through VIA9.
# Usage: seeds_cmdhd.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
sig = b'CMD HD  ' + bytes([0x8d, 0x03, 0x88, 0x8e, 0x02, 0x88, 0xea, 0x60])

def boot_content():
    # 256 bytes ending a block: the unit number at 481 and 484 of the block.
    c = bytearray(range(256))
    c[481 - 256] = c[484 - 256] = 8
    c[240:256] = sig
    return bytes(c)

def seed(name, flags, blocks, extra, at_block, content, ops):
    size = 0 if blocks == 0 else (blocks - 142) // 2
    head = bytes([flags, size, extra]) + struct.pack('<HH', at_block * 2 + 1, len(content))
    open(f'{out}/{name}', 'wb').write(head + content + bytes(ops))

def cmd(target, *c):
    return [1, target] + list(c)

common = (cmd(0, 0x12, 0, 0, 0, 36, 0) + cmd(0, 0x00, 0, 0, 0, 0, 0)
          + cmd(0, 0x08, 0, 0, 2, 1, 0) + cmd(0, 0x28, 0x20, 0, 0, 0, 1, 0, 0, 2, 0)
          + cmd(0, 0x0a, 0, 0, 5, 1, 0) + cmd(0, 0x2a, 0, 0, 0, 0, 6, 0, 0, 2, 0)
          + cmd(0, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0) + cmd(0, 0x1a, 0, 0x20, 0, 255, 0)
          + cmd(0, 0x5a, 0, 0x20, 0, 0, 0, 0, 0, 64, 0) + cmd(0, 0x03, 0, 0, 0, 18, 0)
          + cmd(0, 0x04, 0, 0, 0, 0, 0) + cmd(0, 0x07, 0, 0, 0, 0, 0) + cmd(0, 0x55) + [3])
seed('boot2', 0x10, 256, 0x04, 2, boot_content(), common)
seed('boot130', 0x90 | 0x20, 300, 0x06, 130, boot_content(), common + cmd(1, 0x08, 0, 0, 1, 2, 0))
seed('upper', 0x41, 256, 0x02, 2, boot_content(), cmd(6, 0x28, 0xe0, 0, 0, 0, 0, 0, 0, 1, 0))
seed('readonly', 0x02, 144, 0x01, 2, boot_content(), cmd(0, 0x0a, 0, 0, 3, 1, 0) + cmd(0, 0x04, 0x10, 0, 0, 0, 0))
seed('empty', 0x90, 0, 0x14, 0, b'', [7] + cmd(0, 0x08, 0, 0, 0, 1, 0) + cmd(0, 0x25) + [0] * 9)
seed('linked', 0x00, 200, 0x00, 2, boot_content(),
     cmd(0, 0x00, 0, 0, 0, 0, 1) + [2, 6, 0x12, 0, 0, 0, 8, 0] + [3])
seed('fixed', 0x00, 150, 0x00, 2, boot_content(),
     [0x0f, 0x00, 0x00, 0x10] + cmd(0, 0x2a, 0, 0, 0x0f, 0xff, 0xf0, 0, 0, 1, 0) + cmd(0, 0x25) + [0] * 9
     + [0x0f, 0, 0, 0] + [0x17, 0x1f])
# Through VIA9: port A out, PB4 (SEL) out; the lines of target 0, SEL up and
# down, then INQUIRY byte by byte on port A, the answer read back.
via = [4, 3, 0xff, 4, 2, 0x10, 4, 1, 0xfe, 4, 0, 0x10, 4, 0, 0x00]
for b in (0x12, 0, 0, 0, 8, 0):
    via += [4, 1, b ^ 0xff]
via += [4, 3, 0x00] + [5, 1] * 12 + [5, 0] + [6, 3, 0x80, 6, 2, 0x08, 6, 2, 0x00]
seed('via9', 0x00, 160, 0x00, 2, boot_content(), via)
PY
