// GEO-RAM: the machine sees one 256-byte page of the RAM at $DE00-$DEFF;
// writes to the even and odd addresses of $DF80-$DFFF pick the page (0-63)
// and the 16 KiB bank. It takes no cycles and raises no interrupts.
#include "cart/ramexp/georam.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

// Gives the machine a movable 256-byte view into a larger RAM. Two registers choose the position,
// and cell() combines them with the low address byte for both loads and stores. `image` handles
// the backing file and `power` the switching on and off, with activate() and deactivate() as the
// hooks between them. Window and bank must stay inside the RAM because cell() does no checking;
// the register store, the size change and the snapshot reader each see to that.
constexpr int kId = -102;

std::vector<uint8_t> ram;  // empty while GEO-RAM is off
int size_kib = 512;
uint8_t window;
uint8_t bank;
uint8_t io_swap;
int enabled;
char *filename_setting;
int image_write;
log_t georam_log = LOG_DEFAULT;
log_t default_log = LOG_DEFAULT;
// Takes the addresses of the logs, not their values, because georam_init() opens georam_log later.
RamImage image = {"GEORAM", &georam_log, false, &default_log};

inline uint8_t &cell(uint16_t addr)
{
    // Bank 3 and window 5 with $DE10 give 3 * 16384 + 5 * 256 + 16 = 50448. The RAM must not be
    // empty.
    return ram[(size_t)bank * 16384 + (size_t)window * 256 + (addr & 0xff)];
}

uint8_t georam_window_read(uint16_t addr)
{
    return cell(addr);
}

void georam_window_store(uint16_t addr, uint8_t value)
{
    cell(addr) = value;
}

unsigned int banks(void)
{
    return (unsigned int)size_kib / 16;
}

void georam_register_store(uint16_t addr, uint8_t value)
{
    if (addr & 1) {
        // Wraps instead of refusing: with 512 KiB there are 32 banks, so 35 selects bank 3. With
        // 4096 KiB there are 256, and every byte value selects its own bank.
        bank = (uint8_t)(value % banks());
    } else {
        // 64 windows of 256 bytes make up one 16 KiB bank, so six bits are enough.
        window = value & 0x3f;
    }
}

// For the monitor: the register device has no read handler. It returns the reduced values, not the
// bytes originally stored.
uint8_t georam_register_peek(uint16_t addr)
{
    return (addr & 1) ? bank : window;
}

int georam_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("Size: %d KiB, Bank: %d, Window: %d\n", size_kib, bank, window);
    return 0;
}

io_source_t window_device = {"GEO-RAM", IO_DETACH_RESOURCE, "GEORAM", 0xde00, 0xdeff, 0xff, 1,
                             georam_window_store, georam_window_read, georam_window_read,
                             georam_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t register_device = {"GEO-RAM", IO_DETACH_RESOURCE, "GEORAM", 0xdf80, 0xdfff, 0x01, 0,
                               georam_register_store, nullptr, georam_register_peek,
                               georam_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"GEO-RAM", 0, 0, &window_device, &register_device, kId};
CartPort2 port = {&entry, &window_device, &register_device};

bool size_valid(int kib)
{
    return kib == 512 || kib == 1024 || kib == 2048 || kib == 4096;
}

int activate(void)
{
    // Sized from the setting and patterned first, so the RAM has defined contents before the image
    // code is given it.
    ram.assign((size_t)size_kib * 1024, 0);
    ramimage_pattern(ram.data(), ram.size());
    log_message(georam_log, "%dKiB unit installed.", size_kib);
    int rc = image.activate(filename_setting, ram);
    if (rc < 0) {
        return -1;
    }
    if (rc == 1) {
        window = bank = 0;
    }
    return 0;
}

void deactivate(void)
{
    image.release(filename_setting, image_write, ram);
}

// The enable setting receives this object through its param pointer, so switching by setting,
// restarts and detaching share the same hooks.
RamImageSwitch power = {&enabled, activate, deactivate, [] { return port.add(); },
                        [] { port.remove(); }};

int set_size(int value, void *param)
{
    (void)param;
    return image.set_size(&size_kib, value, size_valid(value), [](auto change) {
        // The new size and the cleared registers are applied together inside the restart. Bank 255
        // of a 4096 KiB unit would otherwise point far outside a 512 KiB one.
        power.restart([change] {
            change();
            window = bank = 0;
        });
    });
}

int set_filename(const char *name, void *param)
{
    (void)param;
    // A new file name also goes through a restart, but unlike a size change it does not clear the
    // window and bank here.
    return ramimage_set_name(&filename_setting, name, [](auto change) { power.restart(change); });
}

const resource_int_t resources_int[] = {
    {"GEORAM", 0, RES_SHARING_FIXED, 0, &enabled, ramimage_set_enabled, &power},
    {"GEORAMsize", 512, RES_SHARING_LOCAL, 0, &size_kib, set_size, nullptr},
    {"GEORAMImageWrite", 0, RES_SHARING_LOCAL, 0, &image_write, ramimage_set_image_write,
     &image_write},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"GEORAMfilename", "", RES_SHARING_LOCAL, nullptr, &filename_setting, set_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-georam", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GEORAM",
     (resource_value_t)1, nullptr, "Enable the GEO-RAM expansion unit", nullptr},
    {"+georam", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GEORAM",
     (resource_value_t)0, nullptr, "Disable the GEO-RAM expansion unit", nullptr},
    {"-georamsize", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "GEORAMsize",
     nullptr, "<size in KiB>", "Size of the GEORAM expansion unit", nullptr},
    {"-georamimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "GEORAMfilename",
     nullptr, "<Name>", "Specify name of GEORAM image", nullptr},
    {"-georamimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "GEORAMImageWrite", (resource_value_t)1, nullptr, "Allow writing to GEORAM image", nullptr},
    {"+georamimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "GEORAMImageWrite", (resource_value_t)0, nullptr, "Do not write to GEORAM image", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int georam_resources_init(void)
{
    return ramimage_resources_register(resources_string, resources_int);
}

int georam_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void georam_resources_shutdown(void)
{
    ramimage_name_free(&filename_setting);
}

void georam_init(void)
{
    if (georam_log == LOG_DEFAULT) {
        georam_log = log_open("GEORAM");
    }
}

int georam_cart_enabled(void)
{
    return enabled;
}

int georam_enable(void)
{
    return resources_set_int("GEORAM", 1) < 0 ? -1 : 0;
}

int georam_disable(void)
{
    return resources_set_int("GEORAM", 0);
}

void georam_detach(void)
{
    resources_set_int("GEORAM", 0);
    // The result of the setting call above is ignored, so the switch is also told directly to go
    // off.
    power.off();
}

int georam_bin_attach(const char *filename, uint8_t *rawcart)
{
    long length = cart_file_size(filename);
    // The length must be a positive whole number of KiB that fits the raw buffer. Testing for zero
    // or less first keeps an error result from becoming a huge unsigned number.
    if (length <= 0 || length % 1024 != 0 || (uint32_t)length > CRT_RAW_BUFFER_SIZE) {
        return -1;
    }
    int kib = (int)(length / 1024);
    // The unit takes its size from the file: 1048576 bytes ask for 1024 KiB. This comes before the
    // file name is set, so that the image meets RAM of its own size.
    if (kib != size_kib && resources_set_int("GEORAMsize", kib) < 0) {
        return -1;
    }
    if (util_file_load(filename, rawcart, (size_t)length, UTIL_FILE_LOAD_RAW) < 0
        || resources_set_string("GEORAMfilename", filename) < 0) {
        return -1;
    }
    return resources_set_int("GEORAM", 1);
}

void georam_config_setup(const uint8_t *rawcart)
{
    ramimage_fill(ram, rawcart, ram.size());
}

const char *georam_get_file_name(void)
{
    return ramimage_name(filename_setting);
}

int georam_bin_save(const char *filename)
{
    return image.save(filename, ram);
}

int georam_flush_image(void)
{
    return georam_bin_save(filename_setting);
}

void georam_reset(void)
{
    // Only the registers go back to 0; the RAM contents survive a reset.
    window = bank = 0;
}

void georam_powerup(void)
{
    // A configured file stands for battery-like contents, so the pattern is applied only when no
    // name is set.
    if ((filename_setting == nullptr || *filename_setting == '\0') && !ram.empty()) {
        ramimage_pattern(ram.data(), ram.size());
    }
}

/* ------------------------------------------------------------------------ */
/* Snapshot "GEORAM" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 1;
constexpr const char *kSnapName = "GEORAM";

}  // namespace

int georam_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    int bad = snapshot_module_write_byte(m, io_swap) < 0
              || snapshot_module_write_dword(m, (uint32_t)size_kib) < 0
              || snapshot_module_write_byte(m, window) < 0 || snapshot_module_write_byte(m, bank) < 0
              || snapshot_module_write_byte_array(m, ram.data(), (unsigned int)ram.size()) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int georam_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m =
        cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t swap = 0;
    uint32_t kib = 0;
    uint8_t w = 0, b = 0;
    // Modules older than 0.1 begin with the size; for them `swap` keeps its 0.
    bool old = snapshot_version_is_smaller(major, minor, kSnapMajor, kSnapMinor);
    int bad = (!old && snapshot_module_read_byte(m, &swap) < 0)
              || snapshot_module_read_dword(m, &kib) < 0;
    // Tested on the unsigned value before the cast: 0x80000000 would turn negative as an int. The
    // limit also bounds the allocation below.
    if (!bad && kib > 4096) {
        log_error(georam_log, "Size %d in snapshot not supported.", (int)kib);
        bad = 1;
    }
    if (!bad && !size_valid((int)kib)) {
        log_message(georam_log, "Unknown GEORAM size %d.", (int)kib);
        bad = 1;
    }
    bad = bad || snapshot_module_read_byte(m, &w) < 0 || snapshot_module_read_byte(m, &b) < 0;
    // The window and the bank must lie inside the RAM.
    bad = bad || w > 0x3f || b >= kib / 16;
    std::vector<uint8_t> contents;
    if (!bad) {
        // `kib` has passed size_valid() by now, so this allocates 4 MiB at most.
        contents.resize((size_t)kib * 1024);
        bad = snapshot_module_read_byte_array(m, contents.data(), (unsigned int)contents.size()) < 0;
    }
    snapshot_module_close(m);
    if (bad) {
        // A module that cannot be used turns the unit off, whatever its state was before.
        resources_set_int("GEORAM", 0);
        return -1;
    }
    // The size is set before enabling, so the unit comes up with RAM of the right length.
    if (resources_set_int("GEORAMsize", (int)kib) < 0 || resources_set_int("GEORAM", 1) < 0) {
        resources_set_int("GEORAM", 0);
        return -1;
    }
    // These assignments must come last: activation fills the RAM with its own contents, and a size
    // change clears the window and bank.
    ram = std::move(contents);
    window = w;
    bank = b;
    io_swap = swap;
    return 0;
}
