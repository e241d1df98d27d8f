/*
 * maincpu_module.cpp - The main CPU module around the loop: interrupt status
 * and log channel, the settings and options for logging ANE and LXA, the
 * register accessors for traps, the monitor interface and the reset used while
 * another processor owns the bus.
 */

#include <cstddef>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/cpu/mos6510_ops.h"
#include "framework/settings/cmdline.h"
#include "framework/core/interrupt.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"

// Owns the main CPU's interrupt status and log channel and gives code outside the loop its way to
// the registers. maincpu_init must come first, as early init, reset and the monitor interface use
// the status object it creates; maincpu_shutdown ends its life. The setters and getters work on
// maincpu_regs, which matches the running CPU only while the loop has its registers exported. The
// log levels set through settings or the command line decide what the ANE and LXA loggers print.
interrupt_status_t *maincpu_int_status = nullptr;
int maincpu_rmw_active = 0;
log_t maincpu_log = LOG_ERR;

int maincpu_log_level_ane = 0;
int maincpu_log_level_lxa = 0;

/* ------------------------------------------------------------ settings */

static int set_log_level(int value, int *variable)
{
    // A value outside 0 to 2 is refused with -1 and the old level stays.
    if (value < 0 || value > 2) {
        return -1;
    }
    *variable = value;
    return 0;
}

int set_log_level_ane(int value, void *param)
{
    (void)param;
    return set_log_level(value, &maincpu_log_level_ane);
}

int set_log_level_lxa(int value, void *param)
{
    (void)param;
    return set_log_level(value, &maincpu_log_level_lxa);
}

// The command-line options below refer to these settings by name, so a name must change in both
// tables.
static const resource_int_t resources_int[] = {
    { "LogLevelANE", 0, RES_SHARING_LOCAL, 0, &maincpu_log_level_ane, set_log_level_ane, NULL },
    { "LogLevelLXA", 0, RES_SHARING_LOCAL, 0, &maincpu_log_level_lxa, set_log_level_lxa, NULL },
    RESOURCE_INT_LIST_END
};

int maincpu_resources_init(void)
{
    return resources_register_int(resources_int);
}

static const cmdline_option_t cmdline_options[] = {
    { "-aneloglevel", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, NULL, NULL, "LogLevelANE", NULL,
      "<Type>", "Set ANE log level: (0: None, 1: Unstable, 2: All)", NULL },
    { "-lxaloglevel", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, NULL, NULL, "LogLevelLXA", NULL,
      "<Type>", "Set LXA log level: (0: None, 1: Unstable, 2: All)", NULL },
    CMDLINE_LIST_END
};

int maincpu_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

/* ------------------------------------------------------------ ANE / LXA log */

static bool should_log(int level, uint8_t unstable)
{
    // Level 1 logs only when at least one result bit is unstable, level 2 logs each execution and
    // level 0 none.
    return level == 2 || (level == 1 && unstable != 0);
}

// Writes eight characters, bit 7 first, and a terminator, so out needs nine bytes. $30 becomes
// "..**....".
static void unstable_bits(uint8_t unstable, char *out)
{
    for (int bit = 7; bit >= 0; bit--) {
        *out++ = (unstable & (1u << bit)) ? '*' : '.';
    }
    *out = '\0';
}

void maincpu_log_ane(uint32_t pc, uint8_t imm, uint8_t a, uint8_t x, uint8_t result)
{
    // A bit is unstable where X and the operand are 1 but A is 0, for there the chip's own
    // constant decides. X=$FF, operand $3C and A=$0F give $30.
    uint8_t unstable = (uint8_t)(x & imm & ~a);
    if (!should_log(maincpu_log_level_ane, unstable)) {
        return;
    }
    // Only level 2 gets here, since level 1 has already returned when no bit is unstable.
    if (unstable == 0) {
        log_warning(maincpu_log, "$%04x ANE #$%02x ; A=$%02x X=$%02x -> A=$%02x%s",
                    pc, imm, a, x, result, "");
        return;
    }
    char b[9];
    unstable_bits(unstable, b);
    log_warning(maincpu_log,
                "$%04x ANE #$%02x ; A=$%02x X=$%02x -> A=$%02x (unstable bits: %c%c%c%c%c%c%c%c)%s",
                pc, imm, a, x, result, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], "");
}

void maincpu_log_lxa(uint32_t pc, uint8_t imm, uint8_t a, uint8_t result)
{
    // As for ANE but without X: operand $1F with A=$F0 gives $0F.
    uint8_t unstable = (uint8_t)(imm & ~a);
    if (!should_log(maincpu_log_level_lxa, unstable)) {
        return;
    }
    if (unstable == 0) {
        log_warning(maincpu_log, "$%04x LAX #$%02x ; A=$%02x -> A=X=$%02x%s", pc, imm, a, result, "");
        return;
    }
    char b[9];
    unstable_bits(unstable, b);
    log_warning(maincpu_log,
                "$%04x LAX #$%02x ; A=$%02x -> A=X=$%02x (unstable bits: %c%c%c%c%c%c%c%c)%s",
                pc, imm, a, result, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], "");
}

/* ------------------------------------------------------------ life cycle */

void maincpu_init(void)
{
    maincpu_int_status = interrupt_status_new();
    maincpu_log = log_open("Main CPU");
}

void maincpu_early_init(void)
{
    // Passes the address of the opcode word, not its value, so the interrupt code can follow the
    // instruction last executed. Despite the name, this has to run after maincpu_init.
    interrupt_status_init(maincpu_int_status, &maincpu_opcode_info);
}

void maincpu_shutdown(void)
{
    interrupt_status_destroy(maincpu_int_status);
    // The loop and maincpu_reset use the pointer without a test, so neither may run from here on.
    maincpu_int_status = nullptr;
}

void maincpu_reset(void)
{
    // The status reset drops all requests, so the monitor's is remembered and raised again.
    bool monitor_pending = (maincpu_int_status->pending_flags & INTERRUPT_FLAG_MONITOR) != 0;
    interrupt_status_reset(maincpu_int_status);
    if (monitor_pending) {
        interrupt_monitor_trap_on(maincpu_int_status);
    }
    maincpu_clock = 6;
    machine_reset();
}

/* ------------------------------------------------------------ accessors */

void maincpu_set_pc(uint32_t value) { maincpu_regs.pc = value; }
// The cast keeps the low byte: $1FF is stored as $FF.
void maincpu_set_a(int value) { maincpu_regs.a = (uint8_t)value; }
void maincpu_set_x(int value) { maincpu_regs.x = (uint8_t)value; }
void maincpu_set_y(int value) { maincpu_regs.y = (uint8_t)value; }
// N is bit 7 of n_byte, the way an instruction's result would leave it.
void maincpu_set_sign(int flag) { maincpu_regs.n_byte = flag ? 0x80 : 0; }
// The sense is inverted: Z counts as set when z_byte is 0.
void maincpu_set_zero(int flag) { maincpu_regs.z_byte = flag ? 0 : 1; }

void maincpu_set_carry(int flag)
{
    maincpu_regs.p = (uint8_t)(flag ? (maincpu_regs.p | P_CARRY) : (maincpu_regs.p & ~P_CARRY));
}

void maincpu_set_interrupt(int flag)
{
    // Leaves maincpu_opcode_info alone, so the change does not get the one-instruction delay that
    // check_interrupts applies after an instruction clears I.
    maincpu_regs.p = (uint8_t)(flag ? (maincpu_regs.p | P_INTERRUPT) : (maincpu_regs.p & ~P_INTERRUPT));
}

// Returns the value as it was set, even above $FFFF; import_regs masks it to 16 bits on the way
// into the loop.
uint32_t maincpu_get_pc(void) { return maincpu_regs.pc; }
uint8_t maincpu_get_a(void) { return maincpu_regs.a; }
uint8_t maincpu_get_x(void) { return maincpu_regs.x; }
uint8_t maincpu_get_y(void) { return maincpu_regs.y; }
uint8_t maincpu_get_sp(void) { return maincpu_regs.sp; }

/* ------------------------------------------------------------ monitor */

#include "c64/memory/mem.h"
#include "cart/cpm/cpmcart.h"
#include "monitor/monitor.h"

monitor_interface_s *maincpu_monitor_interface_init(void)
{
    monitor_interface_t *mi = maincpu_monitor_interface;
    if (mi == nullptr) {
        return nullptr;
    }
    // Registers and clock are handed over by address, so the monitor works on the live values and
    // its changes reach the CPU at the next import.
    mi->cpu_regs = &maincpu_regs;
    mi->cpu_r65c02_regs = nullptr;
    mi->dtv_cpu_regs = nullptr;
    mi->z80_cpu_regs = &z80_regs;
    mi->z80_mem_offset = Z80_ADDRESS_OFFSET;
    mi->h6809_cpu_regs = nullptr;
    mi->cpu_65816_regs = nullptr;
    // This copies the pointer itself, so the call must follow maincpu_init and be repeated if the
    // status object is ever created anew.
    mi->int_status = maincpu_int_status;
    mi->clk = &maincpu_clock;
    mi->current_bank = 0;
    mi->mem_bank_list = mem_bank_list;
    mi->mem_bank_list_nos = mem_bank_list_nos;
    mi->mem_bank_from_name = mem_bank_from_name;
    mi->mem_bank_index_from_bank = mem_bank_index_from_bank;
    mi->mem_bank_flags_from_bank = mem_bank_flags_from_bank;
    mi->mem_bank_read = mem_bank_read;
    mi->mem_bank_peek = mem_bank_peek;
    mi->mem_peek_config = mem_peek_with_config;
    mi->mem_bank_write = mem_bank_write;
    mi->mem_bank_poke = mem_bank_poke;
    mi->mem_ioreg_list_get = reinterpret_cast<monitor_ioreg_t *(*)(void *)>(mem_ioreg_list_get);
    mi->toggle_watchpoints = mem_toggle_watchpoints;
    mi->after_register_set = nullptr;
    mi->context = nullptr;
    mi->get_line_cycle = machine_get_line_cycle;
    return mi;
}
