// The CMD HD's disk files: a DHD made from the input (with the further
// SCSI files beside it) attached to unit 8 as a CMD HD, the search for the
// system area at attach and at reset, then SCSI commands on those disks,
// straight to the target and through VIA9 and the PPI, the SCSI hooks
// (boot block, unit number, FORMAT UNIT, growth) on every block.
//
// Input: byte 0 flags (bit 0 upper-case names, bit 1 read-only DHD, bit 2 a
// name without the DHD extension, bits 4-6 files for target 0 LUN 1, target
// 1 LUN 0 and target 6 LUN 7, bit 7 a reset after the attach); byte 1 the
// DHD's size (0: empty, else 142 + 2 * n blocks), byte 2 bit 0 half a block
// more, bits 1-3 the further files' blocks, bit 4 one byte more on them;
// bytes 3-4 (little-endian) where the content goes in the DHD, in 256-byte
// units, bytes 5-6 its length, then the content (it also fills the further
// files and the data of the writes). The rest are operations, see run_ops.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chips/storage/scsi.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "framework/core/alarm.h"
#include "framework/settings/resources.h"
#include "fuzz_support.h"
#include "storage/autostart/attach.h"

namespace {

// Bytes moved over the bus for one input: a READ(10) may ask for 32 MiB.
constexpr unsigned int ACK_BUDGET = 150000;

drive_unit_context_t *unit;
uint32_t fixed_size;  // the setting's, put back after each input
std::vector<uint8_t> content;
unsigned int acks_left;

struct reader {
    const uint8_t *p;
    size_t n;
    bool more() const { return n > 0; }
    uint8_t byte()
    {
        if (n == 0) {
            return 0;
        }
        --n;
        return *p++;
    }
};

uint8_t content_byte(size_t i)
{
    return content.empty() ? (uint8_t)i : content[i % content.size()];
}

// The scratch file of that name: zeros with the content at `at`, or the
// content repeated.
void write_file(const std::string &name, size_t length, size_t at, bool from_content)
{
    std::vector<uint8_t> bytes(length, 0);
    for (size_t i = 0; i < content.size() && at + i < length; ++i) {
        bytes[at + i] = content[i];
    }
    if (from_content) {
        for (size_t i = 0; i < length; ++i) {
            bytes[i] = content_byte(i);
        }
    }
    okra_fuzz::write_input(bytes.data(), bytes.size(), name);
}

void ack(scsi_context_t *scsi)
{
    if (acks_left > 0) {
        --acks_left;
        scsi_process_ack(scsi);
    }
}

// The initiator puts the byte on the (active-low) data lines and acknowledges.
void put_byte(scsi_context_t *scsi, uint8_t b)
{
    scsi_set_bus(scsi, (uint8_t)~b);
    ack(scsi);
}

void select_target(scsi_context_t *scsi, uint8_t lines)
{
    scsi_set_bus(scsi, lines);
    scsi->sel = 1;
    scsi_process_control_lines(scsi);
    scsi->sel = 0;
    scsi_process_control_lines(scsi);
}

void pulse_reset(scsi_context_t *scsi)
{
    scsi->rst = 1;
    scsi_process_control_lines(scsi);
    scsi->rst = 0;
    scsi_process_control_lines(scsi);
}

// Selects a target, sends the command bytes from the input and carries the
// phases that follow to the end (or to a linked command).
void command(scsi_context_t *scsi, reader &in)
{
    uint8_t id = in.byte();
    select_target(scsi, (id & 0x80) ? id : (uint8_t)~(1u << (id % 7)));
    while (scsi->phase == SCSI_PHASE_COMMAND && in.more() && acks_left > 0) {
        put_byte(scsi, in.byte());
    }
    size_t out = 0;
    while (acks_left > 0) {
        switch (scsi->phase) {
            case SCSI_PHASE_DATA_OUT: put_byte(scsi, content_byte(out++)); continue;
            case SCSI_PHASE_DATA_IN:
            case SCSI_PHASE_STATUS:
            case SCSI_PHASE_MESSAGE_IN:
                (void)scsi_get_bus(scsi);
                ack(scsi);
                continue;
            default: break;
        }
        break;
    }
}

void reattach(const std::string &path, bool read_only)
{
    resources_set_int("AttachDevice8d0Readonly", read_only ? 1 : 0);
    file_system_attach_disk(8, 0, path.c_str());
}

// The drive's CPU would have run meanwhile: its clock moves on (up to 2040
// cycles; its VIAs' timers and the front panel's alarm come due).
void pass_time(uint8_t op)
{
    *unit->clock += 8 + (uint64_t)(op >> 5) * 290;
    alarm_context_dispatch(unit->cpu->alarm_context, *unit->clock);
}

// Operations (low three bits of a byte): 0 select the lines of the next
// byte, 1 a command (see above), 2 n raw acknowledges with bytes of the
// input, 3 a bus reset, 4 a VIA9 register write, 5 a VIA9 read, 6 a PPI
// write, 7 the drive (bits 3-4: a reset, a fixed size, a new attach of the
// DHD, a detach); bits 5-7 of the byte give the time that passes first.
void run_ops(reader &in, const std::string &dhd, bool read_only)
{
    while (in.more() && acks_left > 0 && unit->cmdhd != nullptr) {
        scsi_context_t *scsi = unit->cmdhd->scsi;
        uint8_t op = in.byte();
        pass_time(op);
        switch (op & 7) {
            case 0: select_target(scsi, in.byte()); break;
            case 1: command(scsi, in); break;
            case 2:
                for (unsigned int n = in.byte(); n > 0 && in.more(); --n) {
                    put_byte(scsi, in.byte());
                }
                break;
            case 3: pulse_reset(scsi); break;
            case 4: {
                uint8_t reg = in.byte();
                cmdhd_store(unit, (uint16_t)(0x8400 | (reg & 15)), in.byte());
                break;
            }
            case 5: (void)cmdhd_read(unit, (uint16_t)(0x8400 | (in.byte() & 15))); break;
            case 6: {
                uint8_t reg = in.byte();
                cmdhd_store(unit, (uint16_t)(0x8800 | (reg & 3)), in.byte());
                break;
            }
            default:
                switch ((op >> 3) & 3) {
                    case 0: cmdhd_reset(unit->cmdhd); break;
                    case 1: {
                        uint32_t blocks = in.byte();
                        blocks |= (uint32_t)in.byte() << 8;
                        blocks |= (uint32_t)in.byte() << 16;
                        cmdhd_set_fixed_size(blocks, 8);
                        break;
                    }
                    case 2: reattach(dhd, read_only); break;
                    default: file_system_detach_disk(8, 0); break;
                }
                break;
        }
    }
}

// A boot ROM that waits: the drive's CPU does not run here.
std::string make_boot_rom()
{
    std::vector<uint8_t> rom(0x4000, 0xea);
    rom[0] = 0x4c;
    rom[1] = 0x00;
    rom[2] = 0xc0;
    for (size_t v = 0x3ffa; v < 0x4000; v += 2) {
        rom[v] = 0x00;
        rom[v + 1] = 0xc0;
    }
    return okra_fuzz::write_input(rom.data(), rom.size(), "cmdhd-boot.bin");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string rom = make_boot_rom();
    okra_fuzz::start_machine({"-dosCMDHD", rom, "-drive8type", "4844"});
    okra_fuzz::quiet_log();
    unit = drive_unit_context[0];
    if (unit == nullptr || unit->cmdhd == nullptr) {
        fprintf(stderr, "fuzz: unit 8 is no CMD HD\n");
        abort();
    }
    fixed_size = unit->cmdhd->scsi->size_override;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7 || size > 8192) {
        return 0;
    }
    reader in{data + 7, size - 7};
    const uint8_t flags = data[0];
    const size_t at = ((size_t)data[3] | (size_t)data[4] << 8) * 256;
    size_t length = (size_t)data[5] | (size_t)data[6] << 8;
    length = length < in.n ? length : in.n;
    content.assign(in.p, in.p + length);
    in.p += length;
    in.n -= length;

    const bool upper = flags & 1;
    const std::string base = (flags & 4) ? (upper ? "T.IMG" : "t.img") : (upper ? "T.DHD" : "t.dhd");
    size_t dhd_size = data[1] == 0 ? 0 : (142 + 2 * (size_t)data[1]) * 512;
    dhd_size += (data[2] & 1) ? 256 : 0;
    write_file(base, dhd_size, at, false);
    const char *const beside[3][2] = {{"t.s01", "T.S01"}, {"t.s10", "T.S10"}, {"t.s67", "T.S67"}};
    const size_t beside_size = ((data[2] >> 1) & 7) * 512 + ((data[2] & 0x10) ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
        std::string path = okra_fuzz::scratch_dir() + "/" + beside[i][upper ? 1 : 0];
        if (flags & (0x10 << i)) {
            write_file(beside[i][upper ? 1 : 0], beside_size, 0, true);
        } else {
            remove(path.c_str());
        }
    }

    acks_left = ACK_BUDGET;
    // A clock of 0 is before the CPU's first cycle, which no store happens at.
    *unit->clock += 100;
    const std::string dhd = okra_fuzz::scratch_dir() + "/" + base;
    const bool read_only = flags & 2;
    reattach(dhd, read_only);
    if (flags & 0x80) {
        cmdhd_reset(unit->cmdhd);
    }
    run_ops(in, dhd, read_only);

    file_system_detach_disk(8, 0);
    if (unit->cmdhd != nullptr) {
        pulse_reset(unit->cmdhd->scsi);
        cmdhd_set_fixed_size(fixed_size, 8);
    }
    remove(dhd.c_str());
    return 0;
}
