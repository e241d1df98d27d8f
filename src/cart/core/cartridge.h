// The cartridge system: attach and detach by type, the page handlers placed
// in the memory tables, and the cartridges' hooks into the machine.
#pragma once

#include <cstdint>

struct machine_context_s;
struct snapshot_s;

#include "c64/bus/c64export.h"  // cart_port_lines_t

// Page handlers of the memory tables.
uint8_t cart_roml_read(uint16_t addr);
void cart_roml_store(uint16_t addr, uint8_t value);
void cart_roml_ram_store(uint16_t addr, uint8_t value);
uint8_t cart_romh_read(uint16_t addr);
uint8_t cart_romh_peek(uint16_t addr);
void cart_romh_store(uint16_t addr, uint8_t value);
void cart_romh_ram_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_0800_read(uint16_t addr);
void cart_ultimax_0800_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_1000_7fff_read(uint16_t addr);
void cart_ultimax_1000_7fff_store(uint16_t addr, uint8_t value);
void cart_ultimax_roml_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_a000_bfff_read(uint16_t addr);
void cart_ultimax_a000_bfff_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_c000_cfff_read(uint16_t addr);
void cart_ultimax_c000_cfff_store(uint16_t addr, uint8_t value);
void cart_ultimax_romh_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_d000_dfff_read(uint16_t addr);
void cart_ultimax_d000_dfff_store(uint16_t addr, uint8_t value);

// The direct-read window for an address whose page has no base.
void cart_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
uint8_t cartridge_peek_mem(uint16_t addr);
void cartridge_init_config(void);

int cart_get_main_id(void);
int cartridge_get_id(int slot);
const char *cartridge_get_filename_by_slot(int slot);
// type 0: a .crt whose header gives the id; any other: a raw image of it.
int cartridge_attach_image(int type, const char *filename);
int cartridge_attach_add_image(int type, const char *filename);
int cartridge_attach_or_detach(const char *filename, int type);
void cartridge_set_default(void);
int cart_is_main_slot_type(int id);
// "8k game", "16k game", "Off" or "Ultimax" for modes 0 to 3.
const char *cart_config_string(uint8_t mode);
int cartridge_type_enabled(int crtid);

int cartridge_resources_init(void);
int cartridge_cmdline_options_init(void);
void cartridge_shutdown_resources(void);
int cart_banks_alloc(void);
void cart_banks_free(void);

void cartridge_setup_context(struct machine_context_s *machine_context);
void cartridge_init(void);
void cartridge_reset(void);
void cartridge_powerup(void);
void cartridge_shutdown(void);
void cartridge_unset_default(void);
// -1 detaches every cartridge.
void cartridge_detach_image(int type);
void cartridge_sound_chip_init(void);

// The freeze button: a freezer takes the NMI within the next frame.
void cartridge_trigger_freeze(void);
// Asserts the cartridge NMI now and runs the freeze hooks 3 cycles later.
void cart_trigger_nmi(void);
// The NMI line of the "Cartridge" interrupt source, at the current clock.
void cart_nmi_assert(void);
void cart_nmi_release(void);

// Write-back of an attached image: a name ending in ".crt" (exactly) is
// written as a .crt file, any other as a raw binary image.
int cartridge_save_image(int type, const char *filename);
int cartridge_can_flush_image(int crtid);
int cartridge_can_flush_secondary_image(int crtid);
int cartridge_can_save_image(int crtid);
int cartridge_can_save_secondary_image(int crtid);
int cartridge_flush_image(int crtid);
int cartridge_flush_secondary_image(int crtid);
int cartridge_bin_save(int crtid, const char *filename);
int cartridge_save_secondary_image(int crtid, const char *filename);
int cartridge_crt_save(int crtid, const char *filename);

// Cartridges that are enabled rather than attached (slot 0, slot 1, I/O).
int cartridge_enable(int crtid);
int cartridge_disable(int crtid);
const char *cartridge_get_file_name(int crtid);
const char *cartridge_get_secondary_filename_by_slot(int slot);
int cart_get_slot0_id(void);
int cart_get_slot1_id(void);

int cartridge_snapshot_write_modules(struct snapshot_s *s);
int cartridge_snapshot_read_modules(struct snapshot_s *s);

// Where the VIC-II sees cartridge ROM in ultimax mode, for the first and the
// second clock phase; none (the VIC-II sees RAM) without such a cartridge.
uint8_t *cartridge_ultimax_phi1_ptr(uint16_t addr);
uint8_t *cartridge_ultimax_phi2_ptr(uint16_t addr);
