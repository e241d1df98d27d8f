// GMod3: the banks are read straight from the flash contents; register 8
// switches the page into bit-bang mode, the port mode and the hardware
// vectors; the SPI flash core works on the same contents.
#include "cart/flash/gmod3.h"

#include <cstring>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/flash/flashcart_common.h"
#include "cart/core/gamecart_common.h"
#include "chips/memory/spi_flash.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"

namespace {

// Emulates a cartridge with up to 2048 banks, read straight from a 16 MiB buffer that an SPI flash
// core shares. Writes to I/O-1 either choose the bank or, in bit-bang mode, drive the SPI lines,
// and update passes the result to the core and the memory map. Attaching sets image_size and takes
// the port; gmod3_attach_setup must follow to allocate and fill the buffer. An empty buffer means
// not attached, and the memory, save and snapshot code tests for that.
constexpr int kId = 62;
constexpr uint32_t kMaxSize = 16u << 20;
constexpr const char *kName = "GMod3";
constexpr const char *kSnapName = "CARTGMOD3";

std::vector<uint8_t> flash;  // empty while not attached
// Size of the attached image, which may be smaller than the buffer; saving covers only this much.
// It is 0 while nothing is attached.
uint32_t image_size;
flashcart_image_t image = {kName, kId};
int mode;
int bank;
int bitbang, hw_vectors;
int spi_cs = 1, spi_clock, spi_data;
// Last bit sampled from the flash by a real read, kept so that peeks and the register dump can
// show it without asking the core.
uint8_t last_data;  // 0 or $80
int flash_write = 1;

const uint8_t vectors[8] = {0x08, 0x00, 0x08, 0x00, 0x0c, 0x80, 0x0c, 0x00};

void update(void)
{
    // The select line goes first, and data before clock, so that a rising edge takes the current
    // bit. While the chip is deselected (spi_cs is 1), data and clock are held here and not passed
    // on.
    spi_flash_write_select(spi_cs);
    if (spi_cs == 0) {
        spi_flash_write_data(spi_data);
        spi_flash_write_clock(spi_clock);
    }
    // Only the low six bits of the bank fit beside the mode: bank 300 in mode 0 gives 1200 & 0xff
    // = $B0. roml_read uses the full bank number, so nothing is lost there.
    cart_set_main_config(uint8_t(mode), uint8_t((mode + bank * 4) & 0xff), CMODE_WRITE);
}

void io1_store(uint16_t addr, uint8_t value)
{
    unsigned reg = addr & 0xff;
    if (reg < 8) {
        // In bit-bang mode registers 0-7 all act as the SPI port and the bank stays as it was.
        if (bitbang) {
            spi_cs = (value >> 6) & 1;
            spi_clock = (value >> 5) & 1;
            spi_data = (value >> 4) & 1;
        } else {
            // The register number supplies the upper three bits and the value the lower eight:
            // writing 5 to $DE02 selects bank 517. The largest result is 7 * 256 + 255 = 2047, the
            // last bank of the buffer.
            bank = int((reg & 7) * 256 + value);
        }
    } else if (reg == 8) {
        bitbang = (value >> 7) & 1;
        hw_vectors = (value >> 5) & 1;
        // Bit 6 wins over bit 5: $60 switches the cartridge off although hw_vectors is set as
        // well.
        mode = (value & 0x40) ? CMODE_RAM : (value & 0x20) ? CMODE_ULTIMAX : CMODE_8KGAME;
    }
    update();
}

// Defined empty here because io1_read writes to it, while its contents name io1_read and the other
// handlers; DeviceSetup fills it in before main runs.
io_source_t device;

// The register value, or -1 when the page does not answer.
int reg_value(uint16_t addr, bool peek)
{
    unsigned reg = addr & 0xff;
    // In bit-bang mode the whole page answers with the data bit, but only while the chip is
    // selected.
    if (bitbang) {
        if (spi_cs != 0) {
            return -1;
        }
        // Only a real read samples the core; a peek repeats the last sample.
        if (!peek) {
            last_data = uint8_t(spi_flash_read_data() ? 0x80 : 0);
        }
        return last_data;
    }
    // Reading splits the bank over two groups of registers: bank 517 reads as 5 at $DE00-$DE07 and
    // as 2 at $DE08-$DE0F.
    if (reg < 8) {
        return bank & 0xff;
    }
    if (reg < 16) {
        return (bank >> 8) & 7;
    }
    return -1;
}

uint8_t io1_read(uint16_t addr)
{
    int v = reg_value(addr, false);
    // The flag is set on every read, so an address without an answer is not taken for a genuine 0.
    device.io_source_valid = v >= 0;
    return uint8_t(v >= 0 ? v : 0);
}

uint8_t io1_peek(uint16_t addr)
{
    if (bitbang && spi_cs != 0) {
        return 0;
    }
    int v = reg_value(addr, true);
    return uint8_t(v >= 0 ? v : 0);
}

int dump(void *, uint16_t)
{
    monitor_out("status: %s\n", mode == CMODE_RAM ? "disabled" : "8k Game");
    monitor_out("ROM bank: %d\n", bank);
    monitor_out("bitbang mode is %s\n", bitbang ? "enabled" : "disabled");
    monitor_out("hw vectors are %s\n", hw_vectors ? "enabled" : "disabled");
    monitor_out("EEPROM CS: %d clock: %d data from flash: %d data to flash: %d \n", spi_cs, spi_clock,
                last_data, spi_data);
    return 0;
}

export_t entry = {kName, 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

// The CPU port drives bit 0 or bit 1 low as an output.
bool port_maps_out(void)
{
    // A bit counts only if it is an output and holds 0; inputs are taken as high. With direction
    // $2F, data $35 gives a low bit 1 and so true, while $37 gives false.
    uint8_t low = uint8_t(~pport.data & pport.direction);
    return (low & 3) != 0;
}

uint8_t roml_read(uint16_t addr)
{
    // With the hardware vectors on, the CPU port can still bank the ROM out, and RAM shows
    // instead. The empty test keeps the index below from reaching into a buffer that is not there.
    if ((hw_vectors && port_maps_out()) || flash.empty()) {
        return mem_ram_read(addr);
    }
    return flash[uint32_t(bank) * 0x2000 + (addr & 0x1fff)];
}

// The low three bits index the table, so $FFFC takes entry 4. Below $FFF8 the memory is read as if
// no cartridge were present.
uint8_t romh_read(uint16_t addr)
{
    return addr >= 0xfff8 ? vectors[addr & 7] : mem_read_without_cart(addr);
}

// Returns 0 with value untouched for addresses the cartridge does not supply, leaving the answer
// to the caller.
int peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0x8000 && addr <= 0x9fff && mode != CMODE_RAM) {
        *value = roml_read(addr);
        return 1;
    }
    if (addr >= 0xfff8 && hw_vectors) {
        *value = vectors[addr & 7];
        return 1;
    }
    return 0;
}

// No direct window is ever offered, so reads go through roml_read and its test of the CPU port,
// which can change without a write to the cartridge.
void mmu_translate(unsigned int, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

// Sets the mode and deselects the flash but keeps the bank and the two flags; reset clears those
// as well.
void config_init(void)
{
    mode = CMODE_8KGAME;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    spi_cs = 1;
    spi_flash_write_select(1);
}

void reset(void)
{
    config_init();
    bitbang = hw_vectors = 0;
    bank = 0;
}

int crt_save(const char *filename)
{
    // The bank count follows the image and not the buffer: a 2 MiB image is saved as 256 banks.
    return flashcart_crt_save(filename, kId, kName, flash.data(), int(image_size / 0x2000), false);
}

int bin_save(const char *filename)
{
    if (filename == nullptr || *filename == '\0' || flash.empty()) {
        return -1;
    }
    return flashcart_raw_save(filename, flash.data(), image_size);
}

int flush(void)
{
    return flash.empty() ? -1 : image.flush(crt_save, bin_save, -1);
}

int set_flash_write(int value, void *)
{
    flash_write = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"GMod3FlashWrite", 1, RES_SHARING_LOCAL, 0, &flash_write, set_flash_write, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-gmod3flashwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GMod3FlashWrite",
     (resource_value_t)1, nullptr, "Enable saving of the GMod3 ROM at exit", nullptr},
    {"+gmod3flashwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GMod3FlashWrite",
     (resource_value_t)0, nullptr, "Disable saving of the GMod3 ROM at exit", nullptr},
    CMDLINE_LIST_END};

// An existing buffer is kept with its contents, and the core is given the address and size again
// each time. It holds a bare pointer, so the vector must not be resized while the core uses it.
void buffer_up(void)
{
    if (flash.empty()) {
        flash.assign(kMaxSize, 0xff);
    }
    spi_flash_set_image(flash.data(), image_size ? image_size : kMaxSize);
}

}  // namespace

io_source_t device_init = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, io1_read,
                           io1_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
namespace {
// Its constructor copies device_init into device during static initialisation. The entry and port
// hold only the address of device, so they see the filled table.
struct DeviceSetup {
    DeviceSetup() { device = device_init; }
} device_setup;
}  // namespace

const cart_extra_hooks_t gmod3_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .peek_mem = peek_mem,
    .ultimax_fetch = cart_ultimax_fetch_none,
    .mmu_translate = mmu_translate,
    .reset = reset,
    .flush = flush,
    .bin_save = bin_save,
    .crt_save = crt_save};

int gmod3_resources_init(void)
{
    return resources_register_int(resources_int);
}

int gmod3_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void gmod3_resources_shutdown(void)
{
}

int gmod3_bin_attach(const char *filename, uint8_t *rawcart)
{
    image.forget();
    image_size = 0;
    // rawcart must hold the full 16 MiB; what lies beyond a shorter image stays $FF, as in erased
    // flash.
    std::memset(rawcart, 0xff, kMaxSize);
    long size = cart_load_raw_sizes(filename, rawcart, {16u << 20, 8u << 20, 4u << 20, 2u << 20});
    if (size < 0 || port.add() < 0) {
        return -1;
    }
    image_size = uint32_t(size);
    image.attached_raw();
    return 0;
}

int gmod3_crt_attach(FILE *fd, uint8_t *rawcart)
{
    image.forget();
    image_size = 0;
    std::memset(rawcart, 0xff, kMaxSize);
    flashcart_crt_read_t got;
    if (flashcart_crt_read_8k(fd, rawcart, 2048, 2048, false, &got) < 0) {
        return -1;
    }
    // Only whole 2, 4, 8 and 16 MiB images are accepted. With 8 KiB to a packet, 512 packets make
    // 4 MiB. The check comes before the port is taken, so a refusal has nothing to undo.
    if (got.packets != 256 && got.packets != 512 && got.packets != 1024 && got.packets != 2048) {
        return -1;
    }
    if (port.add() < 0) {
        return -1;
    }
    image_size = uint32_t(got.packets) * 0x2000;
    image.attached_crt(got);
    return 0;
}

void gmod3_attach_setup(const uint8_t *rawcart)
{
    // A cartridge just plugged in starts with its registers clear, whatever
    // the one before it was left in.
    bitbang = hw_vectors = 0;
    bank = 0;
    mode = CMODE_8KGAME;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    // Uses the image_size set by the attach call, and allocates the buffer that the copy below
    // fills.
    buffer_up();
    std::memcpy(flash.data(), rawcart, kMaxSize);
}

void gmod3_config_init(void)
{
    config_init();
}

void gmod3_detach(void)
{
    // Written back while flash and image_size still hold the image, since both save functions read
    // them.
    if (flash_write && !flash.empty()) {
        image.write_back(crt_save, bin_save);
    }
    image.forget();
    port.remove();
    // The core lets go of the buffer before it is freed. Swapping with an empty vector releases
    // the 16 MiB, which clear() would keep reserved.
    spi_flash_set_image(nullptr, 0);
    std::vector<uint8_t>().swap(flash);
    image_size = 0;
}

// Version 0.2 keeps the whole bank number (0.1 kept its low byte only) and
// the bit-bang and vector flags with the SPI lines, so that a program in the
// middle of an SPI command goes on after a restore.
int gmod3_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 2);
    if (m == nullptr) {
        return -1;
    }
    const uint8_t lines[6] = {uint8_t(bitbang), uint8_t(hw_vectors), uint8_t(spi_cs),
                              uint8_t(spi_clock), uint8_t(spi_data), last_data};
    bool ok = snapshot_module_write_byte(m, uint8_t(mode)) >= 0 &&
              snapshot_module_write_word(m, uint16_t(bank)) >= 0 &&
              snapshot_module_write_byte_array(m, lines, sizeof lines) >= 0 &&
              snapshot_module_write_byte_array(m, flash.data(), kMaxSize) >= 0;
    // The close comes first in the test so that the module is closed even when a write failed.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    return spi_flash_snapshot_write(s);
}

int gmod3_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 2, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (minor < 1) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t new_mode = 0, bank_low = 0;
    uint16_t new_bank = 0;
    // Preset with the current values, because a 0.1 module has no such bytes and the lines then
    // stay as they are.
    uint8_t lines[6] = {uint8_t(bitbang), uint8_t(hw_vectors), uint8_t(spi_cs), uint8_t(spi_clock),
                        uint8_t(spi_data), last_data};
    static std::vector<uint8_t> data;
    data.assign(kMaxSize, 0);
    bool ok = snapshot_module_read_byte(m, &new_mode) >= 0 &&
              (minor >= 2 ? snapshot_module_read_word(m, &new_bank) >= 0
                          : (snapshot_module_read_byte(m, &bank_low) >= 0 && ((new_bank = bank_low), true))) &&
              (minor < 2 || snapshot_module_read_byte_array(m, lines, sizeof lines) >= 0) &&
              snapshot_module_read_byte_array(m, data.data(), kMaxSize) >= 0;
    snapshot_module_close(m);
    // The bank is checked before it is used, as 2048 or more would index past the buffer.
    if (!ok || new_bank >= 2048 ||
        (new_mode != CMODE_8KGAME && new_mode != CMODE_RAM && new_mode != CMODE_ULTIMAX)) {
        return -1;
    }
    // Noted before buffer_up fills the vector; it decides below whether a failure frees the buffer
    // again and whether the port still has to be taken.
    bool fresh = flash.empty();
    // The module holds the whole flash but not the size of the image it
    // came from: a cartridge restored afresh is saved and seen whole.
    if (fresh) {
        image_size = kMaxSize;
    }
    buffer_up();
    std::memcpy(flash.data(), data.data(), kMaxSize);
    std::vector<uint8_t>().swap(data);
    if (spi_flash_snapshot_read(s) < 0) {
        if (fresh) {
            spi_flash_set_image(nullptr, 0);
            std::vector<uint8_t>().swap(flash);
            image_size = 0;
        }
        return -1;
    }
    if (fresh && port.add() < 0) {
        return -1;
    }
    mode = new_mode;
    bank = new_bank;
    bitbang = lines[0] & 1;
    hw_vectors = lines[1] & 1;
    spi_cs = lines[2] & 1;
    spi_clock = lines[3] & 1;
    spi_data = lines[4] & 1;
    last_data = lines[5] & 0x80;
    // The restored contents no longer belong to the file attached before, so that file must not be
    // overwritten with them.
    image.forget();
    cart_set_main_config(uint8_t(mode), uint8_t((mode + bank * 4) & 0xff), 0);
    return 0;
}
