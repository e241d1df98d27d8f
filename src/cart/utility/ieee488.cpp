// IEEE-488 interface cartridge. The TPI's port A carries the handshake
// (bit 0 ATN enable, bit 1 talk enable, bit 3 ATN, bit 4 DAV, bit 5 EOI,
// bit 6 NDAC, bit 7 NRFD; every line active low), port B the data lines and
// port C the ROM select (bit 4), the EXROM select (bit 3) and the EXROM line
// of the cartridges behind (bit 7). The drives are run up to the main clock
// before the computer reads the bus or changes ATN.
#include "cart/utility/ieee488.h"

#include <cstring>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "chips/io/tpicore.h"
#include "drive/core/drive.h"
#include "drive/ieee/ieeebus.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 41;
constexpr uint32_t kRomSize = 0x1000;
constexpr uint8_t kCpu = PARALLEL_BUS_CPU;
constexpr uint8_t kKeep = (uint8_t)~PARALLEL_BUS_CPU;

std::vector<uint8_t> rom;  // empty while disabled
int enabled = 0;
char *image_name = nullptr;
int rom_mapped = 1;
int atn_enable = 1;
uint8_t talk_enable = 1;
cart_port_lines_t behind = {};
tpi_context_t *tpi = nullptr;
log_t tpi_log = LOG_DEFAULT;

void io2_store(uint16_t addr, uint8_t value)
{
    tpicore_store(tpi, addr, value);
}

uint8_t io2_read(uint16_t addr)
{
    return tpicore_read(tpi, addr);
}

uint8_t io2_peek(uint16_t addr)
{
    return tpicore_peek(tpi, addr);
}

int io2_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("TPI\n");
    return tpicore_dump(tpi);
}

io_source_t device = {"IEEE-488 Interface", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0x07, 1,
                      io2_store, io2_read, io2_peek, io2_dump, kId, IO_PRIO_NORMAL, 0,
                      IO_MIRROR_NONE};
export_t entry = {"IEEE-488 Interface", 0, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

/* ------------------------------------------------------------------------ */
/* The TPI's ports */

void line(void (*set)(uint8_t), void (*clear)(uint8_t), bool asserted)
{
    if (asserted) {
        set(kCpu);
    } else {
        clear(kKeep);
    }
}

uint8_t data_out(tpi_context_t *t)
{
    return talk_enable ? t->old_pb : 0xff;
}

// Steps shared by a port A store and its restore: everything but ATN.
void handshake(tpi_context_t *t, uint8_t p)
{
    atn_enable = p & 1;
    talk_enable = (p >> 1) & 1;
    parallel_bus_set_cpu_data(data_out(t));
    if (talk_enable) {
        parallel_bus_clear_ndac(kKeep);
        parallel_bus_clear_nrfd(kKeep);
        line(parallel_bus_set_dav, parallel_bus_clear_dav, !(p & 0x10));
        line(parallel_bus_set_eoi, parallel_bus_clear_eoi, !(p & 0x20));
    } else {
        line(parallel_bus_set_nrfd, parallel_bus_clear_nrfd, !(p & 0x80));
        line(parallel_bus_set_ndac, parallel_bus_clear_ndac, !(p & 0x40));
        parallel_bus_clear_dav(kKeep);
        parallel_bus_clear_eoi(kKeep);
    }
}

void store_pa(tpi_context_t *t, uint8_t p)
{
    if (p == t->old_pa) {
        return;
    }
    handshake(t, p);
    parallel_bus_set_cpu_atn(atn_enable ? 0 : (~p & 8));
}

void undump_pa(tpi_context_t *t, uint8_t p)
{
    handshake(t, p);
    if (atn_enable || (p & 8)) {
        parallel_bus_clear_atn_quiet(kKeep);
    } else {
        parallel_bus_set_atn_quiet(kCpu);
    }
}

void store_pb(tpi_context_t *t, uint8_t p)
{
    (void)t;
    parallel_bus_set_cpu_data(talk_enable ? p : 0xff);
}

// Bit 0 of the mode: GAME behind; bit 1: EXROM left alone (port C bit 3 low).
uint8_t slot0_mode(bool exrom_selected)
{
    return (uint8_t)((behind.game ? 1 : 0) | (exrom_selected ? 0 : 2));
}

void store_pc(tpi_context_t *t, uint8_t p)
{
    (void)t;
    rom_mapped = (p >> 4) & 1;
    uint8_t mode = slot0_mode(p & 8);
    cart_set_slot0_config(mode, mode, 0);
}

uint8_t merge(tpi_context_t *t, int reg, int ddr, uint8_t input)
{
    return (uint8_t)((t->tpi_regs[reg] & t->tpi_regs[ddr]) | (input & ~t->tpi_regs[ddr]));
}

uint8_t read_pa(tpi_context_t *t)
{
    drive_cpu_execute_all(maincpu_clock);
    uint8_t in = 0xff;
    if (!talk_enable) {
        in &= (uint8_t)~((parallel_bus.dav ? 0x10 : 0) | (parallel_bus.eoi ? 0x20 : 0));
    } else {
        in &= (uint8_t)~((parallel_bus.nrfd ? 0x80 : 0) | (parallel_bus.ndac ? 0x40 : 0));
    }
    if (parallel_bus.atn && atn_enable) {
        in &= (uint8_t)~0x08;
    }
    return merge(t, TPI_PA, TPI_DDRA, in);
}

uint8_t read_pb(tpi_context_t *t)
{
    drive_cpu_execute_all(maincpu_clock);
    return merge(t, TPI_PB, TPI_DDRB, talk_enable ? 0xff : parallel_bus.data);
}

uint8_t read_pc(tpi_context_t *t)
{
    return merge(t, TPI_PC, TPI_DDRC, behind.exrom ? 0x7f : 0xff);
}

void release_bus(tpi_context_t *t)
{
    (void)t;
    parallel_bus_set_cpu_atn(0);
    parallel_bus_clear_ndac(kKeep);
    parallel_bus_clear_nrfd(kKeep);
    parallel_bus_clear_dav(kKeep);
    parallel_bus_clear_eoi(kKeep);
    parallel_bus_set_cpu_data(0xff);
    atn_enable = 1;
    talk_enable = 1;
}

void undump_pc(tpi_context_t *t, uint8_t p)
{
    (void)t;
    (void)p;
}

void no_line(tpi_context_t *t, int level)
{
    (void)t;
    (void)level;
}

void no_int(unsigned int int_num, int value)
{
    (void)int_num;
    (void)value;
}

/* ------------------------------------------------------------------------ */
/* Enabling */

bool named(const char *name)
{
    return name != nullptr && *name != '\0';
}

// Turns the interface on with a ROM buffer (the caller fills it); -1 when
// the export entry is refused.
int switch_on(bool reset)
{
    if (enabled) {
        return 0;
    }
    rom.assign(kRomSize, 0xff);
    behind = cart_combined_lines;
    if (reset) {
        cart_trigger_reset_on_change();
    }
    if (port.add() < 0) {
        std::vector<uint8_t>().swap(rom);
        return -1;
    }
    enabled = 1;
    return 0;
}

void switch_off(bool reset)
{
    if (!enabled) {
        return;
    }
    if (reset) {
        cart_trigger_reset_on_change();
    }
    std::vector<uint8_t>().swap(rom);
    port.remove();
    enabled = 0;
    rom_mapped = 1;
    cart_combine_port_lines();
    cart_apply_main_config();
    // The computer's lines go with the interface.
    if (tpi != nullptr) {
        release_bus(tpi);
    }
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
}

int set_enabled(int value, void *param)
{
    (void)param;
    if (!value) {
        switch_off(true);
        return 0;
    }
    if (enabled) {
        return 0;
    }
    if (!named(image_name)) {
        log_error(LOG_DEFAULT, "IEEE-488 Interface: no ROM image given; set \"IEEE488Image\" "
                               "with -ieee488image <Name> first.");
        return -1;
    }
    std::string name = image_name;
    // A .crt is taken only when it is this cartridge's, so that the setting
    // never attaches another cartridge into the main slot.
    if (crt_is_type(name.c_str(), kId) && cartridge_attach_image(CARTRIDGE_CRT, name.c_str()) == 0
        && enabled) {
        return 0;
    }
    if (cartridge_attach_image(kId, name.c_str()) == 0 && enabled) {
        return 0;
    }
    switch_off(false);
    return -1;
}

int set_image_name(const char *name, void *param)
{
    (void)param;
    if (named(name) && util_check_filename_access(name) < 0) {
        return -1;
    }
    util_string_set(&image_name, name != nullptr ? name : "");
    return 0;
}

const resource_string_t resources_string[] = {
    {"IEEE488Image", "", RES_SHARING_LOCAL, nullptr, &image_name, set_image_name, nullptr},
    RESOURCE_STRING_LIST_END};

const resource_int_t resources_int[] = {
    {"IEEE488", 0, RES_SHARING_SHARED, 0, &enabled, set_enabled, nullptr},
    RESOURCE_INT_LIST_END};

// The image comes before the switch, which needs it: the command line logged
// at exit lists the options in this order.
const cmdline_option_t cmdline_options[] = {
    {"-ieee488image", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "IEEE488Image", nullptr, "<Name>", "specify IEEE488 interface image name", nullptr},
    {"-ieee488", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IEEE488",
     (resource_value_t)1, nullptr, "Enable the IEEE488 interface emulation", nullptr},
    {"+ieee488", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IEEE488",
     (resource_value_t)0, nullptr, "Disable the IEEE488 interface emulation", nullptr},
    CMDLINE_LIST_END};

// Takes a loaded image's file as the image setting and turns the interface on.
int attach_loaded(const char *filename)
{
    if (named(filename) && util_check_filename_access(filename) == 0) {
        util_string_set(&image_name, filename);
    }
    return switch_on(true);
}

int read_crt_chip(FILE *fd, uint8_t *dest)
{
    crt_chip_header_t chip;
    if (crt_read_chip_header(&chip, fd) != 0 || chip.size != kRomSize
        || crt_read_chip(dest, 0, &chip, fd) != 0) {
        return -1;
    }
    return 0;
}

// The image named by the setting, as this cartridge's .crt or raw, into
// dest; -1 when it is neither.
int load_image(const char *name, uint8_t *dest)
{
    if (!named(name)) {
        return -1;
    }
    if (crt_is_type(name, kId)) {
        crt_header_t header;
        FILE *fd = crt_open(name, &header);
        if (fd == nullptr) {
            return -1;
        }
        int r = read_crt_chip(fd, dest);
        fclose(fd);
        return r;
    }
    return cart_load_raw(name, dest, kRomSize);
}

}  // namespace

int ieee488_resources_init(void)
{
    if (parallel_bus_register_resources() < 0 || resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int ieee488_cmdline_options_init(void)
{
    if (parallel_bus_register_cmdline_options() < 0) {
        return -1;
    }
    return cmdline_register_options(cmdline_options);
}

void ieee488_resources_shutdown(void)
{
    lib_free(image_name);
    image_name = nullptr;
}

void ieee488_init(void)
{
    tpi_log = log_open(tpi != nullptr ? tpi->name : "TPI");
}

void ieee488_setup_context(struct machine_context_s *machine_context)
{
    (void)machine_context;
    if (tpi != nullptr) {
        return;
    }
    tpi = static_cast<tpi_context_t *>(lib_calloc(1, sizeof(tpi_context_t)));
    tpi->prv = nullptr;
    tpi->name = lib_msprintf("TPI");
    tpi->clk_ptr = &maincpu_clock;
    tpi->rmw_flag = &maincpu_rmw_active;
    tpi->store_pa = store_pa;
    tpi->store_pb = store_pb;
    tpi->store_pc = store_pc;
    tpi->read_pa = read_pa;
    tpi->read_pb = read_pb;
    tpi->read_pc = read_pc;
    tpi->undump_pa = undump_pa;
    tpi->undump_pb = store_pb;
    tpi->undump_pc = undump_pc;
    tpi->reset_hook = release_bus;
    tpi->set_ca = no_line;
    tpi->set_cb = no_line;
    tpi->set_int = no_int;
    tpi->restore_int = no_int;
    tpicore_setup_context(tpi);
}

void ieee488_shutdown(void)
{
    if (tpi != nullptr) {
        tpicore_shutdown(tpi);
        tpi = nullptr;
    }
}

int ieee488_cart_enabled(void)
{
    return enabled;
}

int ieee488_enable(void)
{
    return enabled ? 0 : set_enabled(1, nullptr);
}

int ieee488_disable(void)
{
    switch_off(true);
    return 0;
}

void ieee488_detach(void)
{
    switch_off(true);
}

const char *ieee488_get_file_name(void)
{
    return image_name != nullptr ? image_name : "";
}

int ieee488_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kRomSize) < 0) {
        return -1;
    }
    return attach_loaded(filename);
}

int ieee488_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    if (read_crt_chip(fd, rawcart) < 0) {
        return -1;
    }
    return attach_loaded(filename);
}

void ieee488_config_setup(const uint8_t *rawcart)
{
    if (!rom.empty()) {
        memcpy(rom.data(), rawcart, kRomSize);
    }
}

void ieee488_passthrough_config_init(const cart_port_lines_t *lines)
{
    cart_set_slot0_exrom(1);
    rom_mapped = 1;
    ieee488_passthrough_lines(lines);
}

void ieee488_passthrough_lines(const cart_port_lines_t *lines)
{
    behind = *lines;
    cart_set_slot0_game(behind.game);
    cart_apply_slot0_config();
}

void ieee488_reset(void)
{
    if (tpi != nullptr) {
        tpicore_reset(tpi);
    }
    // Port C is all inputs after a reset: its output pins float high, so
    // EXROM is asserted and GAME comes from behind.
    uint8_t mode = slot0_mode(true);
    cart_set_slot0_config(mode, mode, 0);
    rom_mapped = 1;
}

int ieee488_roml_read(uint16_t addr, uint8_t *value)
{
    if (!rom_mapped || rom.empty() || addr < 0x8000 || addr > 0x9fff) {
        return 0;
    }
    *value = rom[addr & 0x0fff];
    return 1;
}

int ieee488_peek_mem(uint16_t addr, uint8_t *value)
{
    return ieee488_roml_read(addr, value);
}

int ieee488_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    if (!rom_mapped || rom.empty() || addr < 0x8000 || addr > 0x9fff) {
        return 0;
    }
    uint32_t window = addr & 0xf000;
    // Indexed by the full address: computed as an integer to stay defined.
    *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(rom.data()) - window);
    *start = window;
    *limit = window + 0x0ffd;
    return 1;
}

/* ------------------------------------------------------------------------ */
/* Snapshot: the TPI's own module */

int ieee488_snapshot_write_module(struct snapshot_s *s)
{
    return tpi != nullptr ? tpicore_snapshot_write(tpi, s) : -1;
}

// The ROM is not in the snapshot: the interface takes its image again
// before the TPI's registers, and stays off when that image cannot be read.
int ieee488_snapshot_read_module(struct snapshot_s *s)
{
    if (tpi == nullptr) {
        return -1;
    }
    std::vector<uint8_t> image(kRomSize);
    if (load_image(image_name, image.data()) < 0) {
        log_error(LOG_DEFAULT, "IEEE-488 Interface: cannot read the ROM image '%s' for the "
                               "snapshot.", image_name != nullptr ? image_name : "");
        return -1;
    }
    if (switch_on(false) < 0) {
        return -1;
    }
    rom = std::move(image);
    if (tpicore_snapshot_read(tpi, s) < 0) {
        switch_off(false);
        return -1;
    }
    return 0;
}
