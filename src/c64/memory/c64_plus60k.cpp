// The +60K expansion: 60 KiB of RAM behind $1000-$FFFF, switched in by bit 7
// of a register at $D040 or $D100 (every address of its range).
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/c64mem_internal.h"
#include "c64/memory/c64memhacks_internal.h"
#include "cart/core/cartridge.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

// Overlays $1000-$FFFF with a second RAM block when the register's top bit is set, and leaves the
// 64's own RAM in use otherwise. The page handlers ask expansion() on each access, so changing the
// bank needs no table rebuild. Each store handler also carries the handler it replaced, which it
// calls while the overlay is off. The register's place decides how the $D000-$D1FF range is shared
// with the VIC-II, so moving it means taking the expansion out and putting it in again. Nothing
// here changes the VIC-II's RAM base.
constexpr size_t kRamSize = 0xf000;

int activate(void);
int deactivate(void);
void sources(bool on);

// The switching state the family's shared code works on.
memhack_expansion_t hack = {"PLUS60", "PLUS60K", LOG_DEFAULT, nullptr, false,
                            activate, deactivate, sources, false};
// Index 0 stands for $1000, so $FFFF is index 0xefff, the last of the 0xf000 bytes.
std::vector<uint8_t> ram;
uint8_t bank;
int base = 0xd100;

void plus60k_io_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    // Just bit 7 counts, so bank is 0 or 1; a store of 0x7f selects the 64's RAM.
    bank = value >> 7;
}

// Programs cannot read the bank back; plus60k_io_peek rebuilds the register value for the monitor.
uint8_t plus60k_io_read(uint16_t addr)
{
    (void)addr;
    return 0xff;
}

uint8_t plus60k_io_peek(uint16_t addr)
{
    (void)addr;
    return (uint8_t)(bank << 7);
}

int plus60k_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("$1000-$FFFF bank: %d\n", bank);
    return 0;
}

io_source_t vicii_device = {"VIC-II", IO_DETACH_NONE, nullptr, 0xd000, 0xd0ff, 0x3f, 1,
                            vicii_store, vicii_read, vicii_peek, memhack_vicii_dump,
                            IO_CARTID_NONE, IO_PRIO_HIGH, 0, IO_MIRROR_NONE};
io_source_t register_device = {"+60K", IO_DETACH_RESOURCE, "PLUS60K", 0xd100, 0xd1ff, 0, 1,
                               plus60k_io_store, plus60k_io_read, plus60k_io_peek, plus60k_dump,
                               -120, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};

// The one test shared by the handlers and the by-address helpers. The check for an empty block
// matters after deactivate, which frees the RAM without clearing bank; the address check keeps
// addr - 0x1000 from going below zero.
bool expansion(uint16_t addr)
{
    return bank && addr >= 0x1000 && !ram.empty();
}

uint8_t plus60k_read(uint16_t addr)
{
    return expansion(addr) ? ram[addr - 0x1000] : mem_ram[addr];
}

// With bank 0 a store does what the 64's own store of that page does.
template <mem_store_func_t Old>
void plus60k_store(uint16_t addr, uint8_t value)
{
    if (expansion(addr)) {
        ram[addr - 0x1000] = value;
    } else {
        // Reached with bank 0 too, so effects of the old handler, such as VIC-II synchronisation,
        // are kept.
        Old(addr, value);
    }
}

mem_read_func_t read_for(unsigned int page)
{
    (void)page;
    return plus60k_read;
}

// A handler is a plain function pointer with no room for the old one, so each old store that must
// be kept needs its own instance of the template. A store that is not listed gives nullptr.
mem_store_func_t store_for(unsigned int page, mem_store_func_t old)
{
    (void)page;
    if (old == vicii_ram_store_sync) {
        return plus60k_store<vicii_ram_store_sync>;
    }
    if (old == vicii_ram_store_sync_39ff) {
        return plus60k_store<vicii_ram_store_sync_39ff>;
    }
    if (old == vicii_ram_store_sync_3fff) {
        return plus60k_store<vicii_ram_store_sync_3fff>;
    }
    if (old == mem_ram_store_ff) {
        return plus60k_store<mem_ram_store_ff>;
    }
    // These five share one fall-back: with bank 0 the byte goes straight to mem_ram and no
    // cartridge handler is called.
    if (old == mem_ram_store || old == cart_roml_ram_store || old == cart_romh_ram_store
        || old == cart_romh_store || old == cart_ultimax_romh_store) {
        return plus60k_store<mem_ram_store>;
    }
    return nullptr;
}

// While the expansion is in, its own VIC-II source stands for the standard ones.
memhack_sources_t io = {&vicii_device, &register_device, nullptr, nullptr};

void sources(bool own)
{
    if (own) {
        // The two ranges must not overlap. With the base at $D040 the VIC-II keeps $D000-$D03F and
        // the register gets $D040-$D0FF; with $D100 the VIC-II keeps its whole page and the
        // register gets $D100-$D1FF.
        vicii_device.end_address = base == 0xd040 ? 0xd03f : 0xd0ff;
        register_device.start_address = (uint16_t)base;
        register_device.end_address = base == 0xd040 ? 0xd0ff : 0xd1ff;
    }
    // The ranges are filled in before this call, so the sources go in with the addresses of the
    // current base.
    memhack_sources(&io, own);
}

int activate(void)
{
    if (memhack_ram_open(&hack, "PLUS60K expansion installed.", kRamSize, ram) < 0) {
        return -1;
    }
    // Starts with the 64's own RAM visible; the expansion's contents stay hidden until bit 7 is
    // written.
    bank = 0;
    sources(true);
    return 0;
}

// If the image cannot be saved, both the RAM and the sources stay as they are and the caller gets
// -1.
int deactivate(void)
{
    if (memhack_image_write(hack.log, hack.label, hack.filename, ram) < 0) {
        return -1;
    }
    std::vector<uint8_t>().swap(ram);
    sources(false);
    return 0;
}

int set_base(int value, void *param)
{
    (void)param;
    if (value == base) {
        return 0;
    }
    if (value != 0xd040 && value != 0xd100) {
        log_message(hack.log, "Unknown PLUS60K base address $%X.", (unsigned int)value);
        return -1;
    }
    // Taking the expansion out saves its RAM to the image; if that fails the old base stays in
    // force.
    if (hack.active && deactivate() < 0) {
        return -1;
    }
    // Has to change between the two calls, since activate sets up the sources from base. The
    // restart also puts bank back to 0.
    base = value;
    if (hack.active && activate() < 0) {
        memhack_lost(&hack);
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"PLUS60Kbase", 0xd100, RES_SHARING_LOCAL, 0, &base, set_base, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"PLUS60Kfilename", "", RES_SHARING_LOCAL, nullptr, &hack.filename,
     memhack_set_filename, &hack},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-plus60kimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "PLUS60Kfilename", nullptr, "<Name>", "Specify name of PLUS60K image", nullptr},
    {"-plus60kbase", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "PLUS60Kbase",
     nullptr, "<Base address>", "Base address of the PLUS60K hack. (0xD040/0xD100)", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int plus60k_resources_init(void)
{
    return memhack_resources_init(&hack, resources_string, resources_int);
}

int plus60k_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void plus60k_resources_shutdown(void)
{
    memhack_resources_shutdown(&hack);
}

int plus60k_enable(int on, int from_snapshot)
{
    return memhack_enable(&hack, on, from_snapshot);
}

int plus60k_active(void)
{
    return hack.active;
}

// Clears just the bank; the RAM contents survive a reset.
void plus60k_reset(void)
{
    bank = 0;
}

uint8_t plus60k_read_by_address(uint16_t addr)
{
    return plus60k_read(addr);
}

// Writes memory and nothing else: no old handler runs, so there is no VIC-II synchronisation and
// no REU trigger.
void plus60k_store_by_address(uint16_t addr, uint8_t value)
{
    if (expansion(addr)) {
        ram[addr - 0x1000] = value;
    } else {
        mem_ram[addr] = value;
    }
}

void plus60k_install(void)
{
    mem_limit_plus60k_init(mem_config_tables.limit);
    // Starts at page 0x10 because $0000-$0FFF always stays in the 64's RAM; page 0 therefore needs
    // no special handlers.
    memhack_replace_ram_handlers(0x10, 0xff, read_for, store_for);
}

/* ------------------------------------------------------------------------ */
/* Snapshot "PLUS60K" */

int plus60k_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "PLUS60K", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    // A failed write skips the ones after it, but the module is closed in any case.
    int bad = snapshot_module_write_word(m, (uint16_t)base) < 0
              || snapshot_module_write_byte(m, bank) < 0
              || snapshot_module_write_byte_array(m, ram.data(), (unsigned int)ram.size()) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int plus60k_snapshot_read(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, "PLUS60K", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    uint16_t b = 0;
    uint8_t k = 0;
    // The RAM is read aside and moved in after the checks, so a short module does not spoil the
    // live block.
    std::vector<uint8_t> contents(kRamSize);
    int bad = snapshot_module_read_word(m, &b) < 0 || snapshot_module_read_byte(m, &k) < 0
              || snapshot_module_read_byte_array(m, contents.data(), kRamSize) < 0;
    snapshot_module_close(m);
    // The bank is used as a flag and shown as bit 7, so values above 1 are refused along with
    // unknown bases.
    bad = bad || (b != 0xd040 && b != 0xd100) || k > 1;
    if (bad) {
        plus60k_enable(0, 1);
        return -1;
    }
    if (!hack.active) {
        // Set directly, ahead of sources(true), which derives the address ranges from it.
        base = b;
        ram.assign(kRamSize, 0);
        sources(true);
        hack.active = true;
    }
    ram = std::move(contents);
    bank = k;
    return 0;
}
