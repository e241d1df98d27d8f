// What the cartridge core and its modules share: ids, port lines, bank
// buffers and the per-id dispatchers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "c64/bus/c64export.h"

struct snapshot_s;

// Cartridge ids used by the core.
constexpr int CARTRIDGE_NONE = -1;
constexpr int CARTRIDGE_CRT = 0;
constexpr int CARTRIDGE_GENERIC_16KB = -2;
constexpr int CARTRIDGE_GENERIC_8KB = -3;
constexpr int CARTRIDGE_ULTIMAX = -6;
constexpr int CARTRIDGE_DEBUGCART = -124;
constexpr int CARTRIDGE_OCEAN = 5;
constexpr int CARTRIDGE_REU = -105;
constexpr int CARTRIDGE_GEORAM = -102;
constexpr int CARTRIDGE_CPM = -123;
constexpr int CARTRIDGE_DQBB = -101;
constexpr int CARTRIDGE_RAMCART = -104;
constexpr int CARTRIDGE_REX_RAMFLOPPY = 67;
constexpr int CARTRIDGE_DS12C887RTC = -113;
constexpr int CARTRIDGE_TURBO232 = -117;
constexpr int CARTRIDGE_LT_KERNAL = 72;
constexpr int CARTRIDGE_IEEEFLASH64 = 75;
constexpr int CARTRIDGE_MAGIC_VOICE = 49;

// Port modes.
constexpr uint8_t CMODE_8KGAME = 0;
constexpr uint8_t CMODE_16KGAME = 1;
constexpr uint8_t CMODE_RAM = 2;
constexpr uint8_t CMODE_ULTIMAX = 3;
constexpr unsigned int CMODE_BANK_SHIFT = 2;
// Flags of the configuration calls.
constexpr unsigned int CMODE_WRITE = 0x01;
constexpr unsigned int CMODE_RELEASE_FREEZE = 0x02;
constexpr unsigned int CMODE_PHI2_RAM = 0x04;
constexpr unsigned int CMODE_EXPORT_RAM = 0x08;
constexpr unsigned int CMODE_TRIGGER_FREEZE_NMI_ONLY = 0x10;

// Front end.
extern int cart_main_id;
// Whether the machine is built (resets and memory map rebuilds may be asked for).
extern bool cart_machine_ready;
// Whether the memory tables are built (the memory map may be recomputed).
extern bool cart_tables_ready;
void cart_set_main_id(int id);
void cart_trigger_reset_on_change(void);
void cart_detach_main(void);

// Freeze button and NMI.
// Makes the two alarms and the interrupt source in the main CPU's alarm
// context and interrupt status; shutdown forgets them (their owners free them).
void cart_freeze_init(void);
void cart_freeze_shutdown(void);
void cart_freeze_alarms_unset(void);
void cart_freeze_alarms_restore(void);
// The clocks the two alarms are set for, all ones when not pending.
uint64_t cart_freeze_alarm_clk(void);
uint64_t cart_nmi_alarm_clk(void);
// Takes the clocks of a restored snapshot (cart_freeze_alarms_restore arms them).
void cart_freeze_alarms_set_clocks(uint64_t freeze_clk, uint64_t nmi_clk);
int cart_nmi_asserted(void);
// Runs the freeze hooks of the cartridges that can freeze.
void cart_freeze(void);
bool cart_freeze_allowed(void);

// Port lines and banks.
extern cart_port_lines_t cart_main_lines;
extern cart_port_lines_t cart_slot1_lines;
extern cart_port_lines_t cart_combined_lines;
// The machine's lines as a slot-0 cartridge sets them; they override the
// combination while a slot-0 cartridge is on.
extern cart_port_lines_t cart_slot0_lines;
extern int cart_roml_bank;
extern int cart_romh_bank;
extern int cart_export_ram_enabled;
void cart_set_main_config(uint8_t phi1_mode, uint8_t phi2_mode, unsigned int flags);
void cart_set_main_roml_bank(int bank);
void cart_set_main_romh_bank(int bank);
void cart_combine_port_lines(void);
void cart_apply_main_config(void);
// Slot 1 (between the machine and the main slot) and slot 0 (pass-through,
// overriding the combination): the same calls for their lines.
void cart_set_slot1_config(uint8_t phi1_mode, uint8_t phi2_mode, unsigned int flags);
void cart_set_slot0_config(uint8_t phi1_mode, uint8_t phi2_mode, unsigned int flags);
void cart_apply_slot1_config(void);
void cart_apply_slot0_config(void);
// Single lines: store and recombine; the caller then applies the configuration.
void cart_set_main_exrom(uint8_t value);
void cart_set_main_game(uint8_t value);
void cart_set_main_ultimax_phi1(uint8_t value);
void cart_set_main_ultimax_phi2(uint8_t value);
void cart_set_slot1_exrom(uint8_t value);
void cart_set_slot1_game(uint8_t value);
void cart_set_slot0_exrom(uint8_t value);
void cart_set_slot0_game(uint8_t value);
void cart_clear_ultimax_caches(void);

// Bank buffers, 2 MiB each.
constexpr uint32_t CART_BANK_BUFFER_SIZE = 0x200000;
extern uint8_t *cart_roml_banks;
extern uint8_t *cart_romh_banks;
extern uint8_t *cart_export_ram;

// The generic memory handlers of the bank buffers.
uint8_t generic_roml_read(uint16_t addr);
void generic_roml_store(uint16_t addr, uint8_t value);
uint8_t generic_romh_read(uint16_t addr);
int generic_peek_mem(const cart_port_lines_t *lines, uint16_t addr, uint8_t *value);
void generic_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);

// Per-id dispatch.
int cart_has_reader(int id);
int cart_bin_attach(int id, const char *filename, uint8_t *rawcart);
// The .crt reader of the id; for type 0 the generic id it decided on.
int cart_crt_attach(int id, FILE *fd, uint8_t *rawcart, const char *filename, int subtype);
void cart_attach(int id, uint8_t *rawcart);
void cart_detach(int id);
void cart_detach_all(void);
void cart_config_init_main(int id);
// Enable-only cartridges (slot 0, slot 1, I/O).
int cart_is_enabled_by_id(int id);
const char *cart_get_filename_by_id(int id);
void cart_detach_conflicting(int id);
// The module's detach; false for an id without an enable-only module.
bool cart_detach_enabled(int id);
void cart_detach_all_enabled(void);
// Raw attach and attach set-up of an enable-only cartridge (-1 / false
// for an id without them).
int cart_enabled_bin_attach(int id, const char *filename, uint8_t *rawcart);
bool cart_enabled_attach_setup(int id, const uint8_t *rawcart);
int cart_snapshot_write_id(int id, struct snapshot_s *s);
int cart_snapshot_read_id(int id, struct snapshot_s *s);

// Raw loads: the exact size, or the size plus a two-byte load address.
int cart_load_raw(const char *filename, uint8_t *dest, size_t size);
// Size of a file, -1 when it cannot be read.
long cart_file_size(const char *filename);

// The first size of the list a raw file fits (see cart_load_raw), -1 when none.
long cart_load_raw_sizes(const char *filename, uint8_t *dest, std::initializer_list<uint32_t> sizes);
// Opens a cartridge module; NULL (with the snapshot error for a newer one)
// when it is missing or its version is newer than major.minor, or, with
// exact set, any other version.
struct snapshot_module_s;
struct snapshot_module_s *cart_snapshot_open(struct snapshot_s *s, const char *name,
                                             uint8_t major, uint8_t minor, bool exact,
                                             uint8_t *found_major = nullptr,
                                             uint8_t *found_minor = nullptr);
