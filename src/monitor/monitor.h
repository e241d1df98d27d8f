// The machine-code monitor: what the machine, the CPUs and the chips call.
#pragma once

#include <cstdint>

struct interrupt_status_s;
struct mos6510_regs_s;
struct z80_regs_s;

// One entry of a memory space's I/O register list.
typedef struct monitor_ioreg_s {
    const char *name;
    uint16_t start;
    uint16_t end;
    int next;
    int (*dump)(void *context, uint16_t addr);
    void *context;
    int mirror_mode;
} monitor_ioreg_t;

// Per-memory-space access the monitor gets from a CPU, in slot order.
typedef struct monitor_interface_s {
    struct mos6510_regs_s *cpu_regs;
    void *cpu_r65c02_regs;
    void *cpu_65816_regs;
    struct z80_regs_s *z80_cpu_regs;
    void *dtv_cpu_regs;
    void *h6809_cpu_regs;
    struct interrupt_status_s *int_status;
    uint64_t *clk;
    int current_bank;
    int current_bank_index;
    const char **(*mem_bank_list)(void);
    const int *(*mem_bank_list_nos)(void);
    int (*mem_bank_from_name)(const char *name);
    int (*mem_bank_index_from_bank)(int bank);
    int (*mem_bank_flags_from_bank)(int bank);
    uint8_t (*mem_bank_read)(int bank, uint16_t addr, void *context);
    uint8_t (*mem_bank_peek)(int bank, uint16_t addr, void *context);
    uint8_t (*mem_peek_config)(int config, uint16_t addr, void *context);
    void (*mem_bank_write)(int bank, uint16_t addr, uint8_t byte, void *context);
    void (*mem_bank_poke)(int bank, uint16_t addr, uint8_t byte, void *context);
    monitor_ioreg_t *(*mem_ioreg_list_get)(void *context);
    void (*toggle_watchpoints)(int value, void *context);
    void (*after_register_set)(void *context);
    void (*get_line_cycle)(unsigned int *line, unsigned int *cycle, int *half_cycle);
    void *context;
    // Where the Z80's address 0 lies on this memspace's bus: the monitor
    // adds it to every memory access while its CPU type there is the Z80.
    uint16_t z80_mem_offset;
} monitor_interface_t;

// Memspaces.
enum {
    MEMSPACE_DEFAULT = 0,
    MEMSPACE_COMPUTER = 1,
    MEMSPACE_DRIVE8 = 2,
    MEMSPACE_DRIVE9 = 3,
    MEMSPACE_DRIVE10 = 4,
    MEMSPACE_DRIVE11 = 5,
    MEMSPACE_INVALID = 6,
};

// CPU type numbers.
enum {
    CPU_6502 = 0,
    CPU_R65C02 = 2,
    CPU_65816 = 4,
    CPU_Z80 = 5,
    CPU_6502DTV = 6,
    CPU_6809 = 7,
};

typedef struct monitor_opcode_info_s {
    const char *mnemonic;
    int addr_mode;
} monitor_opcode_info_t;

typedef struct monitor_register_info_s {
    const char *name;
    int id;
    int size;
    int flags;
    uint16_t address;
    uint32_t val;
} monitor_register_info_t;

// One processor the monitor can show, assemble for and step.
typedef struct monitor_cpu_type_s {
    int cpu_type;
    int (*addr_mode_size)(int mode, uint8_t byte0, uint8_t byte1);
    monitor_opcode_info_t (*opcode_info)(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
    int (*assemble)(const char *mnemonic, int64_t mode, unsigned int value);
    unsigned int (*register_get)(int mem, int reg_id);
    void (*register_set)(int mem, int reg_id, unsigned int value);
    void (*register_print)(int mem);
    const char *(*register_line)(int mem);
    monitor_register_info_t *(*register_list)(int mem);
    struct monitor_cpu_type_s *next;
} monitor_cpu_type_t;

// Memory-map kinds recorded for the main CPU.
#define MEMMAP_RAM_X  0x01
#define MEMMAP_RAM_W  0x02
#define MEMMAP_RAM_R  0x04
#define MEMMAP_ROM_X  0x08
#define MEMMAP_ROM_W  0x10
#define MEMMAP_ROM_R  0x20
#define MEMMAP_I_O_X  0x40
#define MEMMAP_I_O_W  0x80
#define MEMMAP_I_O_R  0x100

// Bits of monitor_memmap_state.
#define MEMMAP_STATE_OPCODE  0x01
#define MEMMAP_STATE_INSTR   0x02
#define MEMMAP_STATE_IGNORE  0x08

extern uint8_t monitor_memmap_state;

// Non-zero while the memory map records (it exists and the monitor is closed).
// The CPU's access paths mark the map only while it is set, so that recording
// costs nothing when it is off.
extern int monitor_memmap_enabled;
// Non-zero while the CPU history records (the ring exists and the monitor is
// closed); the CPU loops write their slots into the ring (see
// monitor_cpuhistory_advance below) only while it is set.
extern int monitor_cpuhistory_enabled;
// Set the two flags above and the CPU loop's hooks for them.
void monitor_memmap_set_enabled(int on);
void monitor_cpuhistory_set_enabled(int on);
// Request mask per memory space (index 1 is the computer).
extern int monitor_mask[];

int monitor_resources_init(void);
int monitor_cmdline_options_init(void);
void monitor_resources_shutdown(void);
void monitor_shutdown(void);
void monitor_init(monitor_interface_t *maincpu_interface, monitor_interface_t *drive_interface_init[],
                  monitor_cpu_type_t **asmarray);

int monitor_out(const char *format, ...) __attribute__((format(printf, 1, 2)));

void monitor_reset_hook(void);
void monitor_vsync_hook(void);

// The memory map and the CPU history ring are written inline: the CPU loops
// record every access and instruction while the monitor is closed, and a
// call per access would cost the loops their registers.
#define MEMMAP_NOT_DUMMY   0x200
#define MEMMAP_UNINIT_READ 0x400
#define MEMMAP_UNINIT_EXEC 0x800
extern uint16_t monitor_memmap_map[0x10000];

inline void monitor_memmap_store(unsigned int addr, unsigned int type)
{
    uint16_t &w = monitor_memmap_map[addr & 0xffff];
    if ((type & MEMMAP_NOT_DUMMY) && !(w & MEMMAP_RAM_W)) {
        if (type & MEMMAP_RAM_R) {
            w = static_cast<uint16_t>(w | MEMMAP_UNINIT_READ);
        } else if (type & MEMMAP_RAM_X) {
            w = static_cast<uint16_t>(w | MEMMAP_UNINIT_EXEC);
        }
    }
    w = static_cast<uint16_t>(w | type);
}

// The CPUs' own marks: kinds without MEMMAP_NOT_DUMMY, so a single OR.
inline __attribute__((always_inline)) void monitor_memmap_mark(unsigned int addr, unsigned int kind)
{
    monitor_memmap_map[addr & 0xffff] = static_cast<uint16_t>(monitor_memmap_map[addr & 0xffff] | kind);
}

// One instruction of the CPU history as the monitor shows it.
typedef struct monitor_cpuhistory_entry_s {
    uint64_t clock;
    uint16_t address;
    uint16_t status;
    uint8_t opcode;
    uint8_t operand1;
    uint8_t operand2;
    uint8_t a, x, y, sp;
    uint32_t memspace;  // MEMSPACE_INVALID marks an empty entry
} monitor_cpuhistory_entry_t;

// One instruction as the CPU loops record it: the raw facts, decoded only
// when the monitor reads them.  code holds the opcode and the two operand
// bytes in its low three bytes and the memspace in the top one; the status
// is p | (n & $80) | (z ? 0 : Z).
struct monitor_cpuhistory_slot_t {
    uint64_t clock;
    uint32_t code;
    uint16_t address;
    uint8_t a, x, y, sp;
    uint8_t p, n, z;
};

// The ring: a power-of-two number of slots (one scratch slot while the ring
// has no size, so that a store needs no test) and the newest slot.
struct monitor_cpuhistory_ring_t {
    monitor_cpuhistory_slot_t *data;
    unsigned int mask;
    unsigned int pos;
};
extern monitor_cpuhistory_ring_t monitor_cpuhistory_ring;

inline monitor_cpuhistory_slot_t &monitor_cpuhistory_advance(void)
{
    monitor_cpuhistory_ring_t &r = monitor_cpuhistory_ring;
    r.pos = (r.pos + 1) & r.mask;
    return r.data[r.pos];
}

// An instruction with its status byte already put together.
inline void monitor_cpuhistory_store(uint64_t cycle, unsigned int addr, unsigned int op,
                                     unsigned int p1, unsigned int p2, uint8_t reg_a,
                                     uint8_t reg_x, uint8_t reg_y, uint8_t reg_sp,
                                     unsigned int reg_st, uint8_t origin)
{
    monitor_cpuhistory_slot_t &e = monitor_cpuhistory_advance();
    e.clock = cycle;
    e.code = (op & 0xff) | ((p1 & 0xff) << 8) | ((p2 & 0xff) << 16) | (static_cast<uint32_t>(origin) << 24);
    e.address = static_cast<uint16_t>(addr);
    e.a = reg_a;
    e.x = reg_x;
    e.y = reg_y;
    e.sp = reg_sp;
    e.p = static_cast<uint8_t>(reg_st);
    e.n = 0;
    e.z = 1;
}

// The second operand byte of the newest entry (JSR reads it after the fetch).
inline void monitor_cpuhistory_set_op2(uint8_t op2)
{
    monitor_cpuhistory_slot_t &e = monitor_cpuhistory_ring.data[monitor_cpuhistory_ring.pos];
    e.code = (e.code & 0xff00ffffu) | (static_cast<uint32_t>(op2) << 16);
}
void monitor_step_check(unsigned int addr);
void monitor_step_count_interrupt(void);
int monitor_check_breakpoints(int mem, uint16_t addr);
void monitor_check_watchpoints(unsigned int lastpc, unsigned int pc);
void monitor_open(int mem);

void monitor_watch_note_load(unsigned int addr, int memspace);
void monitor_watch_note_store(unsigned int addr, int memspace);
// For a CPU whose bus addresses lie `offset` above its own: the noted loads
// and stores of the memspace become addresses of that CPU.
void monitor_watch_rebase(int memspace, uint16_t offset);
// Forgets the loads noted so far (an opcode fetch is not a data load).
void monitor_watch_drop_loads(int memspace);
void monitor_ioreg_list_add(monitor_ioreg_t **list, const char *name, uint16_t start,
                            uint16_t end, int (*dump)(void *context, uint16_t addr),
                            void *context, int mirror_mode);

monitor_interface_t *monitor_interface_new(void);
void monitor_interface_destroy(monitor_interface_t *monitor_interface);

void monitor_cpu_6502_init(monitor_cpu_type_t *monitor_cpu_type);
void monitor_cpu_r65c02_init(monitor_cpu_type_t *monitor_cpu_type);
void monitor_cpu_z80_init(monitor_cpu_type_t *monitor_cpu_type);

// Runs one monitor command line; 0 when it parsed, else the error code.
int parse_and_execute_line(const char *input);

// The cartridge operations of the monitor's commands, filled by the
// cartridge system when it registers its options; a command whose operation
// is missing prints "Unsupported.".
typedef struct monitor_cartridge_commands_s {
    int (*cartridge_attach_image)(int type, const char *filename);
    void (*cartridge_detach_image)(int type);
    void (*cartridge_trigger_freeze)(void);
    void (*cartridge_trigger_freeze_nmi_only)(void);
    int (*export_dump)(void);
} monitor_cartridge_commands_t;
extern monitor_cartridge_commands_t monitor_cartridge_commands;
// Asks the main CPU to enter the monitor at its next instruction boundary.
void monitor_request_entry(void);
// The -initbreak and -moncommands options.
int monitor_set_initbreak(const char *value);
int monitor_set_playback_commands(const char *filename);

// Switches the CPUs' monitor traps and access recording on again where
// checkpoints or stepping need them. Reading a snapshot restores each CPU's
// interrupt state, and with it the trap flag the monitor had set.
void monitor_checkpoint_rearm_all(void);

// Non-zero while the monitor is open (the machine stands still in it).
int monitor_is_open(void);
// Whether a checkpoint or a step may stop the machine (any CPU).
bool monitor_may_stop(void);

// The console record the monitor writes to; the UI's console opens it.
typedef struct console_s {
    int console_xres;
    int console_yres;
    int console_can_stay_open;
    int console_cannot_output;
} console_t;

// The command table, for completion: the name, abbreviation and whether the
// command takes a file name of the command at `index`; 0 past the last one.
int monitor_command_get(int index, const char **name, const char **abbrev, int *filename_as_arg);
