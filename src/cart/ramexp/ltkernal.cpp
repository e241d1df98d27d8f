// Lt. Kernal host adaptor. The PIA's port A is the SCSI data bus (each rise
// of CA2 is one ACK), port B bits 4 and 5 drive SEL and RST and bit 6 the
// RAM write enable; the inputs of port B are the target's BSY, C/D, MSG and
// I/O. CB2 low maps the cartridge RAM; CB2 high while writes are off asks
// for a hard reset 57 cycles later. The RAM sits in the export RAM, the
// boot ROM in the ROML bank buffer.
#include "cart/ramexp/ltkernal.h"

#include <cstring>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/ramexp/ramimage.h"
#include "chips/io/mc6821core.h"
#include "chips/storage/scsi.h"
#include "framework/core/alarm.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

// Connects a 6821 PIA to an emulated SCSI bus and derives the memory mapping from two of its
// lines. A PIA store comes in through ltkernal_io_store and returns through the callbacks of
// install_pia, which move bus lines, arm or cancel the reset and call update_mapping; that
// function recomputes the flags in f, which the read, store, peek and translate functions consult.
// An attach loads the ROM, attach_finish sets up bus parameters, port and alarm, and
// ltkernal_config_init then resets the chip and opens the disk images. A snapshot load repeats
// attach_finish and lays the saved state over it.
constexpr int kId = 72;
constexpr uint32_t kRomSize = 0x2000;
constexpr uint32_t kRamSize = 0x4000;
constexpr uint32_t kBlocks = 655360;
constexpr uint64_t kResetDelay = 57;
// Marks that no reset is pending, both in reset_clk and in the snapshot; the largest 64-bit value
// cannot be mistaken for a real clock.
constexpr uint64_t kIdle = ~0ull;
constexpr unsigned int kImages = 7;
constexpr const char *kSnapName = "CARTLTK";
constexpr const char *kScsiName = "LTKSCSI";

// Mapping and latch state, as the snapshot keeps it.
struct Flags {
    // The starting map is ROM at $8000. Once cleared, this flag returns to 1 only through
    // ltkernal_config_init or a snapshot.
    uint8_t rom_8000 = 1;
    uint8_t ram_8000 = 0;
    uint8_t ram_e000 = 0;
    uint8_t write_enabled = 0;
    uint8_t freeze = 0;
    uint8_t io_mapped = 0;
    // The last input levels of port B. Bit 6 is 0 in 0xbf, so while that pin is an input the write
    // line reads as off.
    uint8_t pb_input = 0xbf;
};

Flags f;
// Previous port B latch and CA2 level, which the callbacks compare with to act on changes only.
// Both must be set again whenever pia is replaced.
uint8_t pb_last = 0;
int ca2_last = 0;
bool attached = false;
mc6821_state_t pia;
scsi_context_t scsi;
alarm_t *reset_alarm = nullptr;
// Mirrors the alarm's clock, so that pia_set_cb2 can tell whether a reset is already under way.
uint64_t reset_clk = kIdle;

char *image_names[kImages];
int ltk_port = 0;
int ltk_io = 1;

uint8_t ltkernal_io_read(uint16_t addr);
uint8_t ltkernal_io_peek(uint16_t addr);
void ltkernal_io_store(uint16_t addr, uint8_t value);
int ltkernal_dump(void *context, uint16_t addr);

io_source_t device = {"Lt. Kernal Host Adaptor", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0x07, 1,
                      ltkernal_io_store, ltkernal_io_read, ltkernal_io_peek, ltkernal_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Lt. Kernal Host Adaptor", 1, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};
// Tracks the registration apart from attached, because set_io_page takes the port out and puts it
// back while the cartridge stays attached.
bool port_added = false;

uint8_t *ram(void)
{
    return cart_export_ram;
}

/* ------------------------------------------------------------------------ */
/* Reset alarm */

void cancel_reset(void)
{
    reset_clk = kIdle;
    if (reset_alarm != nullptr) {
        alarm_unset(reset_alarm);
    }
}

void arm_reset(uint64_t clk)
{
    reset_clk = clk;
    if (reset_alarm != nullptr) {
        alarm_set(reset_alarm, clk);
    }
}

void reset_alarm_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    // The alarm fires once: it is unset and reset_clk goes back to kIdle before the reset is asked
    // for, so a later CB2 change can arm it again.
    cancel_reset();
    machine_trigger_reset(MACHINE_RESET_MODE_HARD);
}

// Needs the CPU's alarm context and creates nothing without it. An existing alarm is kept, but
// reset_clk becomes idle either way, so a saved reset has to be armed after this call.
void create_alarm(void)
{
    reset_clk = kIdle;
    if (reset_alarm == nullptr && maincpu_alarm_context != nullptr) {
        reset_alarm = alarm_new(maincpu_alarm_context, "LTKResetAlarm", reset_alarm_handler, nullptr);
    }
}

void destroy_alarm(void)
{
    if (reset_alarm != nullptr) {
        alarm_destroy(reset_alarm);
        reset_alarm = nullptr;
    }
    reset_clk = kIdle;
}

/* ------------------------------------------------------------------------ */
/* Record and I/O page */

void place_device(void)
{
    // Page and record must agree: with ltk_io 1 the device covers $DF00-$DFFF and hangs on io2,
    // with 0 it covers $DE00-$DEFF and hangs on io1. It has to run before port.add, which
    // registers these values.
    uint16_t page = ltk_io ? 0xdf00 : 0xde00;
    device.start_address = page;
    device.end_address = (uint16_t)(page | 0xff);
    entry.io1 = ltk_io ? nullptr : &device;
    entry.io2 = ltk_io ? &device : nullptr;
}

int add_port(void)
{
    place_device();
    if (port.add() < 0) {
        return -1;
    }
    port_added = true;
    return 0;
}

void remove_port(void)
{
    if (port_added) {
        port.remove();
        port_added = false;
    }
}

// Starts from no images at all, so it can be called repeatedly. Image n goes to unit n *
// SCSI_LUNS, which leaves the units between for the other LUNs of a target; empty names are
// skipped.
void open_images(void)
{
    scsi_image_detach_all(&scsi);
    for (unsigned int n = 0; n < kImages; n++) {
        if (image_names[n] != nullptr && *image_names[n] != '\0') {
            scsi_image_attach(&scsi, n * SCSI_LUNS, image_names[n]);
        }
    }
}

// The SCSI parameters of the adaptor; the bus state is reset unless a
// snapshot is about to restore it.
int attach_finish(void)
{
    scsi_reset(&scsi);
    scsi.module_name = kScsiName;
    scsi.size_override = kBlocks;
    scsi.capacity_limit = kBlocks;
    scsi.message_phase = 1;
    // A second attach without a detach keeps the registration and the alarm.
    if (!port_added) {
        if (add_port() < 0) {
            return -1;
        }
        create_alarm();
    }
    attached = true;
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Mapping */

// Bit 6 of port B as the pins show it.
bool write_line(void)
{
    // Output pins show the latch, input pins the stored input levels. With ddr_b 0 and pb_input
    // 0xbf the result is off; with bit 6 set in both ddr_b and data_b it is on.
    uint8_t pins = (uint8_t)((pia.data_b & pia.ddr_b) | (f.pb_input & ~pia.ddr_b));
    return (pins & 0x40) != 0;
}

// Recomputes the map from the pins. At first, with writes off, CB2 low maps nothing because
// rom_8000 is still 1. Raising the write line clears rom_8000 for good and, with CB2 low, shows
// RAM in both windows. Dropping it again leaves RAM at $E000 for reading only and takes it away
// from $8000.
void update_mapping(void)
{
    f.write_enabled = write_line() ? 1 : 0;
    if (f.write_enabled) {
        f.rom_8000 = 0;
    }
    f.ram_e000 = (!pia.cb2_state && (f.write_enabled || !f.rom_8000)) ? 1 : 0;
    f.ram_8000 = (f.ram_e000 && f.write_enabled) ? 1 : 0;
    cart_apply_main_config();
}

/* ------------------------------------------------------------------------ */
/* PIA ports */

void pia_store_pa(mc6821_state_t *st)
{
    // Bit 2 of a 6821 control register selects the port instead of the direction register, so a
    // refused bus value is logged only while the port is selected.
    if (scsi_set_bus(&scsi, st->data_a) && (st->ctrl_a & 4)) {
        log_error(LOG_DEFAULT, "Cannot set bus to %02x at %04x", st->data_a, maincpu_pc & 0xffff);
    }
}

uint8_t pia_read_pa(mc6821_state_t *st)
{
    (void)st;
    return scsi_get_bus(&scsi);
}

void pia_set_ca2(mc6821_state_t *st)
{
    // Only a change from low to high counts; repeated calls with CA2 still high must not
    // acknowledge another byte.
    if (st->ca2_state && !ca2_last) {
        scsi_process_ack(&scsi);
    }
    ca2_last = st->ca2_state ? 1 : 0;
}

uint8_t pia_read_pb(mc6821_state_t *st)
{
    (void)st;
    // The target is brought up to date first, so the lines read below are current.
    scsi_process_control_lines(&scsi);
    // Asserted lines read as 0, and bits 4 to 6 keep their earlier value. Starting from 0xbf with
    // only BSY asserted the result is 0x30 | 0x0f = 0x3f. The byte is stored because write_line
    // takes its input pins from it.
    f.pb_input = (uint8_t)((scsi.bsy ? 0 : 0x80) | (f.pb_input & 0x70) | (scsi.owner_lines ? 0 : 0x08)
                           | (scsi.cd ? 0 : 0x04) | (scsi.msg ? 0 : 0x02) | (scsi.io ? 0 : 0x01));
    return f.pb_input;
}

void pia_store_pb(mc6821_state_t *st)
{
    if (st->data_b != pb_last) {
        pb_last = st->data_b;
        scsi.sel = (st->data_b >> 4) & 1;
        scsi.rst = (st->data_b >> 5) & 1;
        scsi_process_control_lines(&scsi);
        // Raising the write line calls off a reset that CB2 had started.
        if (st->data_b & 0x40) {
            cancel_reset();
        }
    }
    // A change of the direction register can move the write line too.
    update_mapping();
}

void pia_set_cb2(mc6821_state_t *st)
{
    if (!st->cb2_state) {
        cancel_reset();
    }
    // Must come before the test below, which needs the write_enabled of this moment.
    update_mapping();
    // Arms only when idle, so further calls with CB2 high do not push the reset back. At clock
    // 1000 it is set for 1057.
    if (!f.write_enabled && st->cb2_state && reset_clk == kIdle) {
        arm_reset(maincpu_clock + kResetDelay);
    }
}

void install_pia(void)
{
    pia.store_pa = pia_store_pa;
    pia.store_pb = pia_store_pb;
    pia.set_ca2 = pia_set_ca2;
    pia.set_cb2 = pia_set_cb2;
    pia.read_pa = pia_read_pa;
    pia.read_pb = pia_read_pb;
    pia.owner = &scsi;
}

/* ------------------------------------------------------------------------ */
/* Registers */

uint8_t status_byte(void)
{
    // The port number fills the low four bits and bit 4 is set while not frozen: port 5 gives 21,
    // or 5 after a freeze.
    return (uint8_t)((f.freeze ? 0 : 16) + ltk_port);
}

void ltkernal_io_store(uint16_t addr, uint8_t value)
{
    unsigned int reg = addr & 7;
    // Registers 0 to 3 go to the PIA, bit 1 choosing the port and bit 0 the register within it;
    // $DF0B is register 3, so both are 1. Stores to 4 to 7 are dropped, while reads there give the
    // status byte.
    if (f.io_mapped && reg < 4) {
        mc6821_store(&pia, (reg >> 1) & 1, reg & 1, value);
    }
}

uint8_t ltkernal_io_read(uint16_t addr)
{
    unsigned int reg = addr & 7;
    if (!f.io_mapped) {
        return 0;
    }
    return reg < 4 ? mc6821_read(&pia, (reg >> 1) & 1, reg & 1) : status_byte();
}

uint8_t ltkernal_io_peek(uint16_t addr)
{
    unsigned int reg = addr & 7;
    if (!f.io_mapped) {
        return 0;
    }
    return reg < 4 ? mc6821_peek(&pia, (reg >> 1) & 1, reg & 1) : status_byte();
}

const char *yes_no(uint8_t v)
{
    return v ? "Yes" : "No";
}

int ltkernal_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("IO mapped?: %s\n", yes_no(f.io_mapped));
    // The format takes the page number and prints the two letters after it as they are, giving
    // $dfxx or $dexx.
    monitor_out("IO location: $%xxx\n", ltk_io ? 0xdf : 0xde);
    monitor_out("Port number: %d\n", ltk_port);
    monitor_out("Freeze state: %s\n", yes_no(f.freeze));
    monitor_out("ROM mapped to $8000-$9FFF?: %s\n", yes_no(f.rom_8000));
    monitor_out("RAM mapped to $8000-$9FFF?: %s\n", yes_no(f.ram_8000));
    monitor_out("RAM mapped to $E000-$FFFF?: %s\n", yes_no(f.ram_e000));
    monitor_out("RAM write enabled?: %s\n", yes_no(f.write_enabled));
    monitor_out("MC6821\n");
    return mc6821_dump(&pia);
}

/* ------------------------------------------------------------------------ */
/* Settings */

int set_image(const char *name, void *param)
{
    unsigned int n = (unsigned int)(intptr_t)param;
    if (n >= kImages) {
        return -1;
    }
    util_string_set(&image_names[n], name != nullptr ? name : "");
    // While attached, the image is exchanged at once. Otherwise only the name is kept, and
    // open_images uses it later. An image that fails to open does not make the setting fail.
    if (attached) {
        scsi_image_detach(&scsi, n * SCSI_LUNS);
        if (*image_names[n] != '\0') {
            scsi_image_attach(&scsi, n * SCSI_LUNS, image_names[n]);
        }
    }
    return 0;
}

int set_port_number(int value, void *param)
{
    (void)param;
    if (value < 0 || value > 15) {
        return -1;
    }
    ltk_port = value;
    return 0;
}

int set_io_page(int value, void *param)
{
    (void)param;
    if (value != 0 && value != 1) {
        return -1;
    }
    if (!attached) {
        ltk_io = value;
        return 0;
    }
    // The old registration is removed before ltk_io changes, since add_port rewrites the device's
    // address range. Recreating the alarm also drops a pending reset.
    remove_port();
    destroy_alarm();
    ltk_io = value;
    if (add_port() < 0) {
        return -1;
    }
    create_alarm();
    return 0;
}

#define LTK_IMAGE_SETTING(n)                                                              \
    {"LTKimage" #n, "", RES_SHARING_LOCAL, nullptr, &image_names[n], set_image, \
     (void *)(intptr_t)(n)}

const resource_string_t resources_string[] = {
    LTK_IMAGE_SETTING(0), LTK_IMAGE_SETTING(1), LTK_IMAGE_SETTING(2), LTK_IMAGE_SETTING(3),
    LTK_IMAGE_SETTING(4), LTK_IMAGE_SETTING(5), LTK_IMAGE_SETTING(6), RESOURCE_STRING_LIST_END};

const resource_int_t resources_int[] = {
    {"LTKport", 0, RES_SHARING_LOCAL, 0, &ltk_port, set_port_number, nullptr},
    {"LTKio", 1, RES_SHARING_LOCAL, 1, &ltk_io, set_io_page, nullptr},
    RESOURCE_INT_LIST_END};

#define LTK_IMAGE_OPTION(n)                                                                 \
    {"-ltkimage" #n, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "LTKimage" #n, \
     nullptr, "<Name>", "Specify name of LTK image file " #n, nullptr}

const cmdline_option_t cmdline_options[] = {
    LTK_IMAGE_OPTION(0), LTK_IMAGE_OPTION(1), LTK_IMAGE_OPTION(2), LTK_IMAGE_OPTION(3),
    LTK_IMAGE_OPTION(4), LTK_IMAGE_OPTION(5), LTK_IMAGE_OPTION(6),
    {"-ltkport", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "LTKport", nullptr,
     "<value>", "Set LTK port number (0..15)", nullptr},
    {"-ltkio", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "LTKio", nullptr,
     "<value>", "Set LTK IO page (0=$DExx, 1=$DFxx=default)", nullptr},
    CMDLINE_LIST_END};

#undef LTK_IMAGE_SETTING
#undef LTK_IMAGE_OPTION

}  // namespace

int ltkernal_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int ltkernal_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void ltkernal_resources_shutdown(void)
{
    for (char *&name : image_names) {
        lib_free(name);
        name = nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/* Attach, memory init, detach */

int ltkernal_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kRomSize) < 0) {
        return -1;
    }
    return attach_finish();
}

int ltkernal_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    // Only bank 0 with exactly 8 KiB is taken, checked before any chip data reaches rawcart.
    if (crt_read_chip_header(&chip, fd) != 0 || chip.bank != 0 || chip.size != kRomSize
        || crt_read_chip(rawcart, 0, &chip, fd) != 0) {
        return -1;
    }
    return attach_finish();
}

void ltkernal_config_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kRomSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_ULTIMAX, CMODE_PHI2_RAM);
}

void ltkernal_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_ULTIMAX, CMODE_PHI2_RAM);
    // Fills each RAM page with the high byte of the address it appears at: page 5 holds 0x85 for
    // $8500 and 0xe5 for $E500. The 32 pages of each half cover all 16 KiB, so earlier contents
    // are lost.
    for (unsigned int p = 0; p < 32; p++) {
        memset(ram() + p * 256, 0x80 | p, 256);
        memset(ram() + 0x2000 + p * 256, 0xe0 | p, 256);
    }
    f = Flags{};
    pia = mc6821_state_t{};
    mc6821_reset(&pia);
    // The assignment above cleared the callbacks, and without them port accesses would no longer
    // reach the SCSI bus or the mapping.
    install_pia();
    ca2_last = 0;
    pb_last = pia.data_b;
    scsi.owner_lines = scsi.owner_input1 = scsi.owner_input2 = 0;
    scsi.sel = scsi.rst = 0;
    scsi.module_name = kScsiName;
    f.pb_input = 0xbf;
    f.freeze = 0;
    // The registers answer only from here on, as the defaults of Flags leave them unmapped.
    f.io_mapped = 1;
    open_images();
    scsi_process_control_lines(&scsi);
    cart_apply_main_config();
}

void ltkernal_powerup(void)
{
    ramimage_pattern(ram(), kRamSize);
}

void ltkernal_freeze(void)
{
    // Freezing takes effect only while RAM is mapped at $E000; it then opens both windows for
    // writing, whatever the PIA lines say. In either case the NMI is released.
    if (f.ram_e000) {
        f.freeze = 1;
        f.rom_8000 = 0;
        f.ram_8000 = 1;
        f.ram_e000 = 1;
        f.write_enabled = 1;
        cart_apply_main_config();
    }
    cart_nmi_release();
}

// Can be called when nothing is attached, since each helper checks for its own leftovers. Clearing
// attached makes later image settings store the name only.
void ltkernal_detach(void)
{
    scsi_image_detach_all(&scsi);
    remove_port();
    destroy_alarm();
    attached = false;
}

/* ------------------------------------------------------------------------ */
/* Memory */

uint8_t ltkernal_roml_read(uint16_t addr)
{
    // ROM wins over RAM, and with neither mapped the read goes to the machine. The mask turns
    // $9234 into offset 0x1234.
    if (f.rom_8000) {
        return cart_roml_banks[addr & 0x1fff];
    }
    if (f.ram_8000) {
        return ram()[addr & 0x1fff];
    }
    return mem_read_without_cart(addr);
}

namespace {

bool ram_at_e000_reads(void)
{
    // Bit 1 of mem_config is the CPU port's HIRAM line, which normally decides whether the KERNAL
    // area shows a ROM. After a freeze the cartridge RAM answers with that line low as well.
    return f.ram_e000 && ((mem_config & 2) || f.freeze);
}

}  // namespace

uint8_t ltkernal_romh_read(uint16_t addr)
{
    // The second 8 KiB of the RAM belong to this window, so $FFFC reads offset 0x3ffc.
    return ram_at_e000_reads() ? ram()[0x2000 + (addr & 0x1fff)] : mem_read_without_cart(addr);
}

void ltkernal_roml_store(uint16_t addr, uint8_t value)
{
    // Without writable RAM in the window the store lands in the machine's RAM, which also holds
    // while the ROM is showing.
    if (!f.rom_8000 && f.ram_8000 && f.write_enabled) {
        ram()[addr & 0x1fff] = value;
    } else {
        mem_ram_store(addr, value);
    }
}

void ltkernal_romh_store(uint16_t addr, uint8_t value)
{
    if (f.ram_e000 && f.write_enabled) {
        ram()[0x2000 + (addr & 0x1fff)] = value;
    } else {
        mem_ram_store(addr, value);
    }
}

int ltkernal_peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0x8000 && addr <= 0x9fff) {
        *value = f.rom_8000 ? cart_roml_banks[addr & 0x1fff]
                            : (f.ram_8000 ? ram()[addr & 0x1fff] : mem_ram[addr]);
        return 1;
    }
    if (addr >= 0xe000 && f.ram_e000) {
        *value = ram()[0x2000 + (addr & 0x1fff)];
        return 1;
    }
    if (addr >= 0xe000 && (mem_config & 2)) {
        *value = c64memrom_kernal64_rom[addr & 0x1fff];
        return 1;
    }
    // BASIC shows only with both LORAM and HIRAM high, hence the comparison with 3. Addresses that
    // match no case return 0 and leave the value untouched.
    if (addr >= 0xa000 && addr <= 0xbfff && (mem_config & 3) == 3) {
        *value = c64memrom_basic64_rom[addr & 0x1fff];
        return 1;
    }
    return 0;
}

void ltkernal_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // The pointers are indexed by the full address, so they point below the
    // buffers; they are computed as integers to stay well defined.
    auto window = [&](uint8_t *buffer, unsigned int first, unsigned int last) {
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(buffer) - first);
        *start = first;
        *limit = last;
    };
    if (addr >= 0x8000 && addr <= 0x9fff) {
        // The RAM fallback adds 0x8000 because window subtracts it again. The limit 0x9ffd lets a
        // three-byte read end at 0x9fff, inside the window.
        window(f.rom_8000 ? cart_roml_banks : (f.ram_8000 ? ram() : mem_ram + 0x8000), 0x8000, 0x9ffd);
    } else if (addr >= 0xe000 && addr <= 0xffff) {
        uint8_t *buffer = ram_at_e000_reads() ? ram() + 0x2000
                          : (mem_config & 2) ? c64memrom_kernal64_trap_rom : mem_ram + 0xe000;
        window(buffer, 0xe000, 0xfffd);
    } else {
        *base = nullptr;
        *start = 0;
        *limit = 0;
    }
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTLTK" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr unsigned int kPiaBytes = 10;

// The module's fields, read whole and checked before anything changes.
struct Stored {
    Flags flags;
    uint32_t io = 1;
    uint32_t port_number = 0;
    uint64_t reset = kIdle;
    std::vector<uint8_t> rom = std::vector<uint8_t>(kRomSize);
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
    mc6821_state_t pia = {};
};

int read_stored(snapshot_module_t *m, Stored &st)
{
    // The list below must keep the order in which ltkernal_snapshot_write_module writes these
    // bytes, as the module carries no field names.
    Flags &fl = st.flags;
    for (uint8_t *b : {&fl.rom_8000, &fl.ram_8000, &fl.ram_e000, &fl.write_enabled, &fl.freeze,
                       &fl.io_mapped, &fl.pb_input}) {
        if (snapshot_module_read_byte(m, b) < 0) {
            return -1;
        }
    }
    if (snapshot_module_read_dword(m, &st.io) < 0 || snapshot_module_read_dword(m, &st.port_number) < 0
        || snapshot_module_read_qword(m, &st.reset) < 0
        || snapshot_module_read_byte_array(m, st.rom.data(), kRomSize) < 0
        || snapshot_module_read_byte_array(m, st.ram.data(), kRamSize) < 0
        || mc6821_snapshot_read_data(&st.pia, m) < 0) {
        return -1;
    }
    // The values are assigned directly on restore, past the setters, so their ranges are checked
    // here: 0 or 1 for flags and page, 0 to 15 for the port number. For pb_input any byte is
    // valid.
    bool flags_ok = fl.rom_8000 <= 1 && fl.ram_8000 <= 1 && fl.ram_e000 <= 1 && fl.write_enabled <= 1
                    && fl.freeze <= 1 && fl.io_mapped <= 1;
    return (flags_ok && st.io <= 1 && st.port_number <= 15) ? 0 : -1;
}

// Takes the restored registers and lines; the operations stay this module's.
void restore_pia(const mc6821_state_t &from)
{
    pia.ctrl_a = from.ctrl_a;
    pia.ctrl_b = from.ctrl_b;
    pia.data_a = from.data_a;
    pia.data_b = from.data_b;
    pia.ddr_a = from.ddr_a;
    pia.ddr_b = from.ddr_b;
    pia.ca2_state = from.ca2_state;
    pia.ca2_read_strobe = from.ca2_read_strobe;
    pia.cb2_state = from.cb2_state;
    pia.cb2_write_strobe = from.cb2_write_strobe;
    install_pia();
    // The edge detectors start from the restored levels. Otherwise a CA2 that was saved high could
    // count as a rise at the next callback and acknowledge a byte too many.
    ca2_last = pia.ca2_state ? 1 : 0;
    pb_last = pia.data_b;
}

}  // namespace

int ltkernal_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // The clock comes from the alarm's own table entry; a negative index means that it is not
    // pending, and kIdle is written instead.
    uint64_t clk = reset_alarm != nullptr && reset_alarm->table_index >= 0
                       ? reset_alarm->context->pending[reset_alarm->table_index].clk
                       : kIdle;
    bool bad = false;
    for (uint8_t b : {f.rom_8000, f.ram_8000, f.ram_e000, f.write_enabled, f.freeze, f.io_mapped,
                      f.pb_input}) {
        bad = bad || snapshot_module_write_byte(m, b) < 0;
    }
    bad = bad || snapshot_module_write_dword(m, (uint32_t)ltk_io) < 0
          || snapshot_module_write_dword(m, (uint32_t)ltk_port) < 0
          || snapshot_module_write_qword(m, clk) < 0
          || snapshot_module_write_byte_array(m, cart_roml_banks, kRomSize) < 0
          || snapshot_module_write_byte_array(m, ram(), kRamSize) < 0
          || mc6821_snapshot_write_data(&pia, m) < 0;
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    // The bus state follows separately once this module is closed, and the read function takes the
    // two in the same order.
    return scsi_snapshot_write(&scsi, s);
}

int ltkernal_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    Stored st;
    int bad = read_stored(m, st);
    snapshot_module_close(m);
    // The bus state is read beside the bus, so that a refused module
    // changes nothing.
    static scsi_context_t bus;
    bus = scsi_context_t{};
    scsi_reset(&bus);
    bus.module_name = kScsiName;
    if (bad < 0 || scsi_snapshot_read(&bus, s) < 0) {
        return -1;
    }
    // Everything has been read and checked by now, so the running cartridge may be taken down. The
    // page and port number are set before attach_finish, which registers the device at the
    // restored address.
    ltkernal_detach();
    f = st.flags;
    ltk_io = (int)st.io;
    ltk_port = (int)st.port_number;
    memcpy(cart_roml_banks, st.rom.data(), kRomSize);
    memcpy(ram(), st.ram.data(), kRamSize);
    restore_pia(st.pia);
    if (attach_finish() < 0) {
        return -1;
    }
    // The bus state follows the reset of the attach, so that a snapshot
    // taken in the middle of a command goes on with it.
    scsi = bus;
    scsi.capacity_limit = kBlocks;
    // Opened after the bus copy, since that replaces the whole context and with it any record of
    // attached images.
    open_images();
    // Has to follow attach_finish, where create_alarm makes the alarm and sets reset_clk to idle.
    // The saved clock is absolute, so it is used without adding the delay again.
    if (st.reset != kIdle) {
        arm_reset(st.reset);
    }
    cart_apply_main_config();
    return 0;
}
