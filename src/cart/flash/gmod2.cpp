// GMod2: the flash behind ROML in 8 KiB game mode, a flash mode (Ultimax)
// in which writes to $E000-$FFFF program the flash at the same bank, and the
// M93C86 EEPROM bit-banged through $DE00.
#include "cart/flash/gmod2.h"

#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/flash/flashcart_common.h"
#include "cart/core/gamecart_common.h"
#include "chips/memory/flash040.h"
#include "chips/memory/m93c86.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"
#include "video/vicii/vicii.h"

namespace {

// Emulates a banked flash cartridge whose single I/O-1 register sets the bank, the memory mode and
// the EEPROM lines together. A write there updates bank and mode, from which the memory handlers,
// the monitor peek and the fetch window find their place in cart_roml_banks, the array the flash
// core also works on. Attaching fills a raw buffer first; gmod2_attach_setup then copies it into
// that array and starts the core. Detaching saves what changed before anything is shut down.
constexpr int kId = 60;
constexpr uint32_t kSize = 0x80000;
constexpr const char *kName = "GMod2";
constexpr const char *kSnapName = "CARTGMOD2";
constexpr const char *kFlashSnapName = "FLASH040GMOD2";

int mode;  // 0 8K game, 2 off, 3 flash mode (Ultimax)
int bank;
int eeprom_cs, eeprom_data, eeprom_clock;
flash040_context_t flash;
// True from chip_up to chip_down, so that a core that is not running is never reset and a running
// one is shut down before it is initialised again.
bool flash_ready;
flashcart_image_t image = {kName, kId};
// Set by plug_in and cleared on detach; while it is false, a new EEPROM image name is only stored,
// not opened.
bool attached;
char *eeprom_image;
int eeprom_rw = 1;
int flash_write;

// Only the low 13 bits of the address count, so ROML reads and $E000-$FFFF writes reach the same
// byte: with bank 5, both $9234 and $F234 give 0xA000 + 0x1234 = 0xB234. Bank 63 ends at 0x7FFFF,
// the last byte of the flash.
uint32_t offset(uint16_t addr)
{
    return uint32_t(bank) * 0x2000 + (addr & 0x1fff);
}

void io1_store(uint16_t, uint8_t value)
{
    bank = value & 0x3f;
    // Bit 7 matters only together with bit 6: $C0 gives flash mode, $40 switches the ROM off, and
    // $80 alone is still the 8K game mode.
    mode = (value & 0xc0) == 0xc0 ? CMODE_ULTIMAX : (value & 0x40) ? CMODE_RAM : CMODE_8KGAME;
    // Bit 6 is also the chip select, so the EEPROM is selected just when the ROM is not in 8K game
    // mode. Data and clock share bits 4 and 5 with the bank number: $70 selects bank 48 and raises
    // both lines.
    eeprom_cs = (value >> 6) & 1;
    eeprom_data = (value >> 4) & 1;
    eeprom_clock = (value >> 5) & 1;
    m93c86_write_select(eeprom_cs);
    if (eeprom_cs) {
        // The data line is set before the clock, so that a rising clock edge shifts in the new bit
        // and not the previous one.
        m93c86_write_data(eeprom_data);
        m93c86_write_clock(eeprom_clock);
    }
    // The mode takes bits 0-1 and the bank the six bits above; the largest value, 63 * 4 + 3 =
    // 255, just fits the byte.
    cart_set_main_config(CMODE_8KGAME, uint8_t(mode + bank * 4), CMODE_WRITE);
}

// Declared ahead because the device table needs its address while its body writes to that table.
uint8_t io1_read(uint16_t);

// Uses the EEPROM's peek call and leaves io_source_valid alone, so looking at the page from the
// monitor does not count as a read by the program.
uint8_t io1_peek(uint16_t)
{
    return uint8_t(m93c86_peek_data() << 7);
}

int dump(void *, uint16_t)
{
    monitor_out("GAME/EXROM status: %s%s\n", cart_config_string(uint8_t(mode)),
                mode == CMODE_ULTIMAX ? " (Flash mode)" : "");
    monitor_out("ROM bank: %d\n", bank);
    monitor_out("EEPROM CS: %d data: %d clock: %d\n", eeprom_cs, eeprom_data, eeprom_clock);
    return 0;
}

io_source_t device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, io1_read,
                      io1_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

uint8_t io1_read(uint16_t)
{
    // The page answers only while the EEPROM is selected; otherwise the read is marked as not
    // valid and the 0 returned is only a filler.
    device.io_source_valid = 0;
    if (!eeprom_cs) {
        return 0;
    }
    device.io_source_valid = 1;
    // Only bit 7 comes from the EEPROM; the other seven are what the VIC-II fetched. An EEPROM bit
    // of 1 with $3A on the bus reads as $BA.
    return uint8_t((m93c86_read_data() << 7) | (vicii_read_phi1() & 0x7f));
}

uint8_t roml_read(uint16_t addr)
{
    return mode != CMODE_8KGAME ? mem_ram_read(addr) : flash040core_read(&flash, offset(addr));
}

uint8_t romh_read(uint16_t addr)
{
    return mem_ram_read(addr);
}

// After a store the core may be in the middle of a command, when reads no longer return plain
// contents. Resyncing the fetch window makes the CPU drop its direct pointer, and mmu_translate
// then refuses a new one until the state is back to read.
void romh_store(uint16_t addr, uint8_t value)
{
    flash040core_store(&flash, offset(addr), value);
    if (flash.state != FLASH040_STATE_READ) {
        maincpu_resync_fetch_window();
    }
}

// Ultimax writes to ROML are dropped; programming goes through romh_store alone.
void roml_store(uint16_t, uint8_t)
{
}

// Reads the array directly instead of asking the flash core, so a peek cannot disturb a command
// sequence in progress.
int peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0x8000 && addr <= 0x9fff) {
        *value = mode != CMODE_8KGAME ? mem_ram[addr] : cart_roml_banks[offset(addr)];
        return 1;
    }
    *value = mem_ram[addr];
    return 1;
}

void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // A direct pointer is given only where roml_read would return plain flash contents. The base
    // is moved back by $8000 so that it can be indexed with the CPU address itself; the sum is
    // done on integers because the result may lie outside the array.
    if (addr >= 0x8000 && addr <= 0x9fff && mode == CMODE_8KGAME && flash.state == FLASH040_STATE_READ) {
        *base = reinterpret_cast<uint8_t *>(
            reinterpret_cast<uintptr_t>(cart_roml_banks + uint32_t(bank) * 0x2000) - 0x8000);
        *start = 0x8000;
        *limit = 0x9ffd;
        return;
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

void reset(void)
{
    mode = CMODE_8KGAME;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    eeprom_cs = 0;
    m93c86_write_select(0);
    // The core may not be running yet, since this is also reached through gmod2_config_init.
    if (flash_ready) {
        flash040core_reset(&flash);
    }
}

int crt_save(const char *filename)
{
    return flashcart_crt_save(filename, kId, kName, cart_roml_banks, 64, false);
}

int bin_save(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    return flashcart_raw_save(filename, cart_roml_banks, kSize);
}

int flush(void)
{
    return image.flush(crt_save, bin_save, -1);
}

// An unchanged name is accepted at once, and a null name counts as empty. A name that cannot be
// accessed is refused before the stored one is touched.
int set_eeprom_image(const char *name, void *)
{
    if (eeprom_image != nullptr && name != nullptr && std::strcmp(name, eeprom_image) == 0) {
        return 0;
    }
    if (name != nullptr && *name && util_check_filename_access(name) < 0) {
        return -1;
    }
    // A copy is kept because util_string_set replaces the string, and the old name is needed again
    // if the new image does not open.
    std::string before = eeprom_image != nullptr ? eeprom_image : "";
    util_string_set(&eeprom_image, name != nullptr ? name : "");
    if (attached && m93c86_open_image(eeprom_image, eeprom_rw) < 0) {
        // Refused: the old image is opened again.
        util_string_set(&eeprom_image, before.c_str());
        m93c86_open_image(eeprom_image, eeprom_rw);
        return -1;
    }
    return 0;
}

// The new value is handed to the EEPROM at once and is used again when the image is opened and
// closed.
int set_eeprom_rw(int value, void *)
{
    eeprom_rw = value ? 1 : 0;
    m93c86_set_image_rw(eeprom_rw);
    return 0;
}

int set_flash_write(int value, void *)
{
    flash_write = value ? 1 : 0;
    return 0;
}

const resource_string_t resources_string[] = {
    {"GMod2EEPROMImage", "", RES_SHARING_LOCAL, nullptr, &eeprom_image, set_eeprom_image, nullptr},
    RESOURCE_STRING_LIST_END};

const resource_int_t resources_int[] = {
    {"GMod2EEPROMRW", 1, RES_SHARING_LOCAL, 0, &eeprom_rw, set_eeprom_rw, nullptr},
    {"GMod2FlashWrite", 0, RES_SHARING_LOCAL, 0, &flash_write, set_flash_write, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-gmod2eepromimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "GMod2EEPROMImage",
     nullptr, "<filename>", "Specify GMod2 EEPROM image filename", nullptr},
    {"-gmod2eepromrw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GMod2EEPROMRW",
     (resource_value_t)1, nullptr, "Enable writes to GMod2 EEPROM image", nullptr},
    {"+gmod2eepromrw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GMod2EEPROMRW",
     (resource_value_t)0, nullptr, "Disable writes to GMod2 EEPROM image", nullptr},
    {"-gmod2flashwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GMod2FlashWrite",
     (resource_value_t)1, nullptr, "Enable saving of the GMod2 ROM at exit", nullptr},
    {"+gmod2flashwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "GMod2FlashWrite",
     (resource_value_t)0, nullptr, "Disable saving of the GMod2 ROM at exit", nullptr},
    CMDLINE_LIST_END};

void chip_up(void)
{
    // Restoring a snapshot over an attached cartridge comes here with the core still running.
    if (flash_ready) {
        flash040core_shutdown(&flash);
    }
    flash040core_init(&flash, maincpu_alarm_context, FLASH040_TYPE_NORMAL, cart_roml_banks);
    flash_ready = true;
}

void chip_down(void)
{
    if (flash_ready) {
        flash040core_shutdown(&flash);
        flash_ready = false;
    }
}

// The export entry, the register, and the EEPROM image (a missing one is
// logged by the EEPROM and leaves its contents as they are).
int plug_in(void)
{
    if (port.add() < 0) {
        return -1;
    }
    m93c86_open_image(eeprom_image, eeprom_rw);
    attached = true;
    return 0;
}

}  // namespace

const cart_extra_hooks_t gmod2_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .ultimax_roml_store = roml_store,
    .ultimax_romh_store = romh_store,
    .peek_mem = peek_mem,
    .ultimax_fetch = cart_ultimax_fetch_none,
    .mmu_translate = mmu_translate,
    .reset = reset,
    .flush = flush,
    .bin_save = bin_save,
    .crt_save = crt_save};

int gmod2_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int gmod2_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void gmod2_resources_shutdown(void)
{
    lib_free(eeprom_image);
    eeprom_image = nullptr;
}

int gmod2_bin_attach(const char *filename, uint8_t *rawcart)
{
    // Forgotten first, so that a failed attach leaves no earlier file to be written back to. The
    // port is only taken once the data has loaded.
    image.forget();
    if (cart_load_raw(filename, rawcart, kSize) < 0 || plug_in() < 0) {
        return -1;
    }
    image.attached_raw();
    return 0;
}

int gmod2_crt_attach(FILE *fd, uint8_t *rawcart)
{
    image.forget();
    // $FF is the erased state of flash, so banks absent from the file read as erased.
    std::memset(rawcart, 0xff, kSize);
    flashcart_crt_read_t got;
    if (flashcart_crt_read_8k(fd, rawcart, 64, 64, false, &got) < 0 || plug_in() < 0) {
        return -1;
    }
    image.attached_crt(got);
    return 0;
}

void gmod2_attach_setup(const uint8_t *rawcart)
{
    mode = CMODE_8KGAME;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    chip_up();
    std::memcpy(cart_roml_banks, rawcart, kSize);
}

void gmod2_config_init(void)
{
    reset();
}

void gmod2_detach(void)
{
    // This has to come first: write_back needs the remembered file, which image.forget drops
    // below, and the dirty flag belongs to the core that chip_down ends.
    if (flash_write && flash_ready && flash.dirty) {
        image.write_back(crt_save, bin_save);
    }
    chip_down();
    if (attached && m93c86_close_image(eeprom_rw) < 0) {
        ui_error("%s: writing the EEPROM image %s failed.", kName, eeprom_image);
    }
    port.remove();
    attached = false;
    image.forget();
}

// An empty name means that no image file is set, and so there is nothing to flush to.
int gmod2_can_flush_eeprom(void)
{
    return eeprom_image != nullptr && *eeprom_image != '\0';
}

int gmod2_flush_eeprom(void)
{
    return m93c86_flush_image();
}

int gmod2_save_eeprom(const char *filename)
{
    return m93c86_save_image(filename);
}

int gmod2_snapshot_write_module(snapshot_t *s)
{
    if (cart_write_module(s, kSnapName, 0, 2, {uint8_t(mode), uint8_t(bank)}, {{cart_roml_banks, kSize}}) < 0 ||
        m93c86_snapshot_write(s) < 0) {
        return -1;
    }
    return flash040core_snapshot_write(s, &flash, kFlashSnapName);
}

// The EEPROM keeps the contents of the snapshot and its image open: the
// image is opened (when it was not) before the EEPROM's module is read.
int gmod2_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 2, true);
    if (m == nullptr) {
        return -1;
    }
    // The fields and the ROM go into temporaries, and mode and bank are checked before anything
    // live changes. A bank above 63 would make offset run past the 512 KiB array.
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kSize)};
    int bad = cart_read_module_fields(m, b, 2, rom);
    snapshot_module_close(m);
    if (bad < 0 || (b[0] != CMODE_8KGAME && b[0] != CMODE_RAM && b[0] != CMODE_ULTIMAX) || b[1] > 63) {
        return -1;
    }
    if (!attached && plug_in() < 0) {
        return -1;
    }
    if (m93c86_snapshot_read(s) < 0) {
        return -1;
    }
    std::memcpy(cart_roml_banks, rom[0].data(), kSize);
    chip_up();
    if (flash040core_snapshot_read(s, &flash, kFlashSnapName) < 0) {
        chip_down();
        return -1;
    }
    mode = b[0];
    bank = b[1];
    // The contents now come from the snapshot, so they must not be flushed over the file attached
    // before.
    image.forget();
    cart_set_main_config(CMODE_8KGAME, uint8_t(mode + bank * 4), 0);
    return 0;
}
