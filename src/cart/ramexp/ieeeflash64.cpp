// IEEE Flash! 64. The PIA's port A carries the IEEE-488 data lines, CA2 the
// computer's ATN (asserted while low), port B bits 4-7 EOI, DAV, NRFD and
// NDAC (asserted while an output pin is low) and bits 0-2 the device
// switches. Every read of a port first runs the drives up to the main
// clock. The cartridge puts the CPU (not the VIC-II) into ultimax mode; the
// cartridge system answers every ordinary access from the machine's own
// memory, so the ROM reaches the CPU only through the fetch window.
#include "cart/ramexp/ieeeflash64.h"

#include <cstring>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/core/cart_pia.h"
#include "chips/io/mc6821core.h"
#include "drive/core/drive.h"
#include "drive/ieee/ieeebus.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

// Turns register accesses on a 6821 at $DE00 into line changes on the shared parallel bus, made
// under the computer's own bus bit. Loading has two stages: an attach function reads the image
// into the caller's buffer and switch_on registers the port, then ieeeflash64_config_setup copies
// the bytes into rom and resets the PIA. Enabling through the setting goes out through
// cartridge_attach_image and counts as done once switch_on has set enabled. rom is filled and
// emptied together with that flag, so an empty rom also marks a disabled cartridge. Loading a
// snapshot uses switch_on as well, but restores registers and lines without a reset.
constexpr int kId = 75;
constexpr uint32_t kRomSize = 0x2000;
constexpr const char *kSnapName = "CARTIEEEFLASH64";
constexpr uint8_t kCpu = PARALLEL_BUS_CPU;
// The set calls take the computer's own bit, the clear calls a mask of the bits to keep, so
// letting go of a line leaves another participant's pull on it in place.
constexpr uint8_t kKeep = (uint8_t)~PARALLEL_BUS_CPU;

std::vector<uint8_t> rom;  // empty while disabled
int enabled = 0;
char *image_name = nullptr;
int dev8 = 0;
int dev910 = 0;
int dev4 = 0;
// The port A value last handed to the bus, kept so that pia_store_pa can skip unchanged stores. It
// has to follow every direct write of the bus data in this code.
uint8_t last_data = 0xff;
mc6821_state_t pia;

uint8_t ieeeflash64_io1_read(uint16_t addr);
uint8_t ieeeflash64_io1_peek(uint16_t addr);
void ieeeflash64_io1_store(uint16_t addr, uint8_t value);
int ieeeflash64_dump(void *context, uint16_t addr);

// The mask 0x03 leaves four registers that repeat through the page, so $DE05 reaches register 1.
io_source_t device = {"IEEE Flash! 64", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0x03, 1,
                      ieeeflash64_io1_store, ieeeflash64_io1_read, ieeeflash64_io1_peek,
                      ieeeflash64_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"IEEE Flash! 64", 1, 0, &device, nullptr, kId};
CartPort port = {&entry, &device};

/* ------------------------------------------------------------------------ */
/* The computer's side of the bus */

void line(void (*set)(uint8_t), void (*clear)(uint8_t), bool asserted)
{
    if (asserted) {
        set(kCpu);
    } else {
        clear(kKeep);
    }
}

// Takes a mask of asserted lines and sets or releases all four on each call. With 0x90, EOI and
// NDAC are asserted while DAV and NRFD are released.
void drive_handshake(uint8_t pins_low)
{
    line(parallel_bus_set_eoi, parallel_bus_clear_eoi, pins_low & 0x10);
    line(parallel_bus_set_dav, parallel_bus_clear_dav, pins_low & 0x20);
    line(parallel_bus_set_nrfd, parallel_bus_clear_nrfd, pins_low & 0x40);
    line(parallel_bus_set_ndac, parallel_bus_clear_ndac, pins_low & 0x80);
}

void release_bus(void)
{
    parallel_bus_set_cpu_atn(0);
    drive_handshake(0);
    // Kept equal to the 0xff put on the bus next. With an older value left here, a later store of
    // that value would look unchanged and never reach the bus.
    last_data = 0xff;
    parallel_bus_set_cpu_data(0xff);
}

void pia_set_ca2(mc6821_state_t *st)
{
    // CA2 low is an asserted ATN, hence the inversion: state 0 passes 1 to the bus.
    parallel_bus_set_cpu_atn(st->ca2_state ? 0 : 1);
}

void pia_store_pa(mc6821_state_t *st)
{
    if (st->data_a != last_data) {
        last_data = st->data_a;
        parallel_bus_set_cpu_data(st->data_a);
    }
}

void pia_store_pb(mc6821_state_t *st)
{
    // Only pins that are outputs and hold 0 pull a line. With data_b 0x7f and ddr_b 0xf0 the mask
    // is 0x80, so NDAC alone is asserted; a pin switched to input lets its line go.
    drive_handshake((uint8_t)(~st->data_b & st->ddr_b));
}

uint8_t pia_read_pa(mc6821_state_t *st)
{
    drive_cpu_execute_all(maincpu_clock);
    // Output pins read back the latch, input pins the bus. With ddr_a 0xf0, data_a 0x5a and 0x3c
    // on the bus the result is 0x50 | 0x0c = 0x5c.
    return (uint8_t)((st->data_a & st->ddr_a) | (parallel_bus.data & ~st->ddr_a));
}

uint8_t pia_read_pb(mc6821_state_t *st)
{
    (void)st;
    drive_cpu_execute_all(maincpu_clock);
    // An asserted line reads as 0, and bit 3 is always 1. With NDAC and NRFD asserted, DAV and EOI
    // released and the three switches at 0, the result is 0x38.
    return (uint8_t)((parallel_bus.ndac ? 0 : 0x80) | (parallel_bus.nrfd ? 0 : 0x40)
                     | (parallel_bus.dav ? 0 : 0x20) | (parallel_bus.eoi ? 0 : 0x10) | 0x08
                     | (dev4 ? 0x04 : 0) | (dev910 ? 0x02 : 0) | (dev8 ? 0x01 : 0));
}

// Must run again after each assignment of a whole state to pia, because the callback pointers live
// in the same structure as the registers.
void install_pia(void)
{
    pia.store_pa = pia_store_pa;
    pia.store_pb = pia_store_pb;
    pia.set_ca2 = pia_set_ca2;
    pia.set_cb2 = nullptr;
    pia.read_pa = pia_read_pa;
    pia.read_pb = pia_read_pb;
    pia.owner = nullptr;
}

/* ------------------------------------------------------------------------ */
/* Registers */

void ieeeflash64_io1_store(uint16_t addr, uint8_t value)
{
    cart_pia_store(&pia, addr, value);
}

uint8_t ieeeflash64_io1_read(uint16_t addr)
{
    return cart_pia_read(&pia, addr);
}

uint8_t ieeeflash64_io1_peek(uint16_t addr)
{
    return cart_pia_peek(&pia, addr);
}

int ieeeflash64_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("PIA io1\n");
    return mc6821_dump(&pia);
}

/* ------------------------------------------------------------------------ */
/* Enabling */

// Turns the cartridge on without an image of its own (the attach or the
// snapshot fills the ROM); -1 when the record is refused.
int switch_on(void)
{
    if (enabled) {
        return 0;
    }
    // The buffer gets its full size before the port is registered, and 0xff stands in until the
    // image is copied over it. A refusal empties it again, which keeps the rule that a disabled
    // cartridge has an empty rom.
    rom.assign(kRomSize, 0xff);
    if (port.add() < 0) {
        // Swapping with a temporary gives the storage back; clear() would only set the size to 0.
        std::vector<uint8_t>().swap(rom);
        return -1;
    }
    enabled = 1;
    return 0;
}

// Does nothing when the cartridge is already off, so the detach, the disable and the failure path
// of set_enabled can all call it without a test of their own.
void switch_off(void)
{
    if (!enabled) {
        return;
    }
    cart_trigger_reset_on_change();
    std::vector<uint8_t>().swap(rom);
    port.remove();
    enabled = 0;
    cart_combine_port_lines();
    cart_apply_main_config();
    if (cart_machine_ready) {
        release_bus();
        // Comes last because ieeeflash64_mmu_translate hands out pointers into rom, which was
        // freed above; the pointers have to be rebuilt from the new configuration.
        machine_update_memory_ptrs();
    }
}

bool named(const char *name)
{
    return name != nullptr && *name != '\0';
}

// Switching on needs a stored image name, since the ROM comes from a file. The setting has no
// assignment here: enabled changes in switch_on, reached through the attach, or in switch_off.
int set_enabled(int value, void *param)
{
    (void)param;
    if (!value) {
        switch_off();
        return 0;
    }
    if (enabled) {
        return 0;
    }
    if (!named(image_name)) {
        log_error(LOG_DEFAULT, "IEEE Flash! 64: no ROM image given; attach one with "
                               "-cartieeeflash64 <name> or set \"IEEEFlash64Image\" first.");
        return -1;
    }
    // A copy, because attach_loaded can replace the string behind image_name while the attach is
    // still using the name it was given.
    std::string name = image_name;
    // A .crt is taken only when it is one of this cartridge, so that the
    // setting never attaches another cartridge.
    if (crt_is_type(name.c_str(), kId) && cartridge_attach_image(CARTRIDGE_CRT, name.c_str()) == 0
        && enabled) {
        return 0;
    }
    // Reached when the file is no .crt of this cartridge or its attach failed; the file is then
    // tried as a raw image. A result of 0 is not enough, as enabled must also have been set.
    if (cartridge_attach_image(kId, name.c_str()) == 0 && enabled) {
        return 0;
    }
    switch_off();
    return -1;
}

int set_image_name(const char *name, void *param)
{
    (void)param;
    // An empty or null name passes without a file check and clears the setting. A new name is only
    // stored; a ROM already loaded stays in use.
    if (named(name) && util_check_filename_access(name) < 0) {
        return -1;
    }
    util_string_set(&image_name, name != nullptr ? name : "");
    return 0;
}

int set_switch(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

// The switch entries pass the address of their own variable as the parameter, which lets
// set_switch serve all three.
const resource_int_t resources_int[] = {
    {"IEEEFlash64", 0, RES_SHARING_SHARED, 0, &enabled, set_enabled, nullptr},
    {"IEEEFlash64Dev8", 0, RES_SHARING_LOCAL, 0, &dev8, set_switch, &dev8},
    {"IEEEFlash64Dev910", 0, RES_SHARING_LOCAL, 0, &dev910, set_switch, &dev910},
    {"IEEEFlash64Dev4", 0, RES_SHARING_LOCAL, 0, &dev4, set_switch, &dev4},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"IEEEFlash64Image", "", RES_SHARING_LOCAL, nullptr, &image_name, set_image_name, nullptr},
    RESOURCE_STRING_LIST_END};

#define SWITCH_OPTION(sign, name, setting, value, text)                                       \
    {sign name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting,           \
     (resource_value_t)(value), nullptr, text, nullptr}

// For the device switches minus stores 0 and plus stores 1, the reverse of the enable pair. After
// +ieeeflash64dev8, bit 0 of port B reads 1.
const cmdline_option_t cmdline_options[] = {
    SWITCH_OPTION("-", "ieeeflash64", "IEEEFlash64", 1, "Enable IEEE Flash! 64"),
    SWITCH_OPTION("+", "ieeeflash64", "IEEEFlash64", 0, "Disable IEEE Flash! 64"),
    SWITCH_OPTION("-", "ieeeflash64dev8", "IEEEFlash64Dev8", 0, "Route device 8 to IEC bus"),
    SWITCH_OPTION("+", "ieeeflash64dev8", "IEEEFlash64Dev8", 1, "Route device 8 to IEEE bus"),
    SWITCH_OPTION("-", "ieeeflash64dev910", "IEEEFlash64Dev910", 0,
                  "Route devices 9 and 10 to IEC bus"),
    SWITCH_OPTION("+", "ieeeflash64dev910", "IEEEFlash64Dev910", 1,
                  "Route devices 9 and 10 to IEEE bus"),
    SWITCH_OPTION("-", "ieeeflash64dev4", "IEEEFlash64Dev4", 0, "Route device 4 to IEC bus"),
    SWITCH_OPTION("+", "ieeeflash64dev4", "IEEEFlash64Dev4", 1, "Route device 4 to IEEE bus"),
    CMDLINE_LIST_END};

#undef SWITCH_OPTION

// Takes the loaded ROM's file as the image setting and turns the cartridge on.
int attach_loaded(const char *filename)
{
    // A name that cannot be accessed leaves the old setting alone, but the cartridge is still
    // switched on, since its ROM has already been read.
    if (named(filename) && util_check_filename_access(filename) == 0) {
        util_string_set(&image_name, filename);
    }
    return switch_on();
}

}  // namespace

int ieeeflash64_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int ieeeflash64_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void ieeeflash64_resources_shutdown(void)
{
    lib_free(image_name);
    image_name = nullptr;
}

int ieeeflash64_cart_enabled(void)
{
    return enabled;
}

int ieeeflash64_enable(void)
{
    return enabled ? 0 : set_enabled(1, nullptr);
}

int ieeeflash64_disable(void)
{
    switch_off();
    return 0;
}

void ieeeflash64_detach(void)
{
    switch_off();
}

const char *ieeeflash64_get_file_name(void)
{
    return image_name != nullptr ? image_name : "";
}

int ieeeflash64_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kRomSize) < 0) {
        return -1;
    }
    return attach_loaded(filename);
}

int ieeeflash64_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    crt_chip_header_t chip;
    // The tests run left to right, so the size is known to be 8 KiB before the chip data is
    // written to rawcart; a chip of 0x4000 bytes is refused unread.
    if (crt_read_chip_header(&chip, fd) != 0 || chip.size != kRomSize
        || crt_read_chip(rawcart, 0, &chip, fd) != 0) {
        return -1;
    }
    return attach_loaded(filename);
}

void ieeeflash64_config_setup(const uint8_t *rawcart)
{
    // rom has its full size only after switch_on, so the copy is skipped when no attach came
    // before.
    if (!rom.empty()) {
        memcpy(rom.data(), rawcart, kRomSize);
    }
    if (cart_machine_ready) {
        ieeeflash64_config_init();
    }
}

void ieeeflash64_config_init(void)
{
    cart_set_slot0_config(CMODE_RAM, CMODE_ULTIMAX, 0);
    // Clearing the state also drops the callbacks, so install_pia has to follow. The bus is
    // released last, to match the freshly reset chip.
    pia = mc6821_state_t{};
    mc6821_reset(&pia);
    install_pia();
    release_bus();
}

int ieeeflash64_peek_mem(uint16_t addr, uint8_t *value)
{
    // The mask maps the window onto the buffer: $FFFC gives index 0x1ffc.
    if (addr < 0xe000 || rom.empty()) {
        return 0;
    }
    *value = rom[addr & 0x1fff];
    return 1;
}

void ieeeflash64_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // The biased base lets $E123 land on rom[0x123]. A three-byte read at the limit 0xfffd ends at
    // 0xffff, the last byte of the ROM. Outside the window the answer is a null base with an empty
    // range.
    if (addr >= 0xe000 && !rom.empty()) {
        // Indexed by the full address: computed as an integer to stay defined.
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(rom.data()) - 0xe000);
        *start = 0xe000;
        *limit = 0xfffd;
        return;
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTIEEEFLASH64" */

int ieeeflash64_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    // The size test comes first and cuts the chain short, so an empty rom is never read for
    // kRomSize bytes. The module is closed even after a failed write.
    bool bad = rom.size() != kRomSize || snapshot_module_write_byte_array(m, rom.data(), kRomSize) < 0
               || mc6821_snapshot_write_data(&pia, m) < 0;
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    return 0;
}

int ieeeflash64_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    // ROM and registers are read into locals, so a short or damaged module leaves the running
    // cartridge as it was.
    std::vector<uint8_t> image(kRomSize);
    mc6821_state_t regs = {};
    int bad = snapshot_module_read_byte_array(m, image.data(), kRomSize) < 0
              || mc6821_snapshot_read_data(&regs, m) < 0;
    snapshot_module_close(m);
    // The restored machine must not be reset: the cartridge is switched on
    // without the reset of an attach.
    if (bad || switch_on() < 0) {
        return -1;
    }
    rom = std::move(image);
    regs.store_pa = regs.store_pb = nullptr;
    pia = regs;
    install_pia();
    // The restored latch counts as already sent, because the block below puts the same value on
    // the bus.
    last_data = pia.data_a;
    if (cart_machine_ready) {
        parallel_bus_set_cpu_data(pia.data_a);
        drive_handshake((uint8_t)(~pia.data_b & pia.ddr_b));
        if (pia.ca2_state) {
            parallel_bus_clear_atn_quiet(kKeep);
        } else {
            parallel_bus_set_atn_quiet(kCpu);
        }
    }
    cart_set_slot0_config(CMODE_RAM, CMODE_ULTIMAX, 0);
    return 0;
}
