// ISEPIC. The switch arms the cartridge and presses the freeze button; armed,
// the NMI vector ($FFFA/$FFFB) comes from bytes $FA/$FB of the current RAM
// page and $8000-$9FFF repeat that page. A reset ends the mapping until the
// switch goes off and on again. The RAM is loaded when a file name is set
// while the cartridge is enabled and written back when the name changes.
#include "cart/freezer/isepic.h"

#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/gamecart_common.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

// Emulates a 2 KiB RAM cartridge whose current 256-byte page shows through I/O-2 and, while armed,
// in parts of the memory map. Settings drive it: the enable setter allocates or frees the RAM and
// plugs the I/O sources, the switch setter freezes and arms, and the file name setter swaps
// images. An empty ram vector marks a cartridge without memory, and accesses test for that before
// page_byte indexes it. The slot 1 hooks at the end ask mapped() and pass what the cartridge does
// not answer to the computer's own memory.
constexpr int kId = -103;
constexpr size_t kRamSize = 0x800;
constexpr int kArmed = 2;
constexpr int kSwitchOff = 1;

std::vector<uint8_t> ram;  // empty while the cartridge is disabled
int enabled;
int switch_on;
// Ranges from 0 to 7; page_byte relies on that to stay inside the 2 KiB.
unsigned int page;
// Three states: kSwitchOff, kArmed, and 0 after a reset has ended the mapping while the switch is
// still on.
int arm_state = kSwitchOff;
// Where the RAM goes back to: 1 raw, 2 .crt, 0 nowhere (after a snapshot
// load, or an existing file that did not read: that file is never replaced).
int file_type;
char *filename_setting;
int image_write;
io_source_list_t *io1_item;
io_source_list_t *io2_item;

bool has_file(void)
{
    return filename_setting != nullptr && *filename_setting != '\0';
}

// Needs a non-empty ram, which callers check first. The highest index is 7 * 256 + 255 = 2047. The
// reference is good only until ram is replaced or freed.
uint8_t &page_byte(unsigned int low)
{
    return ram[page * 256 + (low & 0xff)];
}

bool vector_address(uint16_t addr)
{
    return addr == 0xfffa || addr == 0xfffb;
}

void select_page(uint16_t addr)
{
    if (switch_on) {
        page = ((addr & 1) << 2) | (addr & 2) | ((addr >> 2) & 1);
    }
}

void isepic_io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    select_page(addr);
}

// Declared ahead because the device table below needs its address, while its body writes to that
// table.
uint8_t isepic_io1_read(uint16_t addr);

uint8_t isepic_io1_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

void isepic_io2_store(uint16_t addr, uint8_t value)
{
    if (switch_on && !ram.empty()) {
        page_byte(addr) = value;
    }
}

uint8_t isepic_io2_read(uint16_t addr);

uint8_t isepic_io2_peek(uint16_t addr)
{
    return switch_on && !ram.empty() ? page_byte(addr) : 0;
}

int isepic_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("Page: %u, Switch: %d\n", page, switch_on);
    return 0;
}

io_source_t io1_device = {"ISEPIC", IO_DETACH_RESOURCE, "IsepicCartridgeEnabled", 0xde00, 0xdeff, 0x07,
                          0, isepic_io1_store, isepic_io1_read, isepic_io1_peek, isepic_dump,
                          kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {"ISEPIC", IO_DETACH_RESOURCE, "IsepicCartridgeEnabled", 0xdf00, 0xdfff, 0xff,
                          0, isepic_io2_store, isepic_io2_read, isepic_io2_peek, isepic_dump,
                          kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"ISEPIC", 1, 1, &io1_device, &io2_device, kId};

uint8_t isepic_io1_read(uint16_t addr)
{
    // The read selects a page just as a store does, but supplies no data, so the source is marked
    // as not answering.
    io1_device.io_source_valid = 0;
    select_page(addr);
    return 0;
}

uint8_t isepic_io2_read(uint16_t addr)
{
    // Set anew on each read, since the switch or the RAM may have changed since the last one.
    io2_device.io_source_valid = switch_on && !ram.empty() ? 1 : 0;
    return io2_device.io_source_valid ? page_byte(addr) : 0;
}

void fresh_ram(void)
{
    // Existing contents are kept; only a missing RAM is allocated and zeroed.
    if (ram.empty()) {
        ram.assign(kRamSize, 0);
    }
}

const RamCrtImage kImage = {kId, 1, 1, "ISEPIC"};

int write_image(const char *name, int type)
{
    return ramimage_write_crt_or_raw(name, type, kImage, ram);
}

void load_image(void)
{
    fresh_ram();
    // The pattern goes in before the file is tried, and is what remains when no file name is set.
    ramimage_pattern(ram.data(), ram.size());
    if (!has_file()) {
        return;
    }
    ramimage_crt_load(filename_setting, kImage, "ISEPIC", ram, &file_type);
}

void write_back(void)
{
    ramimage_crt_write_back(filename_setting, image_write, kImage, "ISEPIC Cartridge", ram, file_type);
}

void unregister(void)
{
    if (io1_item != nullptr) {
        io_source_unregister(io1_item);
        io1_item = nullptr;
    }
    if (io2_item != nullptr) {
        io_source_unregister(io2_item);
        io2_item = nullptr;
    }
}

int plug_in(void)
{
    io1_item = io_source_register(&io1_device);
    io2_item = io_source_register(&io2_device);
    // The sources are already registered at this point, so a refused export entry has to take them
    // out again. enabled becomes 1 only when both steps have worked.
    if (export_add(&entry) < 0) {
        unregister();
        return -1;
    }
    enabled = 1;
    return 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    value = value ? 1 : 0;
    // Without this early exit, setting the same value again would trigger the reset below and
    // register the sources twice.
    if (value == enabled) {
        return 0;
    }
    cart_trigger_reset_on_change();
    if (value) {
        fresh_ram();
        if (plug_in() < 0) {
            // Swapping with a temporary frees the storage and leaves ram empty, which the other
            // functions read as no cartridge memory.
            std::vector<uint8_t>().swap(ram);
            return -1;
        }
        // set_switch leaves slot 1 alone while the cartridge is disabled, so a switch that is
        // already on gets its mapping here.
        if (switch_on) {
            cart_set_slot1_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
        }
        return 0;
    }
    std::vector<uint8_t>().swap(ram);
    util_string_set(&filename_setting, "");
    unregister();
    export_remove(&entry);
    enabled = 0;
    if (switch_on) {
        cart_set_slot1_config(CMODE_RAM, CMODE_RAM, CMODE_RELEASE_FREEZE);
    }
    return 0;
}

int set_switch(int value, void *param)
{
    (void)param;
    value = value ? 1 : 0;
    // Setting an already turned on switch again neither freezes nor re-arms; after a reset it has
    // to go to 0 and back to 1.
    if (value == switch_on) {
        return 0;
    }
    switch_on = value;
    if (value) {
        if (enabled) {
            cartridge_trigger_freeze();
            arm_state = kArmed;
            cart_set_slot1_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
        } else {
            // With the cartridge disabled only the state is recorded: no freeze, no change to slot
            // 1.
            arm_state = kArmed;
        }
    } else {
        arm_state = kSwitchOff;
        if (enabled) {
            cart_set_slot1_config(CMODE_RAM, CMODE_RAM, CMODE_RELEASE_FREEZE);
        }
    }
    return 0;
}

// An enabled ISEPIC writes its image back and loads the new one around a
// change of the file name.
template <typename Change>
void reload(Change change)
{
    // The old image must be written before change() runs, because write_back uses the current file
    // name. Dropping the RAM then makes load_image start from a newly allocated one.
    if (enabled && !ram.empty()) {
        write_back();
        std::vector<uint8_t>().swap(ram);
    }
    change();
    // While disabled, the name is only stored and no file is read.
    if (enabled) {
        load_image();
    }
}

int set_filename(const char *name, void *param)
{
    (void)param;
    return ramimage_set_name(&filename_setting, name, [](auto change) { reload(change); }, true);
}

const resource_int_t resources_int[] = {
    {"IsepicCartridgeEnabled", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"IsepicSwitch", 0, RES_SHARING_FIXED, 1, &switch_on, set_switch, nullptr},
    {"IsepicImageWrite", 0, RES_SHARING_FIXED, 0, &image_write, ramimage_set_image_write,
     &image_write},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"Isepicfilename", "", RES_SHARING_LOCAL, nullptr, &filename_setting, set_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-isepic", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IsepicCartridgeEnabled",
     (resource_value_t)1, nullptr, "Enable the ISEPIC cartridge", nullptr},
    {"+isepic", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IsepicCartridgeEnabled",
     (resource_value_t)0, nullptr, "Disable the ISEPIC cartridge", nullptr},
    {"-isepicimagename", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Isepicfilename",
     nullptr, "<Name>", "Set ISEPIC image name", nullptr},
    {"-isepicimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IsepicImageWrite",
     (resource_value_t)1, nullptr, "Allow writing to ISEPIC image", nullptr},
    {"+isepicimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IsepicImageWrite",
     (resource_value_t)0, nullptr, "Do not write to ISEPIC image", nullptr},
    {"-isepicswitch", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IsepicSwitch",
     (resource_value_t)1, nullptr, "Enable the ISEPIC switch", nullptr},
    {"+isepicswitch", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IsepicSwitch",
     (resource_value_t)0, nullptr, "Disable the ISEPIC switch", nullptr},
    CMDLINE_LIST_END};

bool mapped(void)
{
    // Stricter than switch_on alone: after a reset the switch is still on but arm_state is 0, so
    // the memory hooks fall through. The test for empty RAM protects page_byte.
    return switch_on && arm_state == kArmed && !ram.empty();
}

}  // namespace

int isepic_resources_init(void)
{
    return ramimage_resources_register(resources_string, resources_int);
}

int isepic_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void isepic_resources_shutdown(void)
{
    ramimage_name_free(&filename_setting);
}

int isepic_cart_enabled(void)
{
    return enabled;
}

// Stays true after a reset, so the slot 1 hooks may still be called then; mapped() decides whether
// they answer.
bool isepic_active(void)
{
    return enabled && switch_on;
}

int isepic_enable(void)
{
    return resources_set_int("IsepicCartridgeEnabled", 1) < 0 ? -1 : 0;
}

int isepic_disable(void)
{
    return resources_set_int("IsepicCartridgeEnabled", 0) < 0 ? -1 : 0;
}

void isepic_detach(void)
{
    resources_set_int("IsepicCartridgeEnabled", 0);
}

namespace {

int enable_with(const char *filename, const uint8_t *rawcart)
{
    if (resources_set_string("Isepicfilename", filename) < 0) {
        return -1;
    }
    // The flag is checked besides the return value, so the copy below happens only with the
    // cartridge really plugged in.
    if (resources_set_int("IsepicCartridgeEnabled", 1) < 0 || !enabled) {
        return -1;
    }
    fresh_ram();
    // The bytes already read replace whatever the name change or the enabling put in the RAM.
    // rawcart must hold 2 KiB.
    memcpy(ram.data(), rawcart, kRamSize);
    return 0;
}

}  // namespace

int isepic_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (util_file_load(filename, rawcart, kRamSize, UTIL_FILE_LOAD_RAW) < 0) {
        return -1;
    }
    file_type = 1;
    return enable_with(filename, rawcart);
}

int isepic_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    if (cart_crt_read_one_chip(fd, rawcart, kRamSize, false) < 0) {
        return -1;
    }
    file_type = 2;
    if (resources_set_string("Isepicfilename", filename) < 0) {
        return -1;
    }
    // Switched off before enabling, since set_enabled would map slot 1 at once with the switch on.
    resources_set_int("IsepicSwitch", 0);
    return enable_with(filename, rawcart);
}

void isepic_config_setup(const uint8_t *rawcart)
{
    ramimage_fill(ram, rawcart, kRamSize);
}

const char *isepic_get_file_name(void)
{
    return ramimage_name(filename_setting);
}

int isepic_flush_image(void)
{
    return write_image(filename_setting, file_type);
}

int isepic_bin_save(const char *filename)
{
    // Type 1 writes raw bytes whatever file_type says; isepic_crt_save does the same with type 2
    // for a .crt file.
    return write_image(filename, 1);
}

int isepic_crt_save(const char *filename)
{
    return write_image(filename, 2);
}

void isepic_reset(void)
{
    if (arm_state == kArmed) {
        cart_set_slot1_config(CMODE_RAM, CMODE_RAM, CMODE_RELEASE_FREEZE);
        // Neither armed nor off: mapped() turns false, while switch_on keeps the page reachable
        // through I/O-2.
        arm_state = 0;
    }
}

void isepic_powerup(void)
{
    // Only a RAM without an image file is refilled with the pattern; contents tied to a file
    // survive.
    if (!has_file() && !ram.empty()) {
        ramimage_pattern(ram.data(), ram.size());
    }
}

void isepic_shutdown(void)
{
    std::vector<uint8_t>().swap(ram);
}

/* ------------------------------------------------------------------------ */
/* Slot 1 memory */

uint8_t isepic_romh_read(uint16_t addr)
{
    if (vector_address(addr) && mapped()) {
        // The mask leaves $FA and $FB as they are: with page 3, $FFFA reads RAM byte $3FA.
        return page_byte(addr & 0xfb);
    }
    return mem_read_without_cart(addr);
}

void isepic_romh_store(uint16_t addr, uint8_t value)
{
    if (vector_address(addr) && mapped()) {
        page_byte(addr & 0xfb) = value;
    }
    // Reached in both cases, so a store to the vector goes to the cartridge page and to the
    // computer's memory as well.
    mem_store_without_cart(addr, value);
}

uint8_t isepic_page_read(uint16_t addr)
{
    // The page appears 32 times in these 8 KiB: $8012 and $9F12 give the same byte. Addresses
    // outside the range reach the computer's memory.
    if (addr >= 0x8000 && addr <= 0x9fff && mapped()) {
        return page_byte(addr);
    }
    return mem_read_without_cart(addr);
}

void isepic_page_store(uint16_t addr, uint8_t value)
{
    if (addr >= 0x8000 && addr <= 0x9fff && mapped()) {
        page_byte(addr) = value;
    } else {
        // Unlike the vector store above, a store taken by the page does not also reach the
        // computer's memory.
        mem_store_without_cart(addr, value);
    }
}

int isepic_ultimax_fetch(uint16_t addr, uint8_t *value)
{
    // Setting the top three address bits turns a fetch address such as $3FFA into $FFFA, so it can
    // be compared with the CPU's vector addresses.
    uint16_t cpu = (uint16_t)(addr | 0xe000);
    if (vector_address(cpu) && mapped()) {
        *value = page_byte(cpu & 0xfb);
        return 1;
    }
    return -1;
}

int isepic_peek_mem(uint16_t addr, uint8_t *value)
{
    if (!switch_on || ram.empty()) {
        return 0;
    }
    if (addr >= 0x1000 && addr <= 0xcfff) {
        *value = page_byte(addr);
        return 1;
    }
    if (vector_address(addr)) {
        *value = page_byte(addr & 0xfb);
        return 1;
    }
    return -1;
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTISEPIC" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTISEPIC";

}  // namespace

int isepic_snapshot_write_module(snapshot_t *s)
{
    // A disabled cartridge has no RAM to save, so the write fails.
    if (ram.empty()) {
        return -1;
    }
    return cart_write_module(s, kSnapName, kSnapMajor, kSnapMinor, {(uint8_t)enabled, (uint8_t)switch_on, (uint8_t)page},
                             {{ram.data(), (uint32_t)kRamSize}});
}

int isepic_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t f[3] = {};
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRamSize)};
    // A page above 7 would make page_byte index past the RAM. f[0] is only checked for range;
    // plug_in sets enabled.
    int bad = cart_read_module_fields(m, f, 3, bufs) < 0 || f[0] > 1 || f[1] > 1 || f[2] > 7;
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    std::vector<uint8_t> contents = std::move(bufs[0]);
    // A running cartridge is unplugged only after the module has been read and checked, and before
    // plug_in registers the same sources and export entry again.
    if (enabled) {
        unregister();
        export_remove(&entry);
        enabled = 0;
    }
    if (ramimage_restore(ram, contents, &file_type, &image_write, plug_in) < 0) {
        return -1;
    }
    switch_on = f[1];
    page = f[2];
    return 0;
}
