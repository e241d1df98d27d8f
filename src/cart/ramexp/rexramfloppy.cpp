// REX RAM-Floppy. Reading $DFE0 swaps ROM and RAM at $8000-$9FFF, $DFC0
// switches the cartridge between the 8 KiB game configuration and off,
// $DF50 toggles write enable; a store to $DFA0 selects the bank from value
// bits 0-2 and 4-5. The reads themselves are not answered.
#include "cart/ramexp/rexramfloppy.h"

#include <cstring>
#include <string>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"

namespace {

constexpr int kId = CARTRIDGE_REX_RAMFLOPPY;
constexpr size_t kRamSize = 256 * 1024;
constexpr uint32_t kRomSize = 0x2000;
constexpr const char *kSnapName = "CARTRRF";

std::vector<uint8_t> ram;  // empty while not attached
uint8_t mode = 1;          // 1: 8 KiB game, 0: off
uint8_t ram_mapped;
uint8_t writable;
uint8_t bank;
char *filename_setting;
int image_write;
bool image_owned;  // the file was loaded or created while attached

size_t offset(uint16_t addr)
{
    return (size_t)bank * 0x2000 + (addr & 0x1fff);
}

void rexramfloppy_io2_store(uint16_t addr, uint8_t value)
{
    if ((addr & 0xff) == 0xa0) {
        bank = (uint8_t)((value & 0x07) | ((value & 0x30) >> 1));
    }
}

uint8_t rexramfloppy_io2_read(uint16_t addr)
{
    switch (addr & 0xff) {
        case 0xe0:
            ram_mapped ^= 1;
            break;
        case 0xc0: {
            mode ^= 1;
            uint8_t lines = mode ? CMODE_8KGAME : CMODE_RAM;
            cart_set_main_config(lines, lines, 0);
            break;
        }
        case 0x50:
            writable ^= 1;
            break;
        default:
            break;
    }
    return 0;
}

uint8_t rexramfloppy_io2_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

int rexramfloppy_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("mode: %s\n", mode ? "8K Game" : "RAM");
    monitor_out("$8000-$9FFF: %s\n", ram_mapped ? "RAM" : "ROM");
    monitor_out("RAM bank: %d\n", bank);
    monitor_out("RAM writeable: %s\n", writable ? "yes" : "no");
    return 0;
}

io_source_t device = {"REX RAM-Floppy", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      rexramfloppy_io2_store, rexramfloppy_io2_read, rexramfloppy_io2_peek,
                      rexramfloppy_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"REX RAM-Floppy", 0, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

bool named(const char *name)
{
    return name != nullptr && *name != '\0';
}

// Writes the RAM to name; a failure is logged and shown, naming the file.
int write_image(const char *name)
{
    if (ramimage_save(name, ram.data(), ram.size()) < 0) {
        log_error(LOG_DEFAULT, "Writing REX RAM-Floppy image %s failed.", name);
        ui_error("Writing REX RAM-Floppy image %s failed.", name);
        return -1;
    }
    return 0;
}

// The write-back of detach and of a name change: only into a file loaded or
// created while attached, when allowed.
void write_back(void)
{
    if (!ram.empty() && image_owned && image_write && named(filename_setting)) {
        write_image(filename_setting);
    }
}

// Loads the image, or creates it from the RAM when it is missing; an image
// that exists but does not load is left alone. -1 when it cannot be created.
int load_or_create(void)
{
    image_owned = false;
    if (!named(filename_setting)) {
        return 0;
    }
    if (util_file_load(filename_setting, ram.data(), ram.size(), UTIL_FILE_LOAD_RAW) == 0) {
        image_owned = true;
        return 0;
    }
    if (util_file_exists(filename_setting)) {
        return 0;
    }
    if (ramimage_save(filename_setting, ram.data(), ram.size()) < 0) {
        return -1;
    }
    image_owned = true;
    return 0;
}

void release(void)
{
    std::vector<uint8_t>().swap(ram);
    image_owned = false;
}

int activate(void)
{
    if (port.add() < 0) {
        return -1;
    }
    ram.assign(kRamSize, 0);
    ramimage_pattern(ram.data(), ram.size());
    if (load_or_create() < 0) {
        release();
        port.remove();
        return -1;
    }
    return 0;
}

// A name change writes the RAM back into the old file and loads (or
// creates) the new one; the RAM stays when that fails.
int set_filename(const char *name, void *param)
{
    (void)param;
    return ramimage_set_name(&filename_setting, name, [](auto change) {
        if (!ram.empty()) {
            write_back();
        }
        change();
        if (!ram.empty() && load_or_create() < 0) {
            log_error(LOG_DEFAULT, "Creating REX RAM-Floppy image %s failed.", filename_setting);
            ui_error("Creating REX RAM-Floppy image %s failed.", filename_setting);
        }
    });
}

const resource_int_t resources_int[] = {
    {"RRFImageWrite", 0, RES_SHARING_LOCAL, 0, &image_write, ramimage_set_image_write,
     &image_write},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"RRFfilename", "", RES_SHARING_LOCAL, nullptr, &filename_setting, set_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rexramfloppyimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "RRFfilename", nullptr, "<Name>", "Specify REX RAM-Floppy filename", nullptr},
    {"-rexramfloppyimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RRFImageWrite", (resource_value_t)1, nullptr, "Allow writing to REX RAM-Floppy image",
     nullptr},
    {"+rexramfloppyimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RRFImageWrite", (resource_value_t)0, nullptr, "Do not write to REX RAM-Floppy image",
     nullptr},
    CMDLINE_LIST_END};

}  // namespace

int rexramfloppy_resources_init(void)
{
    return ramimage_resources_register(resources_string, resources_int);
}

int rexramfloppy_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void rexramfloppy_resources_shutdown(void)
{
    ramimage_name_free(&filename_setting);
}

int rexramfloppy_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kRomSize) < 0) {
        return -1;
    }
    return activate();
}

int rexramfloppy_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    if (crt_read_chip_header(&chip, fd) < 0 || chip.bank != 0 || chip.size != kRomSize
        || crt_read_chip(rawcart, 0, &chip, fd) < 0) {
        return -1;
    }
    return activate();
}

void rexramfloppy_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kRomSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void rexramfloppy_config_init(void)
{
    rexramfloppy_reset();
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void rexramfloppy_reset(void)
{
    mode = 1;
    ram_mapped = 0;
    writable = 0;
}

void rexramfloppy_detach(void)
{
    port.remove();
    write_back();
    release();
}

uint8_t rexramfloppy_roml_read(uint16_t addr)
{
    return ram_mapped ? ram[offset(addr)] : cart_roml_banks[addr & 0x1fff];
}

void rexramfloppy_roml_store(uint16_t addr, uint8_t value)
{
    if (ram_mapped && writable) {
        ram[offset(addr)] = value;
    } else {
        mem_store_all_ram(addr, value);
    }
}

int rexramfloppy_can_flush(void)
{
    return !ram.empty();
}

// Nothing to write to (no RAM, no file name) is a failed flush: the user
// asked for the RAM to reach a file.
int rexramfloppy_flush_image(void)
{
    if (ram.empty() || !named(filename_setting)) {
        return -1;
    }
    return write_image(filename_setting);
}

int rexramfloppy_save_image(const char *filename)
{
    if (ram.empty() || !named(filename)) {
        return -1;
    }
    return write_image(filename);
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTRRF" */

int rexramfloppy_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {mode, ram_mapped, writable, bank},
                             {{cart_roml_banks, kRomSize},
                              {ram.data(), (uint32_t)ram.size()}});
}

int rexramfloppy_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t f[4] = {};
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRomSize),
                                           std::vector<uint8_t>(kRamSize)};
    int bad = cart_read_module_fields(m, f, 4, bufs);
    snapshot_module_close(m);
    if (bad < 0 || f[0] > 1 || f[1] > 1 || f[2] > 1 || f[3] > 31) {
        return -1;
    }
    // The file is not written back with the snapshot's contents.
    resources_set_int("RRFImageWrite", 0);
    if (activate() < 0) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), kRomSize);
    ram = std::move(bufs[1]);
    mode = f[0];
    ram_mapped = f[1];
    writable = f[2];
    bank = f[3];
    return 0;
}
