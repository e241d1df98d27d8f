// What the monitor's own files share: the state of the command loop, the
// memspaces, memory access, output, checkpoints, conditions and the CPU
// back-ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/monitor.h"

#define NUM_MEMSPACES 6
#define BAD_ADDR 0x60000u
#define DEFAULT_DISASSEMBLY_SIZE 40

typedef uint32_t MON_ADDR;

static inline unsigned int addr_memspace(MON_ADDR a) { return a >> 16; }
static inline uint16_t addr_location(MON_ADDR a) { return static_cast<uint16_t>(a & 0xffff); }
static inline MON_ADDR new_addr(unsigned int m, unsigned int l) { return (m << 16) | (l & 0xffff); }

// A node of a checkpoint condition.
typedef struct cond_node_s {
    int operation;
    int value;
    int banknum;
    unsigned int reg_num;
    uint8_t is_reg;
    uint8_t is_parenthized;
    struct cond_node_s *child1;
    struct cond_node_s *child2;
} cond_node_t;

// Register ids.
enum {
    e_A = 0, e_X = 1, e_Y = 2, e_PC = 3, e_SP = 4, e_FLAGS = 5,
    e_Rasterline = 53, e_Cycle = 54,
};

// Radix values.
enum { e_hexadecimal = 1, e_decimal = 2, e_octal = 3, e_binary = 4 };

// Condition operators.
enum {
    e_INV = 0, e_EQU = 1, e_NEQ, e_GT, e_LT, e_GTE, e_LTE, e_AND, e_OR,
    e_ADD, e_SUB, e_MUL, e_DIV, e_BINAND, e_BINOR,
};

// Monitor state shared by its files.
extern monitor_interface_t *mon_interfaces[NUM_MEMSPACES];
extern monitor_cpu_type_t *monitor_cpu_for_memspace[NUM_MEMSPACES];
extern unsigned int default_memspace;
extern MON_ADDR dot_addr[NUM_MEMSPACES];
extern int default_radix;
extern bool sidefx;
extern int exit_mon;
extern bool mon_keep_console;
extern bool mon_close_console;
// For the ways of leaving that go back to a pause the monitor was opened
// in (x, goto without an address, the end of the start-up command file).
void monitor_pause_again_on_leaving(void);
extern bool mon_disassemble_on_entry;
extern bool mon_stop_output;
extern bool asm_mode;
extern MON_ADDR asm_mode_addr;
extern uint64_t stopwatch_start_time[NUM_MEMSPACES];
extern console_t *console_log;
extern const char *const mon_memspace_string[NUM_MEMSPACES + 1];
extern const char *const mon_memspace_long_name[NUM_MEMSPACES + 1];

// Memory access.
uint8_t mon_get_mem_val(int mem, uint16_t addr);
uint8_t mon_get_mem_val_ex(int mem, int bank, uint16_t addr);
uint8_t mon_get_mem_val_ex_nosfx(int mem, int bank, uint16_t addr);
uint8_t mon_get_mem_val_config(int mem, int config, uint16_t addr);
void mon_set_mem_val(int mem, uint16_t addr, uint8_t val);
bool mon_drive_missing(int mem);

// Addresses.
bool mon_addr_is_valid(MON_ADDR a);
void mon_add_default_memspace(MON_ADDR *a);
bool mon_inc_addr(MON_ADDR *a, unsigned int inc);
bool mon_is_in_range(MON_ADDR start, MON_ADDR end, unsigned int loc);
long mon_evaluate_address_range(MON_ADDR *start, MON_ADDR *end, bool must_be_range, uint16_t default_len);

// Banks and devices.
int monitor_bank_from_name(int mem, const char *name);
void monitor_bank_command(int mem, const char *name);
const char *monitor_bank_name(int mem, int bank);
int monitor_cpu_type_from_name(const char *name);
void monitor_set_cpu_type_by_name(const char *name);
// When the memspace's current CPU type is not at `addr`, the first of its
// other types whose PC is there becomes current: the view follows the CPU
// that runs (the CP/M cartridge's Z80 on the computer).
void monitor_cpu_select_by_pc(int mem, unsigned int addr);
void monitor_device_set(int mem);

// Output and input.
int monitor_out_petscii(int len, const char *format, ...) __attribute__((format(printf, 2, 3)));
int monitor_out_scrcode(int len, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same, shown in the upper-case character set (a disk directory).
int monitor_out_petscii_upper(int len, const char *format, ...) __attribute__((format(printf, 2, 3)));
int monitor_out_scrcode_upper(int len, const char *format, ...) __attribute__((format(printf, 2, 3)));
char *monitor_read_line(const char *prompt);
int monitor_console_flush(void);
int monitor_playback_open(const char *filename, bool push_on_top);
void monitor_playback_step(void);
// Runs one line of a command file (the command loop's part of a step).
void monitor_run_playback_line(const char *line);
void monitor_playback_close(void);
bool monitor_playback_active(void);
void monitor_playback_close_all(void);
void monitor_record_start(const char *filename);
void monitor_record_stop(void);
void monitor_record_line(const char *line);
void monitor_log_command(int mode);
void monitor_logname_command(const char *name);
int monitor_log_open(const char *name);
void monitor_log_close(void);
extern bool playback_startup;

// Settings.
extern int keep_monitor_open;
extern int refresh_on_break;

// Checkpoints.
void monitor_checkpoint_reset_numbering(void);
int monitor_checkpoint_add(MON_ADDR start, MON_ADDR end, bool stop, int kinds, bool temporary, bool print);
void monitor_checkpoint_switch(bool enable, int num);
void monitor_checkpoint_set_ignore(int num, int count);
void monitor_checkpoint_set_condition(int num, cond_node_t *cond);
void monitor_checkpoint_set_command(int num, char *cmd);
void monitor_checkpoint_delete(int num);
void monitor_checkpoint_list(void);
void monitor_checkpoint_set_dummy(int mem, bool on);
bool monitor_checkpoint_check(int mem, unsigned int addr, unsigned int lastpc, int kind);
void monitor_checkpoint_delete_all_quiet(void);

// A checkpoint's state as the remote monitor reports it.
struct mon_checkpoint_info {
    int checknum;
    MON_ADDR start_addr;
    MON_ADDR end_addr;
    int hit_count;
    int ignore_count;
    bool stop;
    bool enabled;
    bool check_load;
    bool check_store;
    bool check_exec;
    bool temporary;
    bool has_condition;
};
bool monitor_checkpoint_info_get(int num, mon_checkpoint_info *info);
// The numbers of all checkpoints in ascending start-address order.
std::vector<int> monitor_checkpoint_numbers(void);

// Conditions and stepping.
int mon_evaluate_conditional(cond_node_t *node);
void mon_print_conditional(cond_node_t *node);
void mon_delete_conditional(cond_node_t *node);
void monitor_step(int count);
void monitor_next(int count);
void monitor_return(void);
void monitor_stepping_reset(void);
void monitor_mode_word_set(int mem, int bits, bool on);
const char *mon_register_name(int id);

// Whether the Z80 tables hold an instruction of this mnemonic text and mode
// (the assembler would take it); prints nothing.
bool mon_z80_has_form(const char *mnemonic, int64_t mode, unsigned int value);

// Disassembly.
const char *monitor_disassemble_instruction(int mem, uint16_t addr, const uint8_t *bytes,
                                            unsigned int *len, monitor_cpu_type_t *cpu);
void monitor_disassemble_print_current(int mem, MON_ADDR a);
void monitor_disassemble_lines(MON_ADDR start, MON_ADDR end);
void mon_stopwatch_show(const char *prefix, const char *suffix);
void mon_stopwatch_reset(void);

// Memory commands.
void mon_data_clear(void);
void mon_data_add_number(unsigned int value);
void mon_data_add_string(const std::string &text);
void mon_data_add_wildcard(void);
void monitor_memory_move(MON_ADDR start, MON_ADDR end, MON_ADDR dest);
void monitor_memory_compare(MON_ADDR start, MON_ADDR end, MON_ADDR dest);
void monitor_memory_fill(MON_ADDR start, MON_ADDR end);
void monitor_memory_hunt(MON_ADDR start, MON_ADDR end);
void monitor_memory_display(int kind, MON_ADDR start, MON_ADDR end, int charset);
void monitor_memory_display_data(MON_ADDR start, MON_ADDR end, unsigned int xbits, unsigned int ybits);
void monitor_memory_write_data(MON_ADDR addr);

// Help.
void monitor_help(const char *topic);

// Labels.
void mon_clear_symbol_tables(void);
const char *mon_symbol_table_lookup_name(int mem, uint16_t addr);
int mon_symbol_table_lookup_addr(int mem, const char *name);
void mon_add_name_to_symbol_table(MON_ADDR addr, const char *name);
void mon_remove_name_from_symbol_table(int mem, const char *name);
void mon_print_symbol_table(int mem);
void mon_clear_symbol_table(int mem);
void mon_save_symbol_table(int mem, const char *filename);
// Command ids of the command table; the parser carries out each by its id.
enum cmd_id {
    C_NONE, C_HELP, C_TILDE, C_PRINT, C_DEVICE, C_EXIT, C_QUIT, C_RADIX, C_SIDEFX, C_LOG, C_LOGNAME,
    C_BANK, C_CPU, C_REGISTERS, C_STOPWATCH, C_GOTO, C_NEXT, C_RETURN, C_STEP, C_DISASS, C_ASSEMBLE,
    C_MOVE, C_COMPARE, C_FILL, C_HUNT, C_MEM, C_MEMCHAR, C_MEMSPRITE, C_I, C_II, C_WRITE, C_BREAK,
    C_UNTIL, C_WATCH, C_TRACE, C_ENABLE, C_DISABLE, C_IGNORE, C_DELETE, C_CONDITION, C_COMMAND,
    C_DUMMY, C_PLAYBACK, C_RECORD, C_STOP, C_COMMENT, C_UNSUPPORTED, C_IO, C_DUMP, C_UNDUMP, C_SCREEN,
    C_WARP, C_TRACE_CPU, C_CD, C_KEYBUF, C_DIR, C_PWD, C_MKDIR, C_RMDIR, C_SCREENSHOT, C_RESGET, C_RESSET,
    C_RESLOAD, C_RESSAVE, C_RESET, C_ADD_LABEL, C_DELETE_LABEL, C_SHOW_LABELS, C_CLEAR_LABELS,
    C_SAVE_LABELS, C_LOAD_LABELS, C_LOAD, C_LOADBASIC, C_BLOAD, C_SAVE, C_BSAVE, C_VERIFY, C_BVERIFY,
    C_BLOCK_READ, C_BLOCK_WRITE, C_DISK, C_LIST, C_ATTACH, C_DETACH, C_AUTOSTART, C_AUTOLOAD,
    C_CARTFREEZE, C_EXPORT,
    C_CHIS, C_MMZAP, C_MMSH, C_MMSAVE, C_PROFILE, C_BACKTRACE, C_UPDB, C_JPDB,
    C_TAPECTRL, C_TAPEOFFS,
};
// The id of a command name or abbreviation (either case), C_NONE for none.
int monitor_command_lookup(const char *word);
void monitor_print_wrapped(const char *text);

// Register helpers by id and name, through the memspace's current CPU type.
monitor_register_info_t *mon_register_list_get(int mem);
bool monitor_register_valid(int mem, int id);
bool monitor_register_name_valid(int mem, const char *name);
long monitor_register_get_by_id(int mem, int id);
long monitor_register_get_by_name(int mem, const char *name);
bool monitor_unit_has_interface(int unit);
