// The CP/M cartridge: a Z80 that takes the bus over from the 6510 when a
// value with bit 0 clear is written to $DE00-$DEFF, and gives it back when
// bit 0 is set. It maps no memory and drives neither GAME nor EXROM.
#include "cart/cpm/cpmcart.h"

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/cpm/z80.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

// Attaches a Z80 to the expansion port and passes the bus between it and the 6510. A store to the
// I/O range ends in cpmcart_set_active_cpu; while the flag is 1, cpmcart_check_run enters
// z80_mainloop, which leaves only after the flag has dropped to 0. z80_regs is the register image
// exchanged with that loop, which works on its own copy and writes it back on leaving. For
// snapshots, read_stored parses and checks a module into a stored_t, and commit then applies it to
// the clock, the Z80 and the cartridge state.
z80_regs_t z80_regs;
int cpmcart_active_cpu = 0;

namespace {

constexpr int kId = -123;
constexpr const char kSnapName[] = "CPMCART";
// The version written. A field added to the module goes at its end, with a higher minor and a
// matching branch in read_stored for modules that lack it.
constexpr uint8_t kSnapMajor = 0, kSnapMinor = 2;

int enabled = 0;
io_source_list_t *io_node = nullptr;

void cpmcart_io_store(uint16_t address, uint8_t value)
{
    (void)address;
    // Bits 1 to 7 are ignored, so 0xfe selects the Z80 just as 0x00 does. Z80 addresses are
    // shifted by $1000, so the Z80 finds this register at $CE00.
    cpmcart_set_active_cpu((value & 1) == 0 ? 1 : 0);
}

int cpmcart_dump(void *context, uint16_t address)
{
    (void)context, (void)address;
    monitor_out("Active CPU: %s\n", cpmcart_active_cpu ? "Z80" : "6510");
    return 0;
}

io_source_t io_device = {"CP/M Cartridge", IO_DETACH_RESOURCE, "CPMCart", 0xde00, 0xdeff, 0xff, 0,
                         cpmcart_io_store, nullptr, nullptr, cpmcart_dump, kId, IO_PRIO_NORMAL, 0,
                         IO_MIRROR_NONE};
export_t export_entry = {"CP/M cartridge", 0, 0, &io_device, nullptr, kId};

int set_cpmcart_enabled(int value, void *param)
{
    (void)param;
    // Reduced to 0 or 1 so that it compares with `enabled`; a value of 2 on an enabled cartridge
    // changes nothing.
    int on = value != 0 ? 1 : 0;
    if (on == enabled) {
        return 0;
    }
    return on ? cpmcart_enable() : cpmcart_disable();
}

}  // namespace

void cpmcart_set_active_cpu(int cpu)
{
    cpmcart_active_cpu = cpu;
    // The flag and the hook have to change together, since the 6510 loop calls cpmcart_check_run
    // only while the hook is set. Change the owner through this function rather than by assigning
    // the flag.
    maincpu_hooks_set(MAINCPU_HOOK_CPMCART, cpu);
}

void cpmcart_check_run(void)
{
    if (cpmcart_active_cpu) {
        // Does not return until the Z80 has lost the bus. The 6510 executes nothing meanwhile,
        // which is why the Z80 loop gets the main CPU's interrupt status and alarms to serve.
        z80_mainloop(maincpu_int_status, maincpu_alarm_context);
    }
}

int cpmcart_resources_init(void)
{
    static const resource_int_t rows[] = {
        {"CPMCart", 0, RES_SHARING_FIXED, 0, &enabled, set_cpmcart_enabled, nullptr},
        RESOURCE_INT_LIST_END,
    };
    return resources_register_int(rows);
}

int cpmcart_cmdline_options_init(void)
{
    static const cmdline_option_t options[] = {
        {"-cpmcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "CPMCart",
         (resource_value_t)1, nullptr, "Enable the CP/M cartridge", nullptr},
        {"+cpmcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "CPMCart",
         (resource_value_t)0, nullptr, "Disable the CP/M cartridge", nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}

int cpmcart_cart_enabled(void)
{
    return enabled;
}

int cpmcart_enable(void)
{
    if (enabled) {
        return 0;
    }
    // The step that can fail comes first, so a failure leaves no I/O source registered and
    // `enabled` at 0.
    if (export_add(&export_entry) < 0) {
        return -1;
    }
    io_node = io_source_register(&io_device);
    enabled = 1;
    return 0;
}

int cpmcart_disable(void)
{
    if (!enabled) {
        return 0;
    }
    export_remove(&export_entry);
    io_source_unregister(io_node);
    io_node = nullptr;
    enabled = 0;
    // Gives the bus back to the 6510, because the register that switches it is gone from here on.
    // A running Z80 loop sees the flag and ends.
    cpmcart_set_active_cpu(0);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* "CPMCART": 0.1 appends the HALT flag and the interrupt-enable stages, 0.2
   the T-state remainder, so that a restored Z80 meets the machine's cycles
   exactly where it left them. */

namespace {

struct stored_t {
    uint64_t clock = 0;
    uint8_t regs8[8] = {};    // A B C D E F H L
    uint8_t index[4] = {};    // IXh IXl IYh IYl
    uint16_t sp = 0;
    uint32_t pc = 0;
    uint8_t i = 0, r = 0;
    uint8_t iff1 = 0, iff2 = 0, im = 0;
    uint8_t alt[8] = {};      // A' B' C' D' E' F' H' L'
    uint8_t active = 0;
    uint32_t last_opcode_info = 0;
    uint32_t instruction_address = 0;
    uint8_t halt = 0;
    uint8_t stage1[2] = {}, stage2[2] = {};
    uint8_t remainder = 0;
};

uint16_t pair(uint8_t hi, uint8_t lo)
{
    return (uint16_t)(hi << 8 | lo);
}

bool read_stored(snapshot_module_t *m, uint8_t minor, stored_t &s)
{
    // The operands run in the order of the module's layout and stop at the first failed read.
    // cpmcart_snapshot_write_module must keep the same order.
    bool bad = snapshot_module_read_qword(m, &s.clock) < 0
               || snapshot_module_read_byte_array(m, s.regs8, 8) < 0
               || snapshot_module_read_byte_array(m, s.index, 4) < 0 || snapshot_module_read_word(m, &s.sp) < 0
               || snapshot_module_read_dword(m, &s.pc) < 0 || snapshot_module_read_byte(m, &s.i) < 0
               || snapshot_module_read_byte(m, &s.r) < 0 || snapshot_module_read_byte(m, &s.iff1) < 0
               || snapshot_module_read_byte(m, &s.iff2) < 0 || snapshot_module_read_byte(m, &s.im) < 0
               || snapshot_module_read_byte_array(m, s.alt, 8) < 0 || snapshot_module_read_byte(m, &s.active) < 0
               || snapshot_module_read_dword(m, &s.last_opcode_info) < 0
               || snapshot_module_read_dword(m, &s.instruction_address) < 0;
    if (minor >= 1) {
        bad = bad || snapshot_module_read_byte(m, &s.halt) < 0 || snapshot_module_read_byte_array(m, s.stage1, 2) < 0
              || snapshot_module_read_byte_array(m, s.stage2, 2) < 0;
    } else {
        // older snapshots: the stages follow the flip-flops
        s.stage1[0] = s.stage2[0] = s.iff1;
        // Left at 0, the stages would reach iff1 and iff2 in the next pass of the Z80 loop and
        // turn interrupts off.
        s.stage1[1] = s.stage2[1] = s.iff2;
    }
    if (minor >= 2) {
        bad = bad || snapshot_module_read_byte(m, &s.remainder) < 0;
    } else {
        // With no stored value, the current remainder is kept; z80_set_snapshot_state writes the
        // same value back.
        s.remainder = (uint8_t)z80_remainder();
    }
    auto flag = [](uint8_t v) { return v <= 1; };
    // The program counter has to fit 16 bits before commit narrows it, and the flags must be 0 or
    // 1, as the Z80 code keeps them.
    return !bad && s.pc <= 0xffff && s.im <= 2 && flag(s.iff1) && flag(s.iff2) && flag(s.active) && flag(s.halt)
           && flag(s.stage1[0]) && flag(s.stage1[1]) && flag(s.stage2[0]) && flag(s.stage2[1])
           && flag(s.remainder);
}

void commit(const stored_t &s)
{
    maincpu_rmw_active = 0;
    maincpu_clock = s.clock;
    // F is at index 5, between E and H, so AF is built from elements 0 and 5 rather than from
    // neighbours. The alternate set has the same layout.
    z80_regs.reg_af = pair(s.regs8[0], s.regs8[5]);
    z80_regs.reg_bc = pair(s.regs8[1], s.regs8[2]);
    z80_regs.reg_de = pair(s.regs8[3], s.regs8[4]);
    z80_regs.reg_hl = pair(s.regs8[6], s.regs8[7]);
    z80_regs.reg_ix = pair(s.index[0], s.index[1]);
    z80_regs.reg_iy = pair(s.index[2], s.index[3]);
    z80_regs.reg_sp = s.sp;
    z80_regs.reg_pc = (uint16_t)s.pc;
    z80_regs.reg_i = s.i;
    z80_regs.reg_r = s.r;
    z80_regs.reg_af2 = pair(s.alt[0], s.alt[5]);
    z80_regs.reg_bc2 = pair(s.alt[1], s.alt[2]);
    z80_regs.reg_de2 = pair(s.alt[3], s.alt[4]);
    z80_regs.reg_hl2 = pair(s.alt[6], s.alt[7]);
    z80_snapshot_state_t state = {s.iff1, s.iff2, s.im, s.halt, {s.stage1[0], s.stage1[1]},
                                  {s.stage2[0], s.stage2[1]}, s.last_opcode_info, s.instruction_address,
                                  s.remainder};
    // Needs z80_regs filled in first, because it begins by copying them into the Z80's working
    // state.
    z80_set_snapshot_state(&state);
    set_cpmcart_enabled(1, nullptr);
    // Also clears the flag when the 6510 had the bus in the snapshot. If the read came from a trap
    // inside the Z80 loop, that ends the loop before another instruction runs.
    cpmcart_set_active_cpu(s.active);
}

}  // namespace

int cpmcart_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // Interrupt, HALT and timing state comes from the Z80's working copy, but the registers come
    // from z80_regs. Those are current only outside the Z80 loop or after its export_regs, which
    // it calls before running traps.
    z80_snapshot_state_t st;
    z80_get_snapshot_state(&st);
    const z80_regs_t &r = z80_regs;
    const uint8_t regs8[8] = {(uint8_t)(r.reg_af >> 8), (uint8_t)(r.reg_bc >> 8), (uint8_t)r.reg_bc,
                              (uint8_t)(r.reg_de >> 8), (uint8_t)r.reg_de,        (uint8_t)r.reg_af,
                              (uint8_t)(r.reg_hl >> 8), (uint8_t)r.reg_hl};
    const uint8_t index[4] = {(uint8_t)(r.reg_ix >> 8), (uint8_t)r.reg_ix, (uint8_t)(r.reg_iy >> 8),
                              (uint8_t)r.reg_iy};
    const uint8_t alt[8] = {(uint8_t)(r.reg_af2 >> 8), (uint8_t)(r.reg_bc2 >> 8), (uint8_t)r.reg_bc2,
                            (uint8_t)(r.reg_de2 >> 8), (uint8_t)r.reg_de2,        (uint8_t)r.reg_af2,
                            (uint8_t)(r.reg_hl2 >> 8), (uint8_t)r.reg_hl2};
    bool bad = snapshot_module_write_qword(m, maincpu_clock) < 0
               || snapshot_module_write_byte_array(m, regs8, 8) < 0
               || snapshot_module_write_byte_array(m, index, 4) < 0 || snapshot_module_write_word(m, r.reg_sp) < 0
               || snapshot_module_write_dword(m, r.reg_pc) < 0 || snapshot_module_write_byte(m, r.reg_i) < 0
               || snapshot_module_write_byte(m, r.reg_r) < 0 || snapshot_module_write_byte(m, st.iff1) < 0
               || snapshot_module_write_byte(m, st.iff2) < 0 || snapshot_module_write_byte(m, st.im) < 0
               || snapshot_module_write_byte_array(m, alt, 8) < 0
               || snapshot_module_write_byte(m, (uint8_t)cpmcart_active_cpu) < 0
               || snapshot_module_write_dword(m, st.last_opcode_info) < 0
               || snapshot_module_write_dword(m, st.instruction_address) < 0
               || snapshot_module_write_byte(m, st.halt) < 0 || snapshot_module_write_byte_array(m, st.stage1, 2) < 0
               || snapshot_module_write_byte_array(m, st.stage2, 2) < 0
               || snapshot_module_write_byte(m, st.remainder) < 0;
    // The close stands first in the condition so that it also happens after a failed write.
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int cpmcart_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    stored_t stored;
    bool ok = read_stored(m, minor, stored);
    snapshot_module_close(m);
    // Nothing of the machine has changed up to here, so a refused module leaves the running state
    // as it was.
    if (!ok) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    commit(stored);
    return 0;
}
