// The machine-code monitor's core: memspaces and their CPU types, memory
// access with and without side effects, banks, entering and leaving the
// command loop, and the hooks the CPU loops call.
#include "monitor/monitor.h"

#include <cstring>
#include <strings.h>

#include "c64/keyboard/kbdbuf.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/host/archdep.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_memmap.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_network.h"
#include "sound/sound.h"
#include "ui/core/ui.h"
#include "ui/monitor/uimon.h"
#include "video/canvas/video.h"

uint8_t monitor_memmap_state = 0;
int monitor_memmap_enabled = 0;
int monitor_cpuhistory_enabled = 0;
// One word of reason bits per memspace; while a bit is set, monitor_mode_word_set keeps that CPU's
// monitor trap on.
int monitor_mask[NUM_MEMSPACES + 2] = {0, 0, 0, 0, 0, 0, 0, 0};

monitor_interface_t *mon_interfaces[NUM_MEMSPACES];
// The CPU type in use per memspace, null where there is none. Slot 0 stands for the default
// memspace and is set to the computer's type when the lists are rebuilt.
monitor_cpu_type_t *monitor_cpu_for_memspace[NUM_MEMSPACES];
unsigned int default_memspace = MEMSPACE_COMPUTER;
MON_ADDR dot_addr[NUM_MEMSPACES];
int default_radix = e_hexadecimal;
// Picks how the monitor touches memory: true reads and writes through the bank hooks with their
// side effects, false uses the peek and poke hooks where the interface has them.
bool sidefx = false;
// Ends the command loop when not 0: 1 leaves, 2 leaves unless a checkpoint lies at the PC, and 3
// also ends the program on closing.
int exit_mon = 0;
// Keeps console_log and the window across monitor_close, and with it the command an empty line
// repeats; monitor_open clears it again.
bool mon_keep_console = false;
bool mon_close_console = false;
bool mon_disassemble_on_entry = false;
bool mon_stop_output = false;
bool asm_mode = false;
MON_ADDR asm_mode_addr = BAD_ADDR;
uint64_t stopwatch_start_time[NUM_MEMSPACES];
console_t *console_log = nullptr;

const char *const mon_memspace_string[NUM_MEMSPACES + 1] = {
    "default", "C", "8", "9", "10", "11", "<<Invalid>>"};
const char *const mon_memspace_long_name[NUM_MEMSPACES + 1] = {
    "Default", "Computer", "Disk8", "Disk9", "Disk10", "Disk11", "<<Invalid>>"};

// The registered CPU types and each memspace's list of the ones it offers.
static monitor_cpu_type_t *registered_types = nullptr;
static const int MAX_TYPES_PER_SPACE = 8;
static monitor_cpu_type_t *cpu_list[NUM_MEMSPACES][MAX_TYPES_PER_SPACE];
static int cpu_list_len[NUM_MEMSPACES];

static bool inside_monitor = false;
static char *last_cmd = nullptr;

// The UI's pause is lifted while the monitor is open; leaving it in certain
// ways takes the pause up again.
static bool was_paused = false;
static bool pause_again = false;

// Start-up break: 0 none, 1 address, 2 reset, 3 ready.
static int init_break_mode = 0;
static int init_break_address = -1;

static console_t console_mode_record = {80, 25, 0, 0};
// The console while a remote client is connected.
static console_t remote_console_record = {80, 25, 0, 0};

// Up to nine noted loads and stores per memspace between two watch checks.
static const int WATCH_NOTES = 9;
static unsigned int watch_load_array[WATCH_NOTES][NUM_MEMSPACES];
static unsigned int watch_store_array[WATCH_NOTES][NUM_MEMSPACES];
static unsigned int watch_load_count[NUM_MEMSPACES];
static unsigned int watch_store_count[NUM_MEMSPACES];
// Set by a note in any memspace, so that monitor_check_watchpoints can skip walking the lists when
// nothing happened.
static bool watch_load_occurred = false;
static bool watch_store_occurred = false;

void monitor_memmap_set_enabled(int on)
{
    monitor_memmap_enabled = on;
    maincpu_hooks_set(MAINCPU_HOOK_MEMMAP, on);
}

void monitor_cpuhistory_set_enabled(int on)
{
    monitor_cpuhistory_enabled = on;
    maincpu_hooks_set(MAINCPU_HOOK_CPUHISTORY, on);
}

// The CPU history and the memory map record while the machine runs and
// stand still while the monitor is open.
static void monitor_recorders_run(bool on)
{
    monitor_memmap_set_enabled(on ? 1 : 0);
    monitor_cpuhistory_set_enabled(on ? 1 : 0);
}

/* ------------------------------------------------------------ memory */

bool mon_drive_missing(int mem)
{
    // Prints a message just for a drive without an interface; the last line also answers true,
    // silently, for numbers outside the computer and drives and for a computer without an
    // interface. A false result means mon_interfaces[mem] can be used.
    if (mem >= MEMSPACE_DRIVE8 && mem <= MEMSPACE_DRIVE11 && mon_interfaces[mem] == nullptr) {
        monitor_out("True drive emulation not supported for this machine.\n");
        return true;
    }
    return mem < MEMSPACE_COMPUTER || mem > MEMSPACE_DRIVE11 || mon_interfaces[mem] == nullptr;
}

// The bus address of a monitor address: the Z80 sees the bus shifted.
static uint16_t bus_address(int mem, uint16_t addr)
{
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[mem];
    if (t == nullptr || t->cpu_type != CPU_Z80) {
        return addr;
    }
    // The sum wraps at 64K. Callers add the shift once, at the last step before an interface hook;
    // an address shifted twice would reach the wrong place.
    return static_cast<uint16_t>(addr + mon_interfaces[mem]->z80_mem_offset);
}

// Common path of the reads. It prefers the hook without side effects unless they were asked for;
// an interface lacking that hook falls back to the ordinary read and logs it, so even a read meant
// to be quiet can then have side effects. With no interface or no read hook the result is 0.
static uint8_t read_ex(int mem, int bank, uint16_t addr, bool with_sfx, const char *who)
{
    if (mon_drive_missing(mem)) {
        return 0;
    }
    monitor_interface_t *mi = mon_interfaces[mem];
    addr = bus_address(mem, addr);
    if (with_sfx || mi->mem_bank_peek == nullptr) {
        if (!with_sfx) {
            log_error(LOG_DEFAULT, "%s: mem_bank_peek() not implemented for memspace %u.", who,
                      static_cast<unsigned int>(mem));
        }
        return mi->mem_bank_read ? mi->mem_bank_read(bank, addr, mi->context) : 0;
    }
    return mi->mem_bank_peek(bank, addr, mi->context);
}

uint8_t mon_get_mem_val_ex(int mem, int bank, uint16_t addr)
{
    return read_ex(mem, bank, addr, sidefx, "mon_get_mem_val_ex");
}

uint8_t mon_get_mem_val_ex_nosfx(int mem, int bank, uint16_t addr)
{
    return read_ex(mem, bank, addr, false, "mon_get_mem_val_ex_nosfx");
}

uint8_t mon_get_mem_val(int mem, uint16_t addr)
{
    if (mon_drive_missing(mem)) {
        return 0;
    }
    return mon_get_mem_val_ex(mem, mon_interfaces[mem]->current_bank, addr);
}

uint8_t mon_get_mem_val_config(int mem, int config, uint16_t addr)
{
    if (mon_drive_missing(mem)) {
        return 0;
    }
    monitor_interface_t *mi = mon_interfaces[mem];
    if (mi->mem_peek_config) {
        return mi->mem_peek_config(config, bus_address(mem, addr), mi->context);
    }
    // The address is passed on unshifted because read_ex applies bus_address itself, whereas the
    // hook above needs it already applied.
    return mon_get_mem_val_ex_nosfx(mem, mi->current_bank, addr);
}

void mon_set_mem_val(int mem, uint16_t addr, uint8_t val)
{
    if (mon_drive_missing(mem)) {
        return;
    }
    monitor_interface_t *mi = mon_interfaces[mem];
    addr = bus_address(mem, addr);
    // Same choice as read_ex but without a log message: if there is no poke hook, the value goes
    // through the ordinary write, and if that is missing as well, nothing is stored.
    if (sidefx || mi->mem_bank_poke == nullptr) {
        if (mi->mem_bank_write) {
            mi->mem_bank_write(mi->current_bank, addr, val, mi->context);
        }
    } else {
        mi->mem_bank_poke(mi->current_bank, addr, val, mi->context);
    }
}

/* ------------------------------------------------------------ addresses */

bool mon_addr_is_valid(MON_ADDR a)
{
    return addr_memspace(a) != MEMSPACE_INVALID;
}

void mon_add_default_memspace(MON_ADDR *a)
{
    if (addr_memspace(*a) == MEMSPACE_DEFAULT) {
        *a = new_addr(default_memspace, addr_location(*a));
    }
}

bool mon_inc_addr(MON_ADDR *a, unsigned int inc)
{
    unsigned int sum = addr_location(*a) + inc;
    *a = new_addr(addr_memspace(*a), sum);
    return sum > 0xffff;
}

bool mon_is_in_range(MON_ADDR start, MON_ADDR end, unsigned int loc)
{
    unsigned int s = addr_location(start), l = loc & 0xffff;
    // Without an end the range is the start address alone. An end below the start wraps past
    // $FFFF: $FFF0 to $000F contains $0005 but not $8000.
    if (!mon_addr_is_valid(end)) {
        return l == s;
    }
    unsigned int e = addr_location(end);
    if (e >= s) {
        return l >= s && l <= e;
    }
    return l >= s || l <= e;
}

static long range_length(MON_ADDR start, MON_ADDR end)
{
    unsigned int s = addr_location(start), e = addr_location(end);
    // Both ends count. The wrapped range $FFF0 to $000F is $10000 - $FFF0 + $F + 1, or 32 bytes.
    return e >= s ? static_cast<long>(e - s + 1) : static_cast<long>(0x10000 - s + e + 1);
}

// Completes a typed range in place so that both ends lie in one memspace, and returns its length.
// An end without a memspace takes the start's, and the other way round; if neither names one, the
// default is used. With must_be_range a missing start or end, or two different memspaces, gives
// -1.
long mon_evaluate_address_range(MON_ADDR *start, MON_ADDR *end, bool must_be_range, uint16_t default_len)
{
    unsigned int ms = addr_memspace(*start), me = addr_memspace(*end);
    if (ms == MEMSPACE_INVALID) {
        if (must_be_range) {
            return -1;
        }
        *start = dot_addr[default_memspace];
    } else if (me != MEMSPACE_INVALID && ms != me && (ms != 0 || me != 0)) {
        if (ms != 0 && me != 0) {
            if (must_be_range) {
                return -1;
            }
            // Two different memspaces are let through here: the start's is kept and the end is
            // moved into it by the assignment at the bottom.
            mon_add_default_memspace(start);
        } else if (ms == 0) {
            *start = new_addr(me, addr_location(*start));
            *end = new_addr(me, addr_location(*end));
            return range_length(*start, *end);
        } else {
            *end = new_addr(ms, addr_location(*end));
            return range_length(*start, *end);
        }
    } else if (me != MEMSPACE_INVALID) {
        mon_add_default_memspace(start);
        *end = new_addr(addr_memspace(*start), addr_location(*end));
        return range_length(*start, *end);
    } else {
        mon_add_default_memspace(start);
    }
    if (!mon_addr_is_valid(*end)) {
        if (must_be_range) {
            return -1;
        }
        *end = new_addr(addr_memspace(*start), addr_location(*start) + default_len);
        return default_len;
    }
    *end = new_addr(addr_memspace(*start), addr_location(*end));
    return range_length(*start, *end);
}

/* ------------------------------------------------------------ banks */

static monitor_interface_t *iface_of(int mem)
{
    // Resolves the default memspace first, so that bank commands without a memspace act on the
    // current one. Numbers outside 1 to 5 give null.
    if (mem == MEMSPACE_DEFAULT) {
        mem = static_cast<int>(default_memspace);
    }
    return (mem >= 1 && mem <= 5) ? mon_interfaces[mem] : nullptr;
}

// Gives -1 when the memspace has no banks. An unknown name prints a message and falls back to bank
// 0, so the caller still gets a bank number.
int monitor_bank_from_name(int mem, const char *name)
{
    monitor_interface_t *mi = iface_of(mem);
    if (mi == nullptr || mi->mem_bank_list == nullptr) {
        monitor_out("Banks not available in this memspace\n");
        return -1;
    }
    int bank = mi->mem_bank_from_name ? mi->mem_bank_from_name(name) : -1;
    if (bank < 0) {
        monitor_out("Unknown bank name '%s'\n", name);
        return 0;
    }
    return bank;
}

const char *monitor_bank_name(int mem, int bank)
{
    monitor_interface_t *mi = iface_of(mem);
    if (mi == nullptr || mi->mem_bank_list == nullptr || mi->mem_bank_from_name == nullptr) {
        return nullptr;
    }
    for (const char **n = mi->mem_bank_list(); *n; ++n) {
        // Several names may stand for one bank, in which case the first in the list is returned.
        if (mi->mem_bank_from_name(*n) == bank) {
            return *n;
        }
    }
    return nullptr;
}

// Without a name it lists the banks and marks the current one with a star; with a name it switches
// to that bank and records its index, or leaves the current bank as it was if the name is unknown.
void monitor_bank_command(int mem, const char *name)
{
    monitor_interface_t *mi = iface_of(mem);
    if (mi == nullptr || mi->mem_bank_list == nullptr) {
        monitor_out("Banks not available in this memspace\n");
        return;
    }
    if (name == nullptr) {
        monitor_out("Available banks (some may be equivalent to others):\n");
        const char *group = nullptr;
        int current_index = -1;
        for (const char **n = mi->mem_bank_list(); *n; ++n) {
            int bank = mi->mem_bank_from_name(*n);
            int flags = 0, index = -1;
            if (mi->mem_bank_flags_from_bank) {
                flags = mi->mem_bank_flags_from_bank(bank);
            } else {
                log_error(LOG_DEFAULT, "FIXME: mon_interfaces->mem_bank_flags_from_bank not implemented");
            }
            if (mi->mem_bank_index_from_bank) {
                index = mi->mem_bank_index_from_bank(bank);
            } else {
                log_error(LOG_DEFAULT, "FIXME: mon_interfaces->mem_bank_index_from_bank not implemented");
            }
            // Flag 1 marks a bank that belongs to an indexed group, 2 the group's first entry and
            // 4 its last. The group is printed when its last entry is reached: with indexes 0 to
            // 15 and 3 current, the output is *name-0f(03).
            if (!(flags & 1)) {
                monitor_out("%s%s \t", bank == mi->current_bank ? "*" : "", *n);
                continue;
            }
            // Indexed banks form one entry per group.
            if (flags & 2) {
                group = *n;
                current_index = -1;
            }
            if (bank == mi->current_bank) {
                current_index = index;
            }
            if (flags & 4) {
                if (current_index >= 0) {
                    monitor_out("*%s-%02x(%02x) \t", group ? group : *n, static_cast<unsigned int>(index),
                                static_cast<unsigned int>(current_index));
                } else {
                    monitor_out("%s-%02x \t", group ? group : *n, static_cast<unsigned int>(index));
                }
                group = nullptr;
            }
        }
        monitor_out("\n");
        return;
    }
    int bank = mi->mem_bank_from_name ? mi->mem_bank_from_name(name) : -1;
    if (bank < 0) {
        monitor_out("Unknown bank name `%s'\n", name);
        return;
    }
    mi->current_bank = bank;
    if (mi->mem_bank_index_from_bank) {
        mi->current_bank_index = mi->mem_bank_index_from_bank(bank);
    } else {
        log_error(LOG_DEFAULT, "FIXME: mon_interfaces->mem_bank_index_from_bank not implemented");
        mi->current_bank_index = -1;
    }
}

/* ------------------------------------------------------------ CPU types */

int monitor_cpu_type_from_name(const char *name)
{
    if (!strcasecmp(name, "6502") || !strcasecmp(name, "6510")) {
        return CPU_6502;
    }
    if (!strcasecmp(name, "r65c02")) {
        return CPU_R65C02;
    }
    if (!strcasecmp(name, "65816")) {
        return CPU_65816;
    }
    if (!strcasecmp(name, "h6809") || !strcmp(name, "6809")) {
        return CPU_6809;
    }
    if (!strcasecmp(name, "z80")) {
        return CPU_Z80;
    }
    if (!strcasecmp(name, "6502dtv") || !strcasecmp(name, "6510dtv")) {
        return CPU_6502DTV;
    }
    return -1;
}

static monitor_cpu_type_t *find_registered(int type)
{
    for (monitor_cpu_type_t *t = registered_types; t; t = t->next) {
        if (t->cpu_type == type) {
            return t;
        }
    }
    return nullptr;
}

static void cpu_list_build(int mem, monitor_interface_t *mi)
{
    cpu_list_len[mem] = 0;
    if (mi == nullptr) {
        return;
    }
    // Each present register set pushes its type onto the front of the list.
    const struct { bool present; int type; } order[] = {
        {mi->h6809_cpu_regs != nullptr, CPU_6809}, {mi->z80_cpu_regs != nullptr, CPU_Z80},
        {mi->dtv_cpu_regs != nullptr, CPU_6502DTV}, {mi->cpu_regs != nullptr, CPU_6502},
        {mi->cpu_r65c02_regs != nullptr, CPU_R65C02}, {mi->cpu_65816_regs != nullptr, CPU_65816},
    };
    // Collected in table order and then reversed, so the later rows come first in the list. With
    // Z80 and 6502 registers present the list is 6502, Z80, and the 6502 becomes the default
    // choice.
    monitor_cpu_type_t *rev[MAX_TYPES_PER_SPACE];
    int n = 0;
    for (const auto &o : order) {
        monitor_cpu_type_t *t = o.present ? find_registered(o.type) : nullptr;
        if (t) {
            rev[n++] = t;
        }
    }
    for (int i = 0; i < n; ++i) {
        cpu_list[mem][i] = rev[n - 1 - i];
    }
    cpu_list_len[mem] = n;
}

static bool cpu_in_list(int mem, const monitor_cpu_type_t *t)
{
    for (int i = 0; i < cpu_list_len[mem]; ++i) {
        if (cpu_list[mem][i] == t) {
            return true;
        }
    }
    return false;
}

static void cpu_lists_rebuild(void)
{
    for (int m = 1; m <= 5; ++m) {
        cpu_list_build(m, mon_interfaces[m]);
    }
    for (int m = 1; m <= 5; ++m) {
        // An earlier choice survives as long as the memspace still offers it; otherwise the first
        // type in the list takes over.
        if (cpu_list_len[m] > 0 && !cpu_in_list(m, monitor_cpu_for_memspace[m])) {
            monitor_cpu_for_memspace[m] = cpu_list[m][0];
        }
    }
    monitor_cpu_for_memspace[0] = monitor_cpu_for_memspace[1];
}

// Chooses the CPU type whose own PC equals addr, which tells apart several CPUs sharing one
// memspace. The present type is kept if it matches, even when another does too, and nothing
// changes if none does.
void monitor_cpu_select_by_pc(int mem, unsigned int addr)
{
    auto pc_is = [mem, addr](const monitor_cpu_type_t *t) {
        return t != nullptr && t->register_get && (t->register_get(mem, e_PC) & 0xffff) == (addr & 0xffff);
    };
    if (mem < MEMSPACE_COMPUTER || mem > MEMSPACE_DRIVE11 || pc_is(monitor_cpu_for_memspace[mem])) {
        return;
    }
    for (int i = 0; i < cpu_list_len[mem]; ++i) {
        if (pc_is(cpu_list[mem][i])) {
            monitor_cpu_for_memspace[mem] = cpu_list[mem][i];
            monitor_cpu_for_memspace[0] = monitor_cpu_for_memspace[MEMSPACE_COMPUTER];
            return;
        }
    }
}

// Selects a type for the default memspace from those in its list. A name that is empty or not on
// offer ends in the list of supported types, with the complaint left out for the empty one.
void monitor_set_cpu_type_by_name(const char *name)
{
    int mem = static_cast<int>(default_memspace);
    int type = monitor_cpu_type_from_name(name);
    for (int i = 0; type >= 0 && i < cpu_list_len[mem]; ++i) {
        if (cpu_list[mem][i]->cpu_type == type) {
            monitor_cpu_for_memspace[mem] = cpu_list[mem][i];
            uimon_notify_change();
            return;
        }
    }
    if (*name) {
        monitor_out("Unknown CPU type `%s'\n", name);
    }
    monitor_out("This device (%s) supports the following CPU types:", mon_memspace_long_name[mem]);
    for (int i = 0; i < cpu_list_len[mem]; ++i) {
        switch (cpu_list[mem][i]->cpu_type) {
        case CPU_6502: monitor_out(" 6502"); break;
        case CPU_R65C02: monitor_out(" R65C02"); break;
        case CPU_65816: monitor_out(" 65816/65802"); break;
        case CPU_Z80: monitor_out(" Z80"); break;
        case CPU_6502DTV: monitor_out(" 6502DTV"); break;
        case CPU_6809: monitor_out(" 6809"); break;
        default: monitor_out(" unknown(%u)", static_cast<unsigned int>(cpu_list[mem][i]->cpu_type));
        }
    }
    monitor_out("\n");
}

void monitor_device_set(int mem)
{
    if (mem == MEMSPACE_DEFAULT) {
        mem = MEMSPACE_COMPUTER;
    }
    monitor_out("Setting default device to `%s'\n", mon_memspace_long_name[mem]);
    default_memspace = static_cast<unsigned int>(mem);
}

/* ------------------------------------------------------------ set-up */

int monitor_set_initbreak(const char *value)
{
    if (value == nullptr) {
        return -1;
    }
    char *end = nullptr;
    // Base 0 accepts decimal, hex and octal: 0x1000 and 4096 are the same address, 010 is 8. The
    // whole text must be used up and stay below $10000, and a leading sign is refused because
    // strtoul would take it.
    unsigned long v = *value ? strtoul(value, &end, 0) : 0;
    if (*value && end && *end == '\0' && v < 0x10000 && value[0] != '-' && value[0] != '+') {
        init_break_mode = 1;
        init_break_address = static_cast<int>(v);
        return 0;
    }
    if (!strcmp(value, "reset")) {
        init_break_mode = 2;
        return 0;
    }
    if (!strcmp(value, "ready")) {
        init_break_mode = 3;
        return 0;
    }
    return -1;
}

int monitor_set_playback_commands(const char *filename)
{
    if (monitor_playback_open(filename, false) < 0) {
        return -1;
    }
    // A command file needs the monitor to open by itself, so a start at reset is chosen unless a
    // start-up break was already given. An -initbreak processed later replaces it.
    if (init_break_mode == 0) {
        init_break_mode = 2;
    }
    playback_startup = true;
    return 0;
}

// Brings the module to its starting state and wires up the machine. The types in the
// null-terminated asmarray are copied, because the copies are chained through next and later
// deleted by monitor_shutdown, neither of which may touch the caller's records. The drive array
// may be null; otherwise four entries are read.
void monitor_init(monitor_interface_t *maincpu_interface, monitor_interface_t *drive_interface_init[],
                  monitor_cpu_type_t **asmarray)
{
    sidefx = false;
    default_radix = e_hexadecimal;
    default_memspace = MEMSPACE_COMPUTER;
    monitor_stepping_reset();
    monitor_checkpoint_reset_numbering();
    mon_data_clear();
    mon_clear_symbol_tables();
    asm_mode = false;
    asm_mode_addr = BAD_ADDR;
    was_paused = false;
    pause_again = false;

    monitor_cpu_type_t **link = &registered_types;
    for (int i = 0; asmarray && asmarray[i]; ++i) {
        monitor_cpu_type_t *copy = new monitor_cpu_type_t(*asmarray[i]);
        copy->next = nullptr;
        *link = copy;
        link = &copy->next;
    }
    mon_interfaces[0] = nullptr;
    mon_interfaces[MEMSPACE_COMPUTER] = maincpu_interface;
    for (int d = 0; d < 4; ++d) {
        mon_interfaces[MEMSPACE_DRIVE8 + d] = drive_interface_init ? drive_interface_init[d] : nullptr;
    }
    for (int m = 0; m < NUM_MEMSPACES; ++m) {
        monitor_cpu_for_memspace[m] = nullptr;
        dot_addr[m] = new_addr(static_cast<unsigned int>(m), 0);
        watch_load_count[m] = watch_store_count[m] = 0;
    }
    cpu_lists_rebuild();
    for (int m = 1; m <= 5; ++m) {
        monitor_cpu_for_memspace[m] = cpu_list_len[m] ? cpu_list[m][0] : nullptr;
    }
    monitor_cpu_for_memspace[0] = monitor_cpu_for_memspace[1];
    if (maincpu_interface) {
        maincpu_interface->current_bank =
            maincpu_interface->mem_bank_from_name ? maincpu_interface->mem_bank_from_name("cpu") : 0;
        if (maincpu_interface->current_bank < 0) {
            maincpu_interface->current_bank = 0;
        }
    }
    // The recorders run whenever the monitor is closed.
    monitor_memmap_init();
    // Space may already exist because the MonitorChisLines setter allocates it; in that case its
    // size is kept. Otherwise the setting decides, or 10 lines where it is not registered.
    if (monitor_cpuhistory_capacity() == 0) {
        int lines = 10;
        if (resources_exists("MonitorChisLines")) {
            resources_get_int("MonitorChisLines", &lines);
        }
        monitor_cpuhistory_allocate(lines);
    }
    monitor_recorders_run(true);
    if (init_break_mode == 2) {
        // The checkpoint covers $0000 to $FFFF, so it can hit at whatever address the CPU executes
        // first. Start-up at READY needs no checkpoint; monitor_vsync_hook watches for it.
        monitor_checkpoint_add(new_addr(MEMSPACE_COMPUTER, 0), new_addr(MEMSPACE_COMPUTER, 0xffff),
                               true, 4, true, false);
        exit_mon = 0;
    } else if (init_break_mode == 1 && init_break_address >= 0) {
        monitor_checkpoint_add(new_addr(MEMSPACE_COMPUTER, static_cast<unsigned int>(init_break_address)),
                               BAD_ADDR, true, 4, false, true);
    }
}

void monitor_shutdown(void)
{
    if (inside_monitor) {
        inside_monitor = false;
    }
    // The recorders stop first so that they do not write into the memory map after it is released.
    monitor_recorders_run(false);
    monitor_memmap_shutdown();
    lib_free(last_cmd);
    last_cmd = nullptr;
    monitor_log_close();
    monitor_checkpoint_delete_all_quiet();
    while (registered_types) {
        // next is read before the delete, as the record is gone afterwards. The tables below are
        // then emptied because they point at the deleted records.
        monitor_cpu_type_t *next = registered_types->next;
        delete registered_types;
        registered_types = next;
    }
    for (int m = 0; m < NUM_MEMSPACES; ++m) {
        cpu_list_len[m] = 0;
        monitor_cpu_for_memspace[m] = nullptr;
    }
    monitor_playback_close_all();
}

/* ------------------------------------------------------------ entry and loop */

int monitor_is_open(void)
{
    return inside_monitor ? 1 : 0;
}

static void monitor_trap_entry(uint16_t addr, void *data)
{
    (void)addr;
    (void)data;
    monitor_open(MEMSPACE_DEFAULT);
}

void monitor_request_entry(void)
{
    // Only asks for a trap; monitor_open then runs from monitor_trap_entry when the main CPU takes
    // it. While the monitor is open the request is dropped.
    if (!inside_monitor) {
        interrupt_maincpu_trigger_trap(monitor_trap_entry, nullptr);
    }
}

// Points each memspace's current address at its CPU's PC, so commands without an address start
// where the machine stopped. It relies on monitor_cpu_for_memspace being up to date.
static void set_dot_addresses(void)
{
    for (int m = 1; m <= 5; ++m) {
        monitor_cpu_type_t *t = monitor_cpu_for_memspace[m];
        if (mon_interfaces[m] && t && t->register_get) {
            dot_addr[m] = new_addr(static_cast<unsigned int>(m), t->register_get(m, e_PC));
        }
    }
}

static void disassemble_on_entry(void)
{
    monitor_interface_t *mi = mon_interfaces[default_memspace];
    if (mi == nullptr) {
        return;
    }
    // The listing should show the code the CPU sees, whatever bank the user has selected, so the
    // bank is switched for this one print and then put back.
    int saved = mi->current_bank;
    int cpu_bank = mi->mem_bank_from_name ? mi->mem_bank_from_name("cpu") : 0;
    mi->current_bank = cpu_bank < 0 ? 0 : cpu_bank;
    monitor_disassemble_print_current(static_cast<int>(default_memspace), dot_addr[default_memspace]);
    mi->current_bank = saved;
}

// The output is flushed while the console still exists, and the recorders start again before
// either return. With exit_mon at 3 the program ends here; in the other cases exit_mon goes back
// to 0 so that the next monitor_open can enter its loop.
static void monitor_close(bool check_exit)
{
    monitor_console_flush();
    inside_monitor = false;
    monitor_recorders_run(true);
    if (check_exit && exit_mon == 3) {
        if (!monitor_network_is_connected()) {
            uimon_window_close();
        }
        exit_mon = 0;
        archdep_okra_exit(0);
        return;
    }
    exit_mon = 0;
    if (monitor_network_is_connected() || monitor_binary_is_connected()) {
        // The remote client is the console; there is no window to put away.
        if (!mon_keep_console) {
            console_log = nullptr;
        }
    } else if (!mon_keep_console) {
        // The window is suspended rather than closed if its console allows that, KeepMonitorOpen
        // is set and closing was not asked for.
        if (console_log && !mon_close_console && console_log->console_can_stay_open && keep_monitor_open) {
            uimon_window_suspend();
        } else {
            uimon_window_close();
        }
        console_log = nullptr;
    }
    monitor_binary_event_resumed();
    vsync_suspend_speed_eval();
}

// Leaving the monitor, other than by a step or a goto without address,
// forgets the command an empty line would repeat.
static void forget_last_command_on_leave(void)
{
    if (exit_mon && !mon_keep_console) {
        lib_free(last_cmd);
        last_cmd = nullptr;
    }
}

// A typed line: an empty one repeats the last command, and the line is
// recorded before it runs.
static void run_typed_line(char *line)
{
    mon_stop_output = false;
    if (*line == '\0' && !asm_mode) {
        lib_free(line);
        if (last_cmd == nullptr) {
            return;
        }
        // A fresh copy is needed because the line is stored as last_cmd at the end, after the old
        // last_cmd has been freed; using that pointer itself would leave it dangling.
        line = lib_strdup(last_cmd);
    }
    monitor_record_line(line);
    parse_and_execute_line(line);
    lib_free(last_cmd);
    // Takes ownership: line must come from the heap, and the caller may not free it.
    last_cmd = line;
    forget_last_command_on_leave();
    uimon_notify_change();
}

// A line of a command file runs as it stands: an empty line does nothing,
// and neither the recording nor the last command sees it.
void monitor_run_playback_line(const char *line)
{
    mon_stop_output = false;
    parse_and_execute_line(line);
    forget_last_command_on_leave();
    uimon_notify_change();
}

void monitor_pause_again_on_leaving(void)
{
    if (was_paused || ui_pause_active()) {
        was_paused = false;
        pause_again = true;
    }
}

// The emulation thread stays here, paused, until the UI ends the pause or
// asks for the monitor again.
static void resume_pause(void)
{
    if (!pause_again) {
        return;
    }
    pause_again = false;
    ui_pause_enable();
    while (ui_pause_loop_iteration()) {
    }
}

// Opens the monitor and returns when the user leaves it. Set-up has a fixed order: choose a
// console, stop the recorders, rebuild the CPU lists, then take the dot addresses from the PCs of
// the chosen types. After that a loop runs command-file or typed lines until exit_mon is set. A
// call while the monitor is open returns at once.
void monitor_open(int mem)
{
    if (inside_monitor) {
        return;
    }
    if (ui_pause_active()) {
        was_paused = true;
        ui_pause_disable();
    }
    if (mem != MEMSPACE_DEFAULT) {
        default_memspace = static_cast<unsigned int>(mem);
    }
    mon_keep_console = false;
    mon_close_console = false;
    // Terminal mode comes first, then a remote client, then a window kept from last time, and a
    // new window last.
    if (console_mode) {
        uimon_terminal_console_size(&console_mode_record.console_xres, &console_mode_record.console_yres);
        console_log = &console_mode_record;
    } else if (monitor_network_is_connected() || monitor_binary_is_connected()) {
        console_log = &remote_console_record;
    } else if (console_log) {
        console_log = uimon_window_resume();
    } else {
        console_log = uimon_window_open(!monitor_playback_active());
        if (console_log) {
            uimon_set_interface(mon_interfaces, NUM_MEMSPACES);
        }
    }
    // Without a console there is nowhere to type, so the entry is undone through monitor_close,
    // which restarts the recorders and resets exit_mon.
    if (console_log == nullptr) {
        log_message(LOG_DEFAULT, "monitor_open: could not open monitor console.");
        exit_mon = 1;
        monitor_close(true);
        return;
    }
    inside_monitor = true;
    monitor_recorders_run(false);
    vsync_suspend_speed_eval();
    sound_suspend();
    uimon_notify_change();
    cpu_lists_rebuild();
    set_dot_addresses();
    monitor_binary_event_stopped();
    if (mon_disassemble_on_entry) {
        disassemble_on_entry();
        mon_disassemble_on_entry = false;
    }
    while (!exit_mon) {
        if (monitor_playback_active()) {
            monitor_playback_step();
        } else {
            if (refresh_on_break) {
                video_canvases_refresh_for_monitor();  // the frame as far as it is drawn
            }
            char prompt[40];
            // While assembling at $C000 the prompt is ".c000"; otherwise it looks like
            // "(C:$e5cf)", with the default memspace and its dot address.
            if (asm_mode) {
                snprintf(prompt, sizeof prompt, ".%04x  ", addr_location(asm_mode_addr));
            } else {
                snprintf(prompt, sizeof prompt, "(%s:$%04x) ", mon_memspace_string[default_memspace],
                         addr_location(dot_addr[default_memspace]));
            }
            char *line = monitor_read_line(prompt);
            if (line == nullptr) {
                // A null line ends the session like a leave command and asks for the window to be
                // closed as well, unless an exit was already requested.
                if (!exit_mon) {
                    exit_mon = 1;
                    mon_close_console = true;
                }
                monitor_pause_again_on_leaving();
            } else {
                run_typed_line(line);
            }
        }
        if (exit_mon == 2) {
            int m = mem != MEMSPACE_DEFAULT ? mem : static_cast<int>(default_memspace);
            monitor_cpu_type_t *t = monitor_cpu_for_memspace[m];
            unsigned int pc = t && t->register_get ? t->register_get(m, e_PC) : 0;
            // Leaving with 2 first tests the PC for an execution checkpoint: a hit sets exit_mon
            // to 0 and the loop goes on, no hit turns it into 1.
            exit_mon = monitor_checkpoint_check(m, pc, 0, 4) ? 0 : 1;
        }
    }
    monitor_close(true);
    resume_pause();
}

void monitor_reset_hook(void)
{
    if (init_break_mode == 2) {
        init_break_mode = 0;
    }
}

static void check_ready_break(void);

void monitor_vsync_hook(void)
{
    if (init_break_mode == 3) {
        check_ready_break();
    }
    monitor_network_poll();
    monitor_binary_poll();
}

static void check_ready_break(void)
{
    uint16_t line_addr = 0;
    uint8_t column = 0, width = 0;
    int blink = 0;
    mem_get_cursor_parameter(&line_addr, &column, &width, &blink);
    // Typed text still in the KERNAL's buffer ends at a later READY.
    if (!kbdbuf_is_empty() || column != 0 || width == 0) {
        return;
    }
    static const uint8_t ready[5] = {18, 5, 1, 4, 25};
    for (int i = 0; i < 5; ++i) {
        // The cursor stands at column 0 of the line below the message, so the text is sought one
        // line up: with line_addr $0450 and width 40 the compare starts at $0428.
        if (mem_screen_peek(static_cast<uint16_t>(line_addr - width + i)) != ready[i]) {
            return;
        }
    }
    // Cleared before the trap is requested, so the break happens once.
    init_break_mode = 0;
    if (!inside_monitor) {
        interrupt_maincpu_trigger_trap(monitor_trap_entry, nullptr);
    }
}

/* ------------------------------------------------------------ CPU loop hooks */

int monitor_check_breakpoints(int mem, uint16_t addr)
{
    return monitor_checkpoint_check(mem, addr, 0, 4) ? 1 : 0;
}

void monitor_check_watchpoints(unsigned int lastpc, unsigned int pc)
{
    (void)pc;
    for (int kind = 1; kind <= 2; ++kind) {
        bool &occurred = kind == 1 ? watch_load_occurred : watch_store_occurred;
        if (!occurred) {
            continue;
        }
        occurred = false;
        for (int m = 1; m <= 5; ++m) {
            unsigned int &count = kind == 1 ? watch_load_count[m] : watch_store_count[m];
            bool stop = false;
            for (unsigned int i = 0; i < count; ++i) {
                unsigned int a = kind == 1 ? watch_load_array[i][m] : watch_store_array[i][m];
                // Combined with |= so that the check runs for every noted address even after one
                // has asked to stop.
                stop |= monitor_checkpoint_check(m, a, lastpc, kind);
            }
            // Notes are discarded before the monitor opens, or they would be checked a second time
            // later.
            count = 0;
            if (stop) {
                monitor_open(m);
            }
        }
    }
}

void monitor_watch_note_load(unsigned int addr, int memspace)
{
    // Accesses made while the monitor is open are not the running program's and are not noted.
    // After nine notes, further ones are ignored until the next check empties the list.
    if (inside_monitor || memspace < 1 || memspace > 5 || watch_load_count[memspace] >= WATCH_NOTES) {
        return;
    }
    watch_load_array[watch_load_count[memspace]++][memspace] = addr;
    watch_load_occurred = true;
}

void monitor_watch_note_store(unsigned int addr, int memspace)
{
    if (inside_monitor || memspace < 1 || memspace > 5 || watch_store_count[memspace] >= WATCH_NOTES) {
        return;
    }
    watch_store_array[watch_store_count[memspace]++][memspace] = addr;
    watch_store_occurred = true;
}

void monitor_watch_rebase(int memspace, uint16_t offset)
{
    if (memspace < 1 || memspace > 5) {
        return;
    }
    for (unsigned int i = 0; i < watch_load_count[memspace]; ++i) {
        // Takes a shift out of the noted addresses, the opposite of what bus_address adds; the
        // mask wraps the result, so $0234 less $1000 is $F234.
        watch_load_array[i][memspace] = (watch_load_array[i][memspace] - offset) & 0xffff;
    }
    for (unsigned int i = 0; i < watch_store_count[memspace]; ++i) {
        watch_store_array[i][memspace] = (watch_store_array[i][memspace] - offset) & 0xffff;
    }
}

void monitor_watch_drop_loads(int memspace)
{
    if (memspace >= 1 && memspace <= 5) {
        // The occurred flag may stay set; the next check then finds a count of 0 here and does
        // nothing for this memspace.
        watch_load_count[memspace] = 0;
    }
}

void monitor_mode_word_set(int mem, int bits, bool on)
{
    if (mem < 0 || mem >= NUM_MEMSPACES) {
        return;
    }
    if (on) {
        monitor_mask[mem] |= bits;
    } else {
        monitor_mask[mem] &= ~bits;
    }
    monitor_interface_t *mi = mon_interfaces[mem];
    if (mi && mi->int_status) {
        // Testing the whole word keeps the trap on while another bit remains: clearing 1 from a
        // word of 3 leaves 2, so it stays.
        if (monitor_mask[mem]) {
            interrupt_monitor_trap_on(mi->int_status);
        } else {
            interrupt_monitor_trap_off(mi->int_status);
        }
    }
}

void monitor_ioreg_list_add(monitor_ioreg_t **list, const char *name, uint16_t start,
                            uint16_t end, int (*dump)(void *context, uint16_t addr),
                            void *context, int mirror_mode)
{
    // Entries are kept in a lib_realloc'd array; `next` is 1 on every entry
    // but the last.
    int count = 0;
    // Counts up to the entry whose next is 0 and then adds that one: two entries have next 1 and
    // 0, which gives count 2.
    if (*list != nullptr) {
        while ((*list)[count].next) {
            ++count;
        }
        ++count;
    }
    monitor_ioreg_t *grown = static_cast<monitor_ioreg_t *>(
        lib_realloc(*list, sizeof(monitor_ioreg_t) * static_cast<size_t>(count + 1)));
    // The array may have moved, so the former last entry must be marked through grown, and older
    // pointers into the list are no longer valid.
    if (count > 0) {
        grown[count - 1].next = 1;
    }
    grown[count] = monitor_ioreg_t{name, start, end, 0, dump, context, mirror_mode};
    *list = grown;
}

monitor_interface_t *monitor_interface_new(void)
{
    // Zeroed memory leaves each hook null until it is filled in, and the code here tests for null
    // to find out what an interface offers.
    return static_cast<monitor_interface_t *>(lib_calloc(1, sizeof(monitor_interface_t)));
}

void monitor_interface_destroy(monitor_interface_t *monitor_interface)
{
    lib_free(monitor_interface);
}

/* ------------------------------------------------------------ register helpers */

monitor_register_info_t *mon_register_list_get(int mem)
{
    // The result is a heap array ending at a null name, which the caller frees with lib_free; null
    // means there is no CPU type or it has no list.
    monitor_cpu_type_t *t = (mem >= 0 && mem < NUM_MEMSPACES) ? monitor_cpu_for_memspace[mem] : nullptr;
    return (t && t->register_list) ? t->register_list(mem) : nullptr;
}

bool monitor_register_valid(int mem, int id)
{
    if (id == e_Rasterline || id == e_Cycle) {
        return true;
    }
    monitor_register_info_t *list = mon_register_list_get(mem);
    bool ok = false;
    for (monitor_register_info_t *r = list; r && r->name; ++r) {
        // An id may occur twice in a list, as the flags do for the Z80, so one entry without flag
        // 2 is enough.
        ok |= r->id == id && !(r->flags & 2);
    }
    lib_free(list);
    return ok;
}

bool monitor_register_name_valid(int mem, const char *name)
{
    monitor_register_info_t *list = mon_register_list_get(mem);
    bool ok = false;
    for (monitor_register_info_t *r = list; r && r->name; ++r) {
        ok |= !strcmp(r->name, name) && r->id != -1;
    }
    lib_free(list);
    return ok;
}

long monitor_register_get_by_id(int mem, int id)
{
    // Tested here directly because mon_drive_missing would print a message for an absent drive.
    if (mem >= MEMSPACE_DRIVE8 && mem <= MEMSPACE_DRIVE11 && mon_interfaces[mem] == nullptr) {
        return -1;
    }
    if (!monitor_register_valid(mem, id)) {
        return -1;
    }
    return static_cast<long>(monitor_cpu_for_memspace[mem]->register_get(mem, id));
}

long monitor_register_get_by_name(int mem, const char *name)
{
    monitor_register_info_t *list = mon_register_list_get(mem);
    // -2 stands for a name that was not found; a negative id gives -1 to the caller. A found id
    // still passes through monitor_register_get_by_id, which refuses registers carrying flag 2.
    int id = -2;
    for (monitor_register_info_t *r = list; r && r->name; ++r) {
        if (!strcmp(r->name, name)) {
            id = r->id;
            break;
        }
    }
    lib_free(list);
    return id < 0 ? -1 : monitor_register_get_by_id(mem, id);
}

bool monitor_unit_has_interface(int unit)
{
    if (unit < 8 || unit > 11) {
        return false;
    }
    // Units 8 to 11 map straight onto the drive memspaces, so unit 9 looks at MEMSPACE_DRIVE8 + 1.
    if (mon_interfaces[MEMSPACE_DRIVE8 + unit - 8] == nullptr) {
        monitor_out("True drive emulation not supported for this machine.\n");
        return false;
    }
    return true;
}
