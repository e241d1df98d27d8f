// EasyFlash: two 29F040B flash chips over the core's ROML and ROMH bank
// buffers, programmed through Ultimax writes; the programming interface in
// ROMH bank 0 at $1800 is replaced by our own for the emulated chips.
#include "cart/flash/easyflash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/flash/flashcart_common.h"
#include "cart/core/gamecart_common.h"
#include "chips/memory/flash040.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/ram.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

// Runs a cartridge of two flash chips whose contents live in the core's ROML and ROMH bank
// buffers: loading, peeking and saving work on those buffers, while the read and store hooks go
// through the chip emulation. An attach fills an interleaved raw image and registers the two I/O
// devices. easyflash_config_setup then starts the chips and splits the image between the buffers,
// and easyflash_config_init selects the first bank. Writes to I/O-1 change the bank and control
// values that the memory hooks and the port mode depend on. A detach writes the image back before
// the chips go down.
constexpr int kId = 32;
constexpr uint32_t kChip = 0x80000;
constexpr uint32_t kSize = 2 * kChip;
constexpr uint32_t kEapiAt = 0x1800;
constexpr uint32_t kEapiSize = 768;
constexpr const char *kName = "EasyFlash";
constexpr const char *kSnapName = "CARTEF";
constexpr const char *kFlashSnapName = "FLASH040EF";
constexpr const char *kEapiFile = "eapi-okra.bin";

// index jumper * 8 + control bits 0-2
constexpr uint8_t mode_table[16] = {CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_16KGAME, CMODE_16KGAME,
                                    CMODE_RAM,     CMODE_ULTIMAX, CMODE_8KGAME,  CMODE_16KGAME,
                                    CMODE_RAM,     CMODE_ULTIMAX, CMODE_8KGAME,  CMODE_16KGAME,
                                    CMODE_RAM,     CMODE_ULTIMAX, CMODE_8KGAME,  CMODE_16KGAME};

int jumper;
int write_crt = 1;
int optimize_crt = 1;
uint8_t bank;
uint8_t control;
uint8_t ram[256];
flash040_context_t flash_l;
flash040_context_t flash_h;
// True between chips_up and chips_down; it keeps chips_down from shutting down chips that were not
// started.
bool flash_ready;
flashcart_image_t image = {kName, kId};
log_t ef_log = LOG_DEFAULT;

// Turns a CPU address into an offset within one chip. Bank 5 and $9ABC give $A000 + $1ABC = $BABC.
// $A000 and $E000 both map to the start of the bank, so ROMH works the same in 16K and Ultimax
// mode. With the bank kept to 0-63 the largest result is $7FFFF, the last byte of a chip.
uint32_t offset(uint16_t addr)
{
    return uint32_t(bank) * 0x2000 + (addr & 0x1fff);
}

void apply(void)
{
    cart_set_main_roml_bank(bank);
    cart_set_main_romh_bank(bank);
    cart_apply_main_config();
}

void set_mode(void)
{
    uint8_t mode = easyflash_mode(jumper, control);
    cart_set_main_config(mode, mode, 0);
}

void io1_store(uint16_t addr, uint8_t value)
{
    // Address bit 1 picks the register: $DE00 and $DE01 hold the bank, $DE02 and $DE03 the control
    // byte. Only a control write can change the port mode, so only it calls set_mode, and that
    // comes before apply puts the configuration into effect.
    if (addr & 2) {
        control = value & 0x87;
        set_mode();
    } else {
        bank = value & 0x3f;
    }
    apply();
}

uint8_t io1_peek(uint16_t addr)
{
    return (addr & 2) ? control : bank;
}

uint8_t io2_read(uint16_t addr)
{
    return ram[addr & 0xff];
}

void io2_store(uint16_t addr, uint8_t value)
{
    ram[addr & 0xff] = value;
}

int dump(void *, uint16_t)
{
    monitor_out("Mode: %s, Bank: %d, LED %s, jumper %s\n",
                cart_config_string(easyflash_mode(jumper, control)), bank,
                (control & 0x80) ? "on" : "off", jumper ? "on" : "off");
    // The buffer may be null here, so it is tested before the signature is compared.
    bool eapi = cart_romh_banks != nullptr && std::memcmp(cart_romh_banks + kEapiAt, "eapi", 4) == 0;
    monitor_out("EAPI found: %s\n", eapi ? "yes" : "no");
    return 0;
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0x03, 0, io1_store, nullptr,
                          io1_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, io2_store, io2_read,
                          io2_read, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1_device, &io2_device, kId};
io_source_list_t *io1_item;
io_source_list_t *io2_item;

int port_add(void)
{
    // The devices are registered only once the export is accepted, so a failure here leaves no I/O
    // entry behind.
    if (export_add(&entry) < 0) {
        return -1;
    }
    io1_item = io_source_register(&io1_device);
    io2_item = io_source_register(&io2_device);
    return 0;
}

void port_remove(void)
{
    export_remove(&entry);
    // Each pointer is cleared after use, so calling this again does not unregister an entry twice.
    for (io_source_list_t **item : {&io1_item, &io2_item}) {
        if (*item != nullptr) {
            io_source_unregister(*item);
            *item = nullptr;
        }
    }
}

void after_store(const flash040_context_t &chip)
{
    // While a chip is in a command or reports status, its ROM bytes are not what the CPU should
    // fetch. The resync makes the core look up its fetch window again, and mmu_translate then
    // refuses one for this chip. A store that ends in read mode needs no new lookup.
    if (chip.state != FLASH040_STATE_READ) {
        maincpu_resync_fetch_window();
    }
}

uint8_t roml_read(uint16_t addr)
{
    return flash040core_read(&flash_l, offset(addr));
}

uint8_t romh_read(uint16_t addr)
{
    return flash040core_read(&flash_h, offset(addr));
}

void roml_store(uint16_t addr, uint8_t value)
{
    flash040core_store(&flash_l, offset(addr), value);
    after_store(flash_l);
}

void romh_store(uint16_t addr, uint8_t value)
{
    flash040core_store(&flash_h, offset(addr), value);
    after_store(flash_h);
}

// Reads the buffers directly instead of asking the chips, so a peek shows the stored bytes even in
// the middle of a flash command and does not touch the command state. Returns 0 for addresses
// outside the cartridge.
int peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0x8000 && addr <= 0x9fff) {
        *value = cart_roml_banks[offset(addr)];
        return 1;
    }
    if ((addr >= 0xa000 && addr <= 0xbfff) || addr >= 0xe000) {
        *value = cart_romh_banks[offset(addr)];
        return 1;
    }
    return 0;
}

int ultimax_fetch(uint16_t addr, uint8_t *value)
{
    *value = romh_read(addr);
    return 1;
}

// The base is biased so that the CPU address itself is the index: with bank 2 and from $A000,
// base[$A123] is byte $4123 of the buffer. The sum is done on integers because the biased pointer
// may lie outside the buffer. The limit stops two bytes short of the bank's last byte, so three
// bytes read from the limit still end inside the bank.
void window(uint8_t *bankbuf, unsigned int from, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(bankbuf + uint32_t(bank) * 0x2000) - from);
    *start = from;
    *limit = from + 0x1ffd;
}

// Hands out a direct window only for a chip in read mode, judged for each chip on its own: ROMH
// keeps its window while ROML is being programmed. Otherwise the base is null, and there is no
// direct access to the buffer.
void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    if (addr >= 0x8000 && addr <= 0x9fff && flash_l.state == FLASH040_STATE_READ) {
        window(cart_roml_banks, 0x8000, base, start, limit);
        return;
    }
    if (flash_h.state == FLASH040_STATE_READ) {
        if (addr >= 0xa000 && addr <= 0xbfff) {
            window(cart_romh_banks, 0xa000, base, start, limit);
            return;
        }
        if (addr >= 0xe000 && addr <= 0xffff) {
            window(cart_romh_banks, 0xe000, base, start, limit);
            return;
        }
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

void powerup(void)
{
    static const ram_init_param_t pattern = {0xff, 2, 1, 256, 0xff, 0, 0, 0};
    ram_init_with_pattern(ram, sizeof ram, &pattern);
}

int set_jumper(int value, void *)
{
    // Only the value is stored; the port mode follows at the next set_mode, on a control write or
    // in easyflash_config_init.
    jumper = value ? 1 : 0;
    return 0;
}

int set_write_crt(int value, void *)
{
    write_crt = value ? 1 : 0;
    return 0;
}

int set_optimize_crt(int value, void *)
{
    optimize_crt = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"EasyFlashJumper", 0, RES_SHARING_FIXED, 0, &jumper, set_jumper, nullptr},
    {"EasyFlashWriteCRT", 1, RES_SHARING_FIXED, 0, &write_crt, set_write_crt, nullptr},
    {"EasyFlashOptimizeCRT", 1, RES_SHARING_FIXED, 0, &optimize_crt, set_optimize_crt, nullptr},
    RESOURCE_INT_LIST_END};

#define EF_OPTION(name, setting, value, help)                                                               \
    {                                                                                                       \
        name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting, (resource_value_t)value, \
            nullptr, help, nullptr                                                                          \
    }

const cmdline_option_t cmdline_options[] = {
    EF_OPTION("-easyflashjumper", "EasyFlashJumper", 1, "Enable EasyFlash jumper"),
    EF_OPTION("+easyflashjumper", "EasyFlashJumper", 0, "Disable EasyFlash jumper"),
    EF_OPTION("-easyflashcrtwrite", "EasyFlashWriteCRT", 1, "Enable writing to EasyFlash .crt image"),
    EF_OPTION("+easyflashcrtwrite", "EasyFlashWriteCRT", 0, "Disable writing to EasyFlash .crt image"),
    EF_OPTION("-easyflashcrtoptimize", "EasyFlashOptimizeCRT", 1, "Enable EasyFlash .crt image optimize on write"),
    EF_OPTION("+easyflashcrtoptimize", "EasyFlashOptimizeCRT", 0,
              "Disable EasyFlash .crt image optimize on write"),
    CMDLINE_LIST_END};

#undef EF_OPTION

void chips_down(void)
{
    if (flash_ready) {
        flash040core_shutdown(&flash_l);
        flash040core_shutdown(&flash_h);
        flash_ready = false;
    }
}

void chips_up(void)
{
    // Lets an attach or a snapshot restore start over while chips from before are still up.
    chips_down();
    flash040core_init(&flash_l, maincpu_alarm_context, FLASH040_TYPE_B, cart_roml_banks);
    flash040core_init(&flash_h, maincpu_alarm_context, FLASH040_TYPE_B, cart_romh_banks);
    flash_ready = true;
}

// The programming interface for the emulated chips, built with the program:
// on the search path, else in the data or program directory.
bool load_eapi(uint8_t *dest)
{
    std::vector<std::string> candidates;
    char *found = nullptr;
    // The search path comes first, so a file found there wins over the ones in the data and
    // program directories. A candidate that is missing or fails the check below is passed over for
    // the next.
    if (sysfile_locate(kEapiFile, "common", &found) == 0) {
        candidates.emplace_back(found);
        lib_free(found);
    }
    char *datadir = archdep_get_okra_datadir();
    candidates.push_back(std::string(datadir) + "/common/" + kEapiFile);
    lib_free(datadir);
    candidates.push_back(std::string(archdep_program_dir()) + "/common/" + kEapiFile);
    for (const std::string &c : candidates) {
        FILE *f = fopen(c.c_str(), "rb");
        if (f == nullptr) {
            continue;
        }
        // One byte larger than the interface, so a file that is too long reads as 769 bytes and
        // fails the size check instead of being cut off unnoticed.
        uint8_t block[kEapiSize + 1];
        size_t n = fread(block, 1, sizeof block, f);
        fclose(f);
        if (n == kEapiSize && std::memcmp(block, "eapi", 4) == 0) {
            std::memcpy(dest, block, kEapiSize);
            return true;
        }
    }
    return false;
}

void replace_eapi(void)
{
    uint8_t *at = cart_romh_banks + kEapiAt;
    if (std::memcmp(at, "eapi", 4) != 0) {
        log_warning(ef_log, "EF: EAPI not found! Are you sure this is a proper EasyFlash image?");
        return;
    }
    char name[17];
    // The name is the 16 bytes after the signature, with the top bit stripped for the log. It has
    // to be read before load_eapi writes over it.
    for (int i = 0; i < 16; ++i) {
        name[i] = char(at[4 + i] & 0x7f);
    }
    name[16] = '\0';
    log_message(ef_log, "EF: EAPI found (%s)", name);
    // This changes the ROMH buffer itself, so an image saved later holds the replaced interface
    // too.
    if (!load_eapi(at)) {
        log_warning(ef_log, "EF: %s not found, the image keeps its own EAPI.", kEapiFile);
    }
}

bool erased(const uint8_t *data)
{
    return std::all_of(data, data + 0x2000, [](uint8_t v) { return v == 0xff; });
}

// Interleaves the chips again, the reverse of easyflash_config_setup: bank 1 puts its ROML half at
// $4000 and its ROMH half at $6000.
int raw_save(const char *filename)
{
    std::vector<uint8_t> raw(kSize);
    for (uint32_t b = 0; b < 64; ++b) {
        std::memcpy(&raw[b * 0x4000], cart_roml_banks + b * 0x2000, 0x2000);
        std::memcpy(&raw[b * 0x4000 + 0x2000], cart_romh_banks + b * 0x2000, 0x2000);
    }
    return flashcart_raw_save(filename, raw.data(), raw.size());
}

}  // namespace

const cart_extra_hooks_t easyflash_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .ultimax_roml_store = roml_store,
    .ultimax_romh_store = romh_store,
    .peek_mem = peek_mem,
    .ultimax_fetch = ultimax_fetch,
    .mmu_translate = mmu_translate,
    .powerup = powerup,
    .flush = easyflash_flush_image,
    .bin_save = easyflash_bin_save,
    .crt_save = easyflash_crt_save};

// Control bits above 2 do not affect the mode. Control 0 gives entry 0, Ultimax, with the jumper
// off, but entry 8, RAM, with it on. Control $87 with the jumper off gives entry 7, the 16K mode.
uint8_t easyflash_mode(int jumper_on, uint8_t ctrl)
{
    return mode_table[(jumper_on ? 8 : 0) + (ctrl & 7)];
}

int easyflash_resources_init(void)
{
    ef_log = log_open("EasyFlash");
    return resources_register_int(resources_int);
}

int easyflash_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void easyflash_resources_shutdown(void)
{
}

int easyflash_bin_attach(const char *filename, uint8_t *rawcart)
{
    // Dropped first, so a failed attach leaves no file that a later flush could write to. The new
    // file is recorded only after the last step that can fail.
    image.forget();
    if (cart_load_raw(filename, rawcart, kSize) < 0 || port_add() < 0) {
        return -1;
    }
    image.attached_raw();
    return 0;
}

int easyflash_crt_attach(FILE *fd, uint8_t *rawcart)
{
    image.forget();
    // Erased flash reads as $FF, and banks of nothing else may be left out of the file by
    // easyflash_crt_save, so the gaps must start out that way.
    std::memset(rawcart, 0xff, kSize);
    flashcart_crt_read_t got;
    struct stat st;
    off_t end = fstat(fileno(fd), &st) == 0 ? st.st_size : 0;
    for (;;) {
        off_t at = ftello(fd);
        crt_chip_header_t chip;
        if (crt_read_chip_header(&chip, fd) < 0) {
            // A header that fails at the very end of the file is the normal finish. If bytes
            // remain from where it began, the file is damaged. When fstat fails, end is 0 and no
            // damage is reported.
            got.damaged = at >= 0 && at < end;
            break;
        }
        if (chip.bank >= 64) {
            return -1;
        }
        // Each bank takes 16 KiB of the raw image, ROML first. An 8 KiB chip of bank 3 goes to
        // $C000 when it loads at $8000, and to $E000 when it loads at $A000 or $E000.
        uint32_t to = uint32_t(chip.bank) * 0x4000;
        if (chip.size == 0x4000 && chip.start == 0x8000) {
            // a whole bank: ROML then ROMH
        } else if (chip.size == 0x2000 && (chip.start == 0xa000 || chip.start == 0xe000)) {
            to += 0x2000;
        } else if (chip.size != 0x2000 || chip.start != 0x8000) {
            return -1;
        }
        if (crt_read_chip(rawcart, to, &chip, fd) < 0) {
            return -1;
        }
        got.packets++;
    }
    if (port_add() < 0) {
        return -1;
    }
    image.attached_crt(got);
    return 0;
}

void easyflash_config_setup(const uint8_t *rawcart)
{
    chips_up();
    for (uint32_t b = 0; b < 64; ++b) {
        std::memcpy(cart_roml_banks + b * 0x2000, rawcart + b * 0x4000, 0x2000);
        std::memcpy(cart_romh_banks + b * 0x2000, rawcart + b * 0x4000 + 0x2000, 0x2000);
    }
    // Needs the ROMH buffer filled, since it looks for the signature there.
    replace_eapi();
}

// Sets bank 0 and control 0, so the jumper alone decides whether the machine starts in Ultimax or
// RAM mode. The I/O-2 RAM is left as it is; powerup fills that.
void easyflash_config_init(void)
{
    bank = 0;
    control = 0;
    set_mode();
    apply();
}

void easyflash_detach(void)
{
    // Must run before forget, which drops the file name. The setting governs only this automatic
    // write; easyflash_flush_image does not look at it.
    if (write_crt) {
        image.write_back(easyflash_crt_save, easyflash_bin_save);
    }
    image.forget();
    chips_down();
    port_remove();
}

int easyflash_flush_image(void)
{
    // A flush without a file gives -2, which tells it apart from a failed write, -1.
    return image.flush(easyflash_crt_save, easyflash_bin_save, -2);
}

int easyflash_bin_save(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    return raw_save(filename);
}

int easyflash_crt_save(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    FILE *fd = crt_create(filename, kId, 1, 0, kName);
    if (fd == nullptr) {
        return -1;
    }
    bool ok = true;
    for (int b = 0; b < 64 && ok; ++b) {
        const uint8_t *halves[2] = {cart_roml_banks + b * 0x2000, cart_romh_banks + b * 0x2000};
        for (int h = 0; h < 2 && ok; ++h) {
            // Halves are judged separately, so a bank with only ROML data gets one packet. The
            // attach restores the missing half as $FF.
            if (optimize_crt && erased(halves[h])) {
                continue;
            }
            crt_chip_header_t chip = {0, 2, uint16_t(b), uint16_t(h ? 0xa000 : 0x8000), 0x2000};
            ok = crt_write_chip(halves[h], &chip, fd) == 0;
        }
    }
    // The result is passed on so that a failed packet does not count as a finished image.
    return crt_close_written(fd, ok ? 1 : 0);
}

int easyflash_snapshot_write_module(snapshot_t *s)
{
    // The reader takes the fields and blocks by position, so their order here must match b and
    // buffers there.
    if (cart_write_module(s, kSnapName, 0, 0, {uint8_t(jumper), bank, control},
                          {{ram, sizeof ram}, {cart_roml_banks, kChip}, {cart_romh_banks, kChip}}) < 0) {
        return -1;
    }
    if (flash040core_snapshot_write(s, &flash_l, kFlashSnapName) < 0) {
        return -1;
    }
    return flash040core_snapshot_write(s, &flash_h, kFlashSnapName);
}

int easyflash_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[3];
    std::vector<std::vector<uint8_t>> buffers{std::vector<uint8_t>(sizeof ram), std::vector<uint8_t>(kChip),
                                              std::vector<uint8_t>(kChip)};
    // Everything goes into temporary storage first; a module that does not read leaves the bank
    // buffers and registers alone.
    int bad = cart_read_module_fields(m, b, 3, buffers);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    chips_up();
    // Both chips save under one name: the ROMH chip's module follows the ROML chip's.
    bool ok = flash040core_snapshot_read(s, &flash_l, kFlashSnapName) == 0;
    if (ok) {
        // A search from the start would find the ROML chip's module again, so it is moved past
        // that one for the ROMH chip and put back afterwards.
        long start = snapshot_search_after(s, kFlashSnapName);
        ok = start >= 0 && flash040core_snapshot_read(s, &flash_h, kFlashSnapName) == 0;
        if (start >= 0) {
            snapshot_search_restore(s, start);
        }
    }
    if (!ok) {
        chips_down();
        return -1;
    }
    if (port_add() < 0) {
        return -1;
    }
    // The contents are copied only after the last step that can fail.
    std::memcpy(cart_roml_banks, buffers[1].data(), kChip);
    std::memcpy(cart_romh_banks, buffers[2].data(), kChip);
    jumper = b[0] ? 1 : 0;
    // Masked like a register write, so a value from the file cannot take offset past the end of a
    // chip.
    bank = b[1] & 0x3f;
    control = b[2] & 0x87;
    std::memcpy(ram, buffers[0].data(), sizeof ram);
    // The restored contents did not come from the attached file and must not be written back into
    // it.
    image.forget();
    set_mode();
    apply();
    return 0;
}
