// RamCart: the selected 256-byte page of the RAM shows at $DF00-$DFFF; the
// page is bank * 256 plus 64 KiB when control bit 0 is set (128 KiB model).
// While enabled it asserts slot 1's EXROM line, so $8000-$9FFF comes from
// RamCart: the machine's RAM, or, with the read-only switch on the 128 KiB
// model, the selected page at $8000-$80FF.
#include "cart/ramexp/ramcart.h"

#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = CARTRIDGE_RAMCART;

std::vector<uint8_t> ram;  // empty while RamCart is off
int size_kib = 128;
uint8_t bank;
uint8_t control;
int read_only;
int enabled;
char *filename_setting;
int image_write;
log_t ramcart_log = LOG_DEFAULT;
// The attach takes an image with a load address in front, and so does the
// file name setting.
RamImage image = {.label = "RAMCART", .log = &ramcart_log, .load_address_allowed = true};
io_source_list_t *register_item;
io_source_list_t *window_item;

// The control bit adds 64 KiB, so bank 0x12 with control 1 gives 0x1200 + 0x10000 = 0x11200. The
// largest result is 0x1ff00, the last page of 128 KiB. On the 64 KiB model control has to stay 0,
// or the offset would run past the end of ram.
size_t page_offset(void)
{
    return (size_t)bank * 256 + (size_t)(control & 1) * 0x10000;
}

// The 64 KiB model has no mirror, whatever the switch says. The memory hooks at $8000 and the
// register store share this one test, so they agree on who answers there.
bool mirrored(void)
{
    return read_only && size_kib == 128;
}

void ramcart_io1_store(uint16_t addr, uint8_t value)
{
    if (addr & 1) {
        // The 64 KiB model drops this write, which keeps control at 0 as page_offset() needs. On
        // the 128 KiB model the unused bits are cut off, so writing 0xff stores 0x81.
        if (size_kib == 128) {
            control = value & 0x81;
        }
    } else {
        bank = value;
    }
    // Either register can move the page, so a fetch pointer obtained from ramcart_mmu_translate()
    // may now point at the old one.
    if (mirrored()) {
        // The CPU may run from the mirrored page.
        maincpu_resync_fetch_window();
    }
}

uint8_t ramcart_io1_read(uint16_t addr)
{
    if (!(addr & 1)) {
        return bank;
    }
    if (size_kib == 128) {
        // Bits 1 to 6 are not stored and take whatever the VIC-II has on the bus. With control
        // 0x01 and 0xff on the bus the CPU reads 0x7f.
        return (uint8_t)((control & 0x81) | (vicii_read_phi1() & 0x7e));
    }
    return control;
}

// Returns the stored registers without the bus bits, so a peek does not call into the VIC-II.
uint8_t ramcart_io1_peek(uint16_t addr)
{
    return (addr & 1) ? control : bank;
}

// There is no check for an empty ram: the window is registered by plug_in(), which runs once the
// RAM exists, and pull_out() takes it away again.
void ramcart_window_store(uint16_t addr, uint8_t value)
{
    ram[page_offset() + (addr & 0xff)] = value;
}

uint8_t ramcart_window_read(uint16_t addr)
{
    return ram[page_offset() + (addr & 0xff)];
}

int ramcart_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    if (size_kib == 128) {
        const char *status = !read_only        ? "read/write"
                             : (control & 0x80) ? "read-only and mirrored at $8000-$80FF"
                                                : "read-only";
        // The bank is shown as one page number from 0 to 511: control bit 0 set and bank 5 print
        // as 261.
        monitor_out("RAM size: %s, bank: %d, status: %s\n", "128KiB", (control & 1) * 256 + bank,
                    status);
    } else {
        monitor_out("RAM size: %s, bank: %d, status: %s\n", "64KiB", bank,
                    read_only ? "read-only" : "read/write");
    }
    return 0;
}

io_source_t register_device = {"RamCart", IO_DETACH_RESOURCE, "RAMCART", 0xde00, 0xdeff, 0x01, 1,
                               ramcart_io1_store, ramcart_io1_read, ramcart_io1_peek, ramcart_dump,
                               kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
// The window's read has no side effects, so the same function serves as its peek.
io_source_t window_device = {"RamCart", IO_DETACH_RESOURCE, "RAMCART", 0xdf00, 0xdfff, 0xff, 1,
                             ramcart_window_store, ramcart_window_read, ramcart_window_read,
                             ramcart_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"RamCart", 1, 0, &register_device, &window_device, kId};

bool size_valid(int kib)
{
    return kib == 64 || kib == 128;
}

// Allocates by size_kib, so the size has to be set before the unit is switched on. The pattern
// goes in before the image is opened, because it is what remains without a file and what a newly
// created file receives.
int activate(void)
{
    ram.assign((size_t)size_kib * 1024, 0);
    ramimage_pattern(ram.data(), ram.size());
    log_message(ramcart_log, "%dKiB unit installed.", size_kib);
    int rc = image.activate(filename_setting, ram);
    // The vector overload of RamImage::activate() has already emptied ram here, so nothing is left
    // to undo.
    if (rc < 0) {
        return -1;
    }
    // 1 means that an image was loaded or that no file name is set; 0 means that the file could
    // not be loaded or was just created.
    if (rc == 1) {
        bank = control = 0;
    }
    return 0;
}

// Writes the image back if that is allowed, then frees the RAM; it must run while ram still holds
// the contents.
void deactivate(void)
{
    image.release(filename_setting, image_write, ram);
}

void apply_exrom(uint8_t value)
{
    cart_set_slot1_exrom(value);
    cart_apply_slot1_config();
}

// Registers the I/O and the port record around RAM that is already there.
int plug_in(void)
{
    // The step that can fail comes first, so a failure leaves no I/O registered and enabled
    // unchanged. The caller then has to free the RAM.
    if (export_add(&entry) < 0) {
        return -1;
    }
    register_item = io_source_register(&register_device);
    window_item = io_source_register(&window_device);
    // Set here as well as in the switch, because the snapshot reader calls this function directly.
    enabled = 1;
    apply_exrom(1);
    return 0;
}

void pull_out(void)
{
    // Clearing each pointer after use makes a repeated call harmless to the I/O list.
    for (io_source_list_t **item : {&register_item, &window_item}) {
        if (*item != nullptr) {
            io_source_unregister(*item);
        }
        *item = nullptr;
    }
    export_remove(&entry);
    enabled = 0;
    apply_exrom(0);
}

// Switching on runs activate and then plug_in; switching off runs deactivate and then pull_out.
// All of them share the enabled flag with the "RAMCART" setting.
RamImageSwitch power = {&enabled, activate, deactivate, plug_in, pull_out};

int set_enabled(int value, void *param)
{
    (void)param;
    // Compared as truth values, so setting 2 while the unit is on counts as no change and does not
    // ask for a reset.
    if ((value != 0) == (enabled != 0)) {
        return 0;
    }
    cart_trigger_reset_on_change();
    return power.set(value);
}

int set_size(int value, void *param)
{
    (void)param;
    // The registers are cleared together with the size change. A control value of 1 left from the
    // 128 KiB model would give an offset of at least 0x10000, already past the end of a 64 KiB
    // RAM.
    return image.set_size(&size_kib, value, size_valid(value), [](auto change) {
        power.reopen([change] {
            change();
            // The page starts over inside the new size (the 64 KiB model has
            // no control register), as after a reset.
            bank = control = 0;
        });
    });
}

int set_filename(const char *name, void *param)
{
    (void)param;
    return ramimage_set_name(&filename_setting, name, [](auto change) { power.reopen(change); });
}

int set_read_only(int value, void *param)
{
    (void)param;
    // Stored as 0 or 1, the two values the snapshot reader accepts.
    read_only = value ? 1 : 0;
    // The switch decides whether $8000-$80FF shows the RAM page or the machine's RAM, so code
    // running there needs a new fetch pointer.
    if (enabled) {
        maincpu_resync_fetch_window();
    }
    return 0;
}

// The image write setting passes its own variable as the parameter, since its shared handler
// stores through that pointer; the other handlers here work on the variables above.
const resource_int_t resources_int[] = {
    {"RAMCART", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"RAMCART_RO", 0, RES_SHARING_LOCAL, 0, &read_only, set_read_only, nullptr},
    {"RAMCARTsize", 128, RES_SHARING_LOCAL, 0, &size_kib, set_size, nullptr},
    {"RAMCARTImageWrite", 0, RES_SHARING_LOCAL, 0, &image_write, ramimage_set_image_write,
     &image_write},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"RAMCARTfilename", "", RES_SHARING_LOCAL, nullptr, &filename_setting, set_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-ramcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "RAMCART",
     (resource_value_t)1, nullptr, "Enable the RamCart expansion", nullptr},
    {"+ramcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "RAMCART",
     (resource_value_t)0, nullptr, "Disable the RamCart expansion", nullptr},
    {"-ramcartsize", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "RAMCARTsize",
     nullptr, "<size in KiB>", "Size of the RAMCART expansion. (64/128)", nullptr},
    {"-ramcartimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "RAMCARTfilename", nullptr, "<Name>", "Specify name of RAMCART image", nullptr},
    {"-ramcartimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RAMCARTImageWrite", (resource_value_t)1, nullptr, "Allow writing to RAMCart image", nullptr},
    {"+ramcartimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RAMCARTImageWrite", (resource_value_t)0, nullptr, "Do not write to RAMCart image", nullptr},
    {"-ramcartro", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "RAMCART_RO",
     (resource_value_t)1, nullptr, "Set the RAMCart switch to read-only", nullptr},
    {"-ramcartrw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "RAMCART_RO",
     (resource_value_t)0, nullptr, "Set the RAMCart switch to read/write", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int ramcart_resources_init(void)
{
    return ramimage_resources_register(resources_string, resources_int);
}

int ramcart_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void ramcart_resources_shutdown(void)
{
    ramimage_name_free(&filename_setting);
}

void ramcart_init(void)
{
    // Opened once. The image record holds the address of ramcart_log, so it uses the new log
    // without being told.
    if (ramcart_log == LOG_DEFAULT) {
        ramcart_log = log_open("RAMCART");
    }
}

int ramcart_cart_enabled(void)
{
    return enabled;
}

int ramcart_enable(void)
{
    return resources_set_int("RAMCART", 1) < 0 ? -1 : 0;
}

int ramcart_disable(void)
{
    return resources_set_int("RAMCART", 0);
}

// Normally the setting has already switched the unit off and the second call returns at once. It
// releases the RAM and the I/O if the setting did not get through.
void ramcart_detach(void)
{
    resources_set_int("RAMCART", 0);
    power.off();
}

int ramcart_bin_attach(const char *filename, uint8_t *rawcart)
{
    // Accepts 128 KiB or 64 KiB, and dividing by 1024 turns 0x20000 into the setting value 128.
    // Size and file name are set before the unit is enabled, because activate() allocates and
    // loads from them.
    long size = cart_load_raw_sizes(filename, rawcart, {0x20000, 0x10000});
    if (size < 0 || resources_set_int("RAMCARTsize", (int)(size / 1024)) < 0
        || resources_set_string("RAMCARTfilename", filename) < 0) {
        return -1;
    }
    return resources_set_int("RAMCART", 1);
}

// Copies as many bytes as the RAM holds, so rawcart must be at least that long; with the unit off
// nothing is copied.
void ramcart_config_setup(const uint8_t *rawcart)
{
    ramimage_fill(ram, rawcart, ram.size());
}

const char *ramcart_get_file_name(void)
{
    return ramimage_name(filename_setting);
}

// Fails with -1 while the unit is off, because ram is empty then, and also for a null or empty
// name.
int ramcart_bin_save(const char *filename)
{
    return image.save(filename, ram, true);
}

int ramcart_flush_image(void)
{
    return ramcart_bin_save(filename_setting);
}

void ramcart_config_init(void)
{
    if (enabled) {
        apply_exrom(1);
    }
}

// Selects page 0 again; the RAM contents survive a reset.
void ramcart_reset(void)
{
    bank = control = 0;
}

/* ------------------------------------------------------------------------ */
/* Slot 1 memory */

uint8_t ramcart_roml_read(uint16_t addr)
{
    // Without a lower bound, this relies on being called for $8000 and up. ramcart_peek_mem() gets
    // arbitrary addresses and checks both ends.
    if (mirrored() && addr <= 0x80ff) {
        return ram[page_offset() + (addr & 0xff)];
    }
    return mem_ram_read(addr);
}

// Stores reach the machine's RAM even while the page is mirrored, so a write to $8000 does not
// change what is read there then.
void ramcart_roml_store(uint16_t addr, uint8_t value)
{
    mem_ram_store(addr, value);
}

int ramcart_peek_mem(uint16_t addr, uint8_t *value)
{
    if (mirrored() && addr >= 0x8000 && addr <= 0x80ff) {
        *value = ram[page_offset() + (addr & 0xff)];
        return 1;
    }
    return 0;
}

void ramcart_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // The base is moved back by 0x8000 so that the CPU address can index it directly: address
    // 0x8012 lands on byte 0x12 of the selected page. Elsewhere a null base is returned.
    if (mirrored() && addr >= 0x8000 && addr <= 0x80ff) {
        // indexed by the full address: computed as an integer
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(ram.data() + page_offset())
                                            - 0x8000);
        *start = 0x8000;
        *limit = 0x80fd;
        return;
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTRAMCART" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTRAMCART";

}  // namespace

int ramcart_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // The order must match the reader's. The first failed write skips the rest, but the module is
    // still closed below.
    int bad = snapshot_module_write_byte(m, (uint8_t)enabled) < 0
              || snapshot_module_write_byte(m, (uint8_t)read_only) < 0
              || snapshot_module_write_dword(m, (uint32_t)ram.size()) < 0
              || snapshot_module_write_byte(m, (uint8_t)size_kib) < 0
              || snapshot_module_write_byte(m, bank) < 0
              || snapshot_module_write_byte(m, control) < 0
              || snapshot_module_write_byte_array(m, ram.data(), (unsigned int)ram.size()) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int ramcart_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    // Everything is read into locals first, so a damaged module leaves the running unit as it was.
    uint8_t on = 0, ro = 0, kib = 0, b = 0, c = 0;
    uint32_t bytes = 0;
    int bad = snapshot_module_read_byte(m, &on) < 0 || snapshot_module_read_byte(m, &ro) < 0
              || snapshot_module_read_dword(m, &bytes) < 0 || snapshot_module_read_byte(m, &kib) < 0
              || snapshot_module_read_byte(m, &b) < 0 || snapshot_module_read_byte(m, &c) < 0;
    // The sizes must agree, and the control register keeps bits 0 and 7
    // only, on the 128 KiB model only.
    bad = bad || !size_valid(kib) || bytes != (uint32_t)kib * 1024 || ro > 1
          || (c & ~0x81) != 0 || (kib == 64 && c != 0);
    std::vector<uint8_t> contents;
    // The size has been checked by now, so the file cannot request a buffer other than 64 or 128
    // KiB.
    if (!bad) {
        contents.resize(bytes);
        bad = snapshot_module_read_byte_array(m, contents.data(), bytes) < 0;
    }
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    // Must come before the variables change: it may still write the old RAM to its image, under
    // the old image write setting.
    power.off();
    resources_set_int("RAMCARTImageWrite", 0);
    size_kib = kib;
    read_only = ro;
    ram = std::move(contents);
    // The restored RAM did not come from the named file, so it must not be written back there.
    image.owned = false;
    bank = b;
    control = c;
    // Bypasses power.on(), whose activate step would replace the restored RAM with the pattern or
    // the image file.
    if (plug_in() < 0) {
        // enabled is still 0 here, and an empty ram is what the rest of the code expects while the
        // unit is off.
        std::vector<uint8_t>().swap(ram);
        return -1;
    }
    return 0;
}
