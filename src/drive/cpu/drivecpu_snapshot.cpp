// The "DRIVECPU%u" snapshot module of a drive CPU: clocks, registers, the
// interrupt state and the unit's RAM.
//
// Version 1.4 appends the enabled 8 KiB RAM expansions (a mask byte, then one
// block per set bit) that 1.3 left out; 1.0 to 1.3 modules still read.
#include "drive/cpu/drivecpu_internal.h"

#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Saves one drive CPU into a snapshot module and puts it back. Writing goes straight from the live
// unit to the stream. Reading takes two stages: read_fields fills a drivecpu_snap_t and checks it,
// and commit touches the unit only after the module has also closed without error, so a failed
// read changes nothing in the unit. write_fields and read_fields must keep the same field order,
// because the code writes no tags between the values. The size of the main RAM block comes from
// the unit's type and is not stored, so the type must be set before a read.
constexpr uint8_t SNAP_MAJOR = 1;
// read_fields looks for the expansion mask from minor 4 on. A further field needs a higher minor
// and a test of its own there, or older modules would be read out of step.
constexpr uint8_t SNAP_MINOR = 4;
// Expansion i starts at (i + 1) * 0x2000 in the unit's RAM: i = 0 gives $2000, and i = 4 gives
// $A000, ending at $BFFF.
constexpr unsigned int EXPANSION_SIZE = 0x2000;
constexpr unsigned int EXPANSION_COUNT = 5;

// The five expansions at $2000, $4000, $6000, $8000 and $A000.
unsigned int expansion_mask(const drive_unit_context_t *unit)
{
    // The order here fixes the bit numbers in the file. Swapping two entries would restore
    // existing modules to the wrong addresses.
    const unsigned int on[EXPANSION_COUNT] = {unit->ram_2000, unit->ram_4000, unit->ram_6000,
                                              unit->ram_8000, unit->ram_a000};
    unsigned int mask = 0;
    for (unsigned int i = 0; i < EXPANSION_COUNT; i++) {
        // Nonzero counts as on. With ram_2000 and ram_8000 set, bits 0 and 3 give the mask 0x09.
        if (on[i]) {
            mask |= 1u << i;
        }
    }
    return mask;
}

// Everything the module holds, read before any of it is used.
struct drivecpu_snap_t {
    uint64_t clock;
    uint8_t a, x, y, sp, status;
    uint16_t pc;
    uint32_t opcode_info;
    uint64_t last_clk, cycle_accum, last_exc_cycles, stop_clk;
    uint8_t bus_value;
    uint64_t irq_start_clk, nmi_edge_clk, irq_hold_clk, stolen_cycles, stolen_until_clk;
    // Sized from the drive type, and empty for a type without RAM.
    std::vector<uint8_t> ram;
    uint32_t irq_count, nmi_count, pending_flags;
    // Stays 0 for modules below minor 4, so commit then copies no expansion block.
    uint8_t expansions;
    // Holds only the enabled blocks, packed in bit order. For mask 0x09 it has 0x4000 bytes, and
    // the $8000 block sits at offset 0x2000.
    std::vector<uint8_t> expansion_ram;
};

int write_fields(drive_unit_context_t *unit, snapshot_module_t *m, const mos6510_regs_t *regs)
{
    drivecpu_context_t *cpu = unit->cpu;
    unsigned int ram_size = drivecpu_snapshot_ram_size(unit->type);
    // The || chain stops at the first failed write, and its order is the file layout: the
    // interrupt clocks go before the RAM, the counts and pending flags after it.
    if (snapshot_module_write_qword(m, *unit->clock) < 0
        || snapshot_module_write_byte(m, regs->a) < 0
        || snapshot_module_write_byte(m, regs->x) < 0
        || snapshot_module_write_byte(m, regs->y) < 0
        || snapshot_module_write_byte(m, regs->sp) < 0
        || snapshot_module_write_word(m, (uint16_t)regs->pc) < 0
        || snapshot_module_write_byte(m, mos6510_regs_get_status(regs)) < 0
        || snapshot_module_write_dword(m, cpu->last_opcode_info) < 0
        || snapshot_module_write_qword(m, cpu->last_clk) < 0
        || snapshot_module_write_qword(m, cpu->cycle_accum) < 0
        || snapshot_module_write_qword(m, cpu->last_exc_cycles) < 0
        || snapshot_module_write_qword(m, cpu->stop_clk) < 0
        || snapshot_module_write_byte(m, cpu->bus_value) < 0
        || interrupt_snapshot_write_clocks(cpu->int_status, m) < 0
        || (ram_size > 0 && snapshot_module_write_byte_array(m, unit->ram, ram_size) < 0)
        || interrupt_snapshot_write_counts(cpu->int_status, m) < 0) {
        return -1;
    }
    // The mask goes out ahead of the blocks, since the reader needs it to know how many follow and
    // where each belongs.
    unsigned int mask = expansion_mask(unit);
    if (snapshot_module_write_byte(m, (uint8_t)mask) < 0) {
        return -1;
    }
    for (unsigned int i = 0; i < EXPANSION_COUNT; i++) {
        if ((mask & (1u << i))
            && snapshot_module_write_byte_array(m, unit->ram + (i + 1) * EXPANSION_SIZE,
                                                EXPANSION_SIZE) < 0) {
            return -1;
        }
    }
    return 0;
}

// Expects s zeroed with an empty expansion_ram, because blocks are appended to it. After a -1, s
// may be half filled and must be thrown away.
int read_fields(snapshot_module_t *m, uint8_t minor, unsigned int ram_size, drivecpu_snap_t &s)
{
    if (snapshot_module_read_qword(m, &s.clock) < 0
        || snapshot_module_read_byte(m, &s.a) < 0
        || snapshot_module_read_byte(m, &s.x) < 0
        || snapshot_module_read_byte(m, &s.y) < 0
        || snapshot_module_read_byte(m, &s.sp) < 0
        || snapshot_module_read_word(m, &s.pc) < 0
        || snapshot_module_read_byte(m, &s.status) < 0
        || snapshot_module_read_dword(m, &s.opcode_info) < 0
        || snapshot_module_read_qword(m, &s.last_clk) < 0
        || snapshot_module_read_qword(m, &s.cycle_accum) < 0
        || snapshot_module_read_qword(m, &s.last_exc_cycles) < 0
        || snapshot_module_read_qword(m, &s.stop_clk) < 0
        || snapshot_module_read_byte(m, &s.bus_value) < 0
        || snapshot_module_read_qword(m, &s.irq_start_clk) < 0
        || snapshot_module_read_qword(m, &s.nmi_edge_clk) < 0
        || snapshot_module_read_qword(m, &s.irq_hold_clk) < 0
        || snapshot_module_read_qword(m, &s.stolen_cycles) < 0
        || snapshot_module_read_qword(m, &s.stolen_until_clk) < 0) {
        return -1;
    }
    s.ram.resize(ram_size);
    if ((ram_size > 0 && snapshot_module_read_byte_array(m, s.ram.data(), ram_size) < 0)
        || snapshot_module_read_dword(m, &s.irq_count) < 0
        || snapshot_module_read_dword(m, &s.nmi_count) < 0
        || snapshot_module_read_dword(m, &s.pending_flags) < 0) {
        return -1;
    }
    s.expansions = 0;
    if (minor >= 4) {
        // Only bits 0 to 4 are known, so a mask such as 0x20 is refused. Its extra bit would stand
        // for a block that the loop below does not consume.
        if (snapshot_module_read_byte(m, &s.expansions) < 0
            || (s.expansions & ~((1u << EXPANSION_COUNT) - 1)) != 0) {
            return -1;
        }
        for (unsigned int i = 0; i < EXPANSION_COUNT; i++) {
            if (s.expansions & (1u << i)) {
                // The old size is the offset of the new block, so it is taken before the resize.
                // data() is called again afterwards because growing may move the buffer.
                size_t at = s.expansion_ram.size();
                s.expansion_ram.resize(at + EXPANSION_SIZE);
                if (snapshot_module_read_byte_array(m, s.expansion_ram.data() + at, EXPANSION_SIZE) < 0) {
                    return -1;
                }
            }
        }
    }
    // A 6502 clock conversion never leaves more than the 16-bit fraction.
    // Between two runs the CPU stands at or just past stop_clk; a module far
    // behind its stop clock would run for hours.
    if (s.cycle_accum > 0xffff || s.irq_count > 0xffff || s.nmi_count > 0xffff
        || (s.stop_clk > s.clock && s.stop_clk - s.clock > 0x100000)) {
        // The difference is only taken when stop_clk is the larger value, so it cannot wrap. A
        // clock already past stop_clk is accepted. The limit on both counts also lets commit cast
        // them to int without loss.
        return -1;
    }
    return 0;
}

// Cannot report a failure, so whatever may be refused has to be refused in read_fields. The order
// matters: resets come first, then the saved values, so that the saved values have the last word.
void commit(drive_unit_context_t *unit, const drivecpu_snap_t &s, mos6510_regs_t *regs)
{
    drivecpu_context_t *cpu = unit->cpu;
    interrupt_status_t *ist = cpu->int_status;
    drivecpu_common_reset(unit);
    *unit->clock = s.clock;
    regs->a = s.a;
    regs->x = s.x;
    regs->y = s.y;
    regs->sp = s.sp;
    regs->pc = s.pc;
    // N and Z live outside p, in n_byte and z_byte, so the status byte goes through the setter and
    // not straight into p.
    mos6510_regs_set_status(regs, s.status);
    cpu->last_opcode_info = s.opcode_info;
    cpu->last_clk = s.last_clk;
    cpu->cycle_accum = s.cycle_accum;
    cpu->last_exc_cycles = s.last_exc_cycles;
    cpu->stop_clk = s.stop_clk;
    cpu->bus_value = s.bus_value;
    log_message(unit->log, "RESET (For undump).");
    // The interrupt fields are filled in only after this reset and the chip reset below, either of
    // which may change them.
    interrupt_status_reset(ist);
    machine_drive_reset(unit);
    // The module holds totals, not which source pulls a line, so the records per source start at
    // zero while the totals are set at the end.
    for (uint32_t i = 0; i < ist->source_count; i++) {
        ist->source_lines[i] = 0;
    }
    ist->irq_start_clk = s.irq_start_clk;
    ist->nmi_edge_clk = s.nmi_edge_clk;
    ist->irq_hold_clk = s.irq_hold_clk;
    ist->stolen_cycles = s.stolen_cycles;
    ist->stolen_until_clk = s.stolen_until_clk;
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!s.ram.empty()) {
        std::memcpy(unit->ram, s.ram.data(), s.ram.size());
    }
    size_t at = 0;
    // Walks the bits in the order read_fields packed them. The offset moves on only for a set bit.
    // The unit's own ram_2000 to ram_a000 switches are not changed.
    for (unsigned int i = 0; i < EXPANSION_COUNT; i++) {
        if (s.expansions & (1u << i)) {
            std::memcpy(unit->ram + (i + 1) * EXPANSION_SIZE, s.expansion_ram.data() + at, EXPANSION_SIZE);
            at += EXPANSION_SIZE;
        }
    }
    // The old fetch window is dropped and a new one set up for the restored pc, so both the RAM
    // and pc must be in place by now.
    drivecpu_invalidate_fetch(cpu);
    drivecpu_refresh_fetch(cpu, unit->cpu_memory, regs->pc);
    // The counts and flags come last, so that nothing in the steps above can disturb them.
    ist->irq_count = (int)s.irq_count;
    ist->nmi_count = (int)s.nmi_count;
    ist->pending_flags = s.pending_flags;
}

}  // namespace

// Both writer and reader call this, so the sizes are part of the file format: a 1541 stores 0x800
// bytes, an 8050 stores 0x1100. Changing one shifts each field after the RAM in existing modules.
// An unknown type gives 0, and the RAM block is then left out on both sides.
unsigned int drivecpu_snapshot_ram_size(int type)
{
    switch (type) {
        case 1540: case 1541: case 1542: case 1551: case 1570: case 1571: case 1573: case 2031:
            return 0x800;
        case 1581: case 2000: case 4000:
            return 0x2000;
        case 4844:
            return 0x10000;
        case 1001: case 2040: case 3040: case 4040: case 8050: case 8250: case 9000:
            return 0x1100;
        default:
            return 0;
    }
}

int drivecpu_common_snapshot_write(drive_unit_context_t *unit, snapshot_t *s, const mos6510_regs_t *regs)
{
    snapshot_module_t *m = snapshot_module_create(s, unit->cpu->snap_module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Once created, the module is closed on each path. On success the result of the close is the
    // result of the whole write.
    if (write_fields(unit, m, regs) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int drivecpu_common_snapshot_read(drive_unit_context_t *unit, snapshot_t *s, mos6510_regs_t *regs, int kind)
{
    (void)kind;
    uint8_t major, minor;
    snapshot_module_t *m = snapshot_module_open(s, unit->cpu->snap_module_name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_check_version(major, minor, SNAP_MAJOR, SNAP_MINOR) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    drivecpu_snap_t snap{};
    // An older major passes minor 0, so that its own minor number cannot be mistaken for one that
    // promises the expansion mask.
    if (read_fields(m, major < SNAP_MAJOR ? 0 : minor, drivecpu_snapshot_ram_size(unit->type), snap) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Closing before the commit means that an error here still leaves the unit as it was.
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    commit(unit, snap, regs);
    return 0;
}
