/*
 * maincpu_snapshot.cpp - The "MAINCPU" snapshot module: clock, registers,
 * opcode information, the two log levels and the interrupt status.
 */

#include "c64/cpu/maincpu.h"
#include "c64/cpu/mos6510.h"
#include "framework/core/interrupt.h"
#include "framework/snapshot/snapshot.h"

// Saves the main CPU's state to a snapshot module and restores it. Both directions run through a
// field helper that moves the values one after another, so the order in write_fields and the order
// in read_fields have to stay identical. The public functions open or create the module, check its
// version, and close it on success and on failure alike. Everything works on the global maincpu
// state, so the registers there must be current before a write.
#define SNAP_MAJOR 1
#define SNAP_MINOR 3
static const char snap_module_name[] = "MAINCPU";

extern int maincpu_log_level_ane;
extern int maincpu_log_level_lxa;

static int write_fields(snapshot_module_t *m)
{
    // The 64-bit clock goes out as two dwords, low half first: $100000005 is stored as 5, then 1.
    // The || chain stops at the first failing write.
    if (snapshot_module_write_dword(m, (uint32_t)(maincpu_clock & 0xffffffffu)) < 0
        || snapshot_module_write_dword(m, (uint32_t)(maincpu_clock >> 32)) < 0
        || snapshot_module_write_byte(m, maincpu_regs.a) < 0
        || snapshot_module_write_byte(m, maincpu_regs.x) < 0
        || snapshot_module_write_byte(m, maincpu_regs.y) < 0
        || snapshot_module_write_byte(m, maincpu_regs.sp) < 0
        || snapshot_module_write_word(m, (uint16_t)maincpu_regs.pc) < 0
        || snapshot_module_write_byte(m, mos6510_regs_get_status(&maincpu_regs)) < 0
        || snapshot_module_write_dword(m, maincpu_opcode_info) < 0
        || snapshot_module_write_dword(m, (uint32_t)maincpu_log_level_ane) < 0
        || snapshot_module_write_dword(m, (uint32_t)maincpu_log_level_lxa) < 0
        || interrupt_snapshot_write_clocks(maincpu_int_status, m) < 0
        || interrupt_snapshot_write_counts(maincpu_int_status, m) < 0) {
        return -1;
    }
    return 0;
}

int maincpu_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (write_fields(m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // A failure while closing becomes the result of the whole write.
    return snapshot_module_close(m);
}

static int read_fields(snapshot_module_t *m)
{
    uint32_t clk_lo, clk_hi, opcode_info, ane, lxa;
    // Registers are collected in locals first, so maincpu_regs changes only after the last scalar
    // field has been read.
    uint8_t a, x, y, sp, status;
    uint16_t pc;

    if (snapshot_module_read_dword(m, &clk_lo) < 0 || snapshot_module_read_dword(m, &clk_hi) < 0) {
        return -1;
    }
    // The cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
    maincpu_clock = ((uint64_t)clk_hi << 32) | clk_lo;
    if (snapshot_module_read_byte(m, &a) < 0
        || snapshot_module_read_byte(m, &x) < 0
        || snapshot_module_read_byte(m, &y) < 0
        || snapshot_module_read_byte(m, &sp) < 0
        || snapshot_module_read_word(m, &pc) < 0
        || snapshot_module_read_byte(m, &status) < 0) {
        return -1;
    }
    if (snapshot_module_read_dword(m, &opcode_info) < 0) {
        return -1;
    }
    maincpu_opcode_info = opcode_info;
    if (snapshot_module_read_dword(m, &ane) < 0) {
        return -1;
    }
    maincpu_log_level_ane = (int)ane;
    if (snapshot_module_read_dword(m, &lxa) < 0) {
        return -1;
    }
    maincpu_log_level_lxa = (int)lxa;

    maincpu_regs.a = a;
    maincpu_regs.x = x;
    maincpu_regs.y = y;
    maincpu_regs.sp = sp;
    maincpu_regs.pc = pc;
    // Splits the status byte into p, n_byte and z_byte again: $A3 gives p = $21, n_byte = $A3 and
    // z_byte = 0, which reads back as $A3.
    mos6510_regs_set_status(&maincpu_regs, status);

    if (interrupt_snapshot_read_clocks(maincpu_int_status, m) < 0
        || interrupt_snapshot_read_counts(maincpu_int_status, m) < 0) {
        return -1;
    }
    return 0;
}

int maincpu_snapshot_read(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = snapshot_module_open(s, snap_module_name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    /* Older layouts are read as 1.3 as far as their data goes; a newer
       module may mean something else by the same bytes. */
    if (major > SNAP_MAJOR || (major == SNAP_MAJOR && minor > SNAP_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // This flag is not among the stored fields, so it is reset rather than left over from the CPU
    // state before the read.
    maincpu_rmw_active = 0;
    /* The module holds a running CPU: a JAM from before the read ends here
       (a snapshot taken while jammed has its PC at the JAM and jams again). */
    maincpu_jammed = 0;
    if (read_fields(m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}
