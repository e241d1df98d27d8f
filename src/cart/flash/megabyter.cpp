// PTV Megabyter: one 1 MiB flash chip behind ROML, programmed through Ultimax
// writes; the flash is written back into its file on detach when asked.
#include "cart/flash/megabyter.h"

#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/flash/flashcart_common.h"
#include "cart/core/gamecart_common.h"
#include "chips/memory/flash040.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"

namespace {

// Emulates a cartridge with 128 banks of flash and two write registers in I/O-1, one for the bank
// and one for the mode and LED. ROML reads and Ultimax writes go through the flash core, while the
// monitor peek, the saves and the fetch window use cart_roml_banks, the array the core works on.
// The attach calls only fill a raw buffer; megabyter_attach_setup must follow to copy it and start
// the core. flash_ready tells whether that core is running.
constexpr int kId = 86;
constexpr uint32_t kSize = 0x100000;
constexpr const char *kName = "PTV Megabyter";
constexpr const char *kSnapName = "CARTMEGABYTER";
constexpr const char *kFlashSnapName = "FLASH800CB";

uint8_t bank;
// Holds only bits 0-1, the mode, and bit 7, the LED; the other bits are masked off whenever it is
// set.
uint8_t control;
flash800_context_t flash;
bool flash_ready;
flashcart_image_t image = {kName, kId};
int write_crt;
int optimize_crt = 1;

// Bank 127 with address $9FFF gives 0xFE000 + 0x1FFF = 0xFFFFF, the last byte of the chip, so a
// seven-bit bank cannot run past the array.
uint32_t offset(uint16_t addr)
{
    return uint32_t(bank) * 0x2000 + (addr & 0x1fff);
}

// Must follow each change of bank, because the memory map keeps its own copy of the bank number.
void apply(void)
{
    cart_set_main_roml_bank(bank);
    cart_apply_main_config();
}

void io1_store(uint16_t addr, uint8_t value)
{
    // Only address bit 1 is decoded, so the two registers repeat through the page: $DE00, $DE01
    // and $DE04 set the bank, $DE02, $DE03 and $DE06 the control. Writing $81 to $DE02 selects
    // mode 1 and turns the LED on.
    if (addr & 2) {
        control = value & 0x83;
        uint8_t mode = value & 3;
        cart_set_main_config(mode, mode, CMODE_WRITE);
    } else {
        bank = value & 0x7f;
    }
    apply();
}

uint8_t io1_peek(uint16_t addr)
{
    return (addr & 2) ? control : bank;
}

int dump(void *, uint16_t)
{
    monitor_out("Mode: %i (%s), LED is %s\n", control & 3, cart_config_string(control & 3),
                (control & 0x80) ? "on" : "off");
    return 0;
}

// The read slot is null, so the registers can only be written by a program; the monitor sees them
// through io1_peek.
io_source_t device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, nullptr,
                      io1_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

uint8_t roml_read(uint16_t addr)
{
    return flash800core_read(&flash, offset(addr));
}

// A program or erase command takes the core out of its read state. The CPU's direct window must
// then be looked up again, and mmu_translate refuses it until the core is back, so that status
// reads reach roml_read.
void roml_store(uint16_t addr, uint8_t value)
{
    flash800core_store(&flash, offset(addr), value);
    if (flash.state != FLASH040_STATE_READ) {
        maincpu_resync_fetch_window();
    }
}

int peek_mem(uint16_t addr, uint8_t *value)
{
    // Taken from the array and not from the core, so that a peek leaves a running command sequence
    // alone.
    if (addr >= 0x8000 && addr <= 0x9fff) {
        *value = cart_roml_banks[offset(addr)];
        return 1;
    }
    return 0;
}

void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // Outside the read state the core answers with status instead of contents, so no pointer is
    // given. The base is set back by $8000 to be indexed directly with the CPU address: with bank
    // 2, address $8000 lands on offset 0x4000.
    if (addr >= 0x8000 && addr <= 0x9fff && flash.state == FLASH040_STATE_READ) {
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(cart_roml_banks + uint32_t(bank) * 0x2000) -
                                            0x8000);
        *start = 0x8000;
        *limit = 0x9ffd;
        return;
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

int crt_save(const char *filename)
{
    return flashcart_crt_save(filename, kId, kName, cart_roml_banks, 128, optimize_crt != 0);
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
    return image.flush(crt_save, bin_save, -2);
}

// Only stored here; the value takes effect on detach, so it can be changed at any time before
// that.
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
    {"MegabyterWriteCRT", 0, RES_SHARING_FIXED, 0, &write_crt, set_write_crt, nullptr},
    {"MegabyterOptimizeCRT", 1, RES_SHARING_FIXED, 0, &optimize_crt, set_optimize_crt, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-megabytercrtwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "MegabyterWriteCRT",
     (resource_value_t)1, nullptr, "Enable writing to PTV Megabyter .crt image", nullptr},
    {"+megabytercrtwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "MegabyterWriteCRT",
     (resource_value_t)0, nullptr, "Disable writing to PTV Megabyter .crt image", nullptr},
    {"-megabytercrtoptimize", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "MegabyterOptimizeCRT", (resource_value_t)1, nullptr, "Enable PTV Megabyter .crt image optimize on write",
     nullptr},
    {"+megabytercrtoptimize", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "MegabyterOptimizeCRT", (resource_value_t)0, nullptr,
     "Disable optimizing PTV Megabyter .crt image on write", nullptr},
    CMDLINE_LIST_END};

void chip_up(void)
{
    // A snapshot can be restored while a cartridge is attached, and the running core has to be
    // shut down before it is set up anew.
    if (flash_ready) {
        flash800core_shutdown(&flash);
    }
    flash800core_init(&flash, maincpu_alarm_context, 0, cart_roml_banks);
    flash_ready = true;
}

}  // namespace

// The hooks that are not named stay null; unlike in GMod2, flash writes come in through ROML and
// not ROMH.
const cart_extra_hooks_t megabyter_extra_hooks = {
    .roml_read = roml_read,
    .ultimax_roml_store = roml_store,
    .peek_mem = peek_mem,
    .mmu_translate = mmu_translate,
    .flush = flush,
    .bin_save = bin_save,
    .crt_save = crt_save};

int megabyter_resources_init(void)
{
    return resources_register_int(resources_int);
}

int megabyter_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void megabyter_resources_shutdown(void)
{
}

int megabyter_bin_attach(const char *filename, uint8_t *rawcart)
{
    // The earlier file is dropped before loading starts, so that a failed attach cannot lead to a
    // write into it later.
    image.forget();
    if (cart_load_raw(filename, rawcart, kSize) < 0 || port.add() < 0) {
        return -1;
    }
    image.attached_raw();
    return 0;
}

int megabyter_crt_attach(FILE *fd, uint8_t *rawcart)
{
    image.forget();
    // Banks that the file does not contain are left at $FF, the erased state of flash.
    std::memset(rawcart, 0xff, kSize);
    flashcart_crt_read_t got;
    if (flashcart_crt_read_8k(fd, rawcart, 128, 1 << 30, true, &got) < 0 || port.add() < 0) {
        return -1;
    }
    image.attached_crt(got);
    return 0;
}

void megabyter_attach_setup(const uint8_t *rawcart)
{
    std::memcpy(cart_roml_banks, rawcart, kSize);
    chip_up();
}

void megabyter_config_init(void)
{
    // Both registers are cleared before apply runs, so the map starts at bank 0 whatever the last
    // program selected.
    bank = 0;
    control = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    apply();
}

void megabyter_detach(void)
{
    // The write back needs the file remembered in image, so it comes before image.forget.
    if (write_crt) {
        image.write_back(crt_save, bin_save);
    }
    image.forget();
    if (flash_ready) {
        flash800core_shutdown(&flash);
        flash_ready = false;
    }
    port.remove();
}

int megabyter_snapshot_write_module(snapshot_t *s)
{
    if (cart_write_module(s, kSnapName, 0, 0, {bank, control}, {{cart_roml_banks, kSize}}) < 0) {
        return -1;
    }
    return flash800core_snapshot_write(s, &flash, kFlashSnapName);
}

int megabyter_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2];
    // The contents are read into a buffer of their own, so that a damaged module is refused with
    // the running cartridge unchanged.
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kSize)};
    int bad = cart_read_module_fields(m, b, 2, rom);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    std::memcpy(cart_roml_banks, rom[0].data(), kSize);
    chip_up();
    // The core has to be initialised by chip_up before its state can be loaded; if that load fails
    // it is shut down again, and flash_ready is cleared to match.
    if (flash800core_snapshot_read(s, &flash, kFlashSnapName) < 0) {
        flash800core_shutdown(&flash);
        flash_ready = false;
        return -1;
    }
    if (port.add() < 0) {
        return -1;
    }
    // The same masks as in io1_store keep a value from the snapshot within the 128 banks and the
    // used control bits.
    bank = b[0] & 0x7f;
    control = b[1] & 0x83;
    // Drops the link to the file attached before, since the flash now holds the contents of the
    // snapshot.
    image.forget();
    cart_set_main_config(control & 3, control & 3, 0);
    apply();
    return 0;
}
