// The +256K expansion: four 64 KiB banks replace the 64's RAM; the register
// at $D100-$D1FF picks the bank of $0000-$0FFF (bits 0-1), of $1000-$FFFF
// (bits 6-7) and of the VIC-II (bits 2-3); bit 4 locks it until reset.
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/c64mem_internal.h"
#include "c64/memory/c64memhacks_internal.h"
#include "cart/ramexp/reu.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

// Replaces the 64's RAM with a block of four 64 KiB banks and lets one register choose separate
// banks for low memory, high memory and the VIC-II. A store to the register is split into the bank
// variables, which the page handlers read on each access, while a change of the video bank is
// passed on through vicii_view. The handlers index the block unchecked, so it must be filled
// before they run and the VIC-II must be moved off it before it is freed. Once the lock bit is
// set, register stores are ignored until a reset or a snapshot load changes it.
constexpr size_t kRamSize = 0x40000;

int activate(void);
int deactivate(void);
void sources(bool on);

// The switching state the family's shared code works on.
memhack_expansion_t hack = {"PLUS256K", "PLUS256K", LOG_DEFAULT, nullptr, false,
                            activate, deactivate, sources, false};
// Empty while the expansion is out. The VIC-II may hold a pointer into it, so each change of
// buffer has to be followed by a new base.
std::vector<uint8_t> ram;
// The last accepted value, kept for the peek; the other variables are its decoded fields.
uint8_t reg;
uint8_t low_bank;
uint8_t high_bank;
uint8_t vic_bank;
uint8_t locked;

// Does nothing while the expansion is inactive or has no RAM, so a reset can call it at any time.
void vicii_view(void)
{
    if (hack.active && !ram.empty()) {
        vicii_set_ram_base(ram.data() + (size_t)vic_bank * 0x10000);
    }
}

void registers_reset(void)
{
    reg = low_bank = high_bank = vic_bank = locked = 0;
}

void plus256k_io_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    // Tested before anything changes, so a locked register keeps its old value as well as its
    // banks.
    if (locked) {
        return;
    }
    reg = value;
    // A value of 0x94 gives high bank 2, low bank 0, the lock set and video bank 1.
    high_bank = value >> 6;
    low_bank = value & 3;
    locked = (value >> 4) & 1;
    uint8_t v = (value >> 2) & 3;
    if (v != vic_bank) {
        vic_bank = v;
        vicii_view();
    }
}

// Programs get 0xff whatever was stored; the real value is available through plus256k_io_peek
// alone.
uint8_t plus256k_io_read(uint16_t addr)
{
    (void)addr;
    return 0xff;
}

uint8_t plus256k_io_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int plus256k_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("$0000-$0FFF bank: %d\n", low_bank);
    monitor_out("$1000-$FFFF bank: %d\n", high_bank);
    monitor_out("VICII-bank : %d\n", vic_bank);
    monitor_out("Register protection: %s\n", locked ? "on" : "off");
    return 0;
}

io_source_t vicii_device = {"VIC-II", IO_DETACH_NONE, nullptr, 0xd000, 0xd0ff, 0x3f, 1,
                            vicii_store, vicii_read, vicii_peek, memhack_vicii_dump,
                            IO_CARTID_NONE, IO_PRIO_HIGH, 0, IO_MIRROR_NONE};
io_source_t register_device = {"+256K", IO_DETACH_RESOURCE, "PLUS256K", 0xd100, 0xd1ff, 0, 1,
                               plus256k_io_store, plus256k_io_read, plus256k_io_peek,
                               plus256k_dump, -121, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};

// The address is used whole, not rebased, since each bank is a full 64 KiB image; the page tables
// make sure that just $0000-$0FFF arrives here.
uint8_t low_read(uint16_t addr)
{
    return ram[addr + (size_t)low_bank * 0x10000];
}

void low_store(uint16_t addr, uint8_t value)
{
    ram[addr + (size_t)low_bank * 0x10000] = value;
}

// With high_bank 2, address $1234 is read from offset 0x21234.
uint8_t high_read(uint16_t addr)
{
    return ram[addr + (size_t)high_bank * 0x10000];
}

void high_store(uint16_t addr, uint8_t value)
{
    ram[addr + (size_t)high_bank * 0x10000] = value;
    // Comes after the store, so a REU transfer started here finds the new byte at $FF00.
    if (addr == 0xff00) {
        reu_dma(-1);
    }
}

mem_read_func_t read_for(unsigned int page)
{
    return page < 0x10 ? low_read : high_read;
}

// Gives nullptr for pages whose present store does not go to RAM; the others split at page 0x10,
// the $1000 border.
mem_store_func_t store_for(unsigned int page, mem_store_func_t old)
{
    if (!memhack_is_ram_store(old)) {
        return nullptr;
    }
    return page < 0x10 ? low_store : high_store;
}

// While the expansion is in, its own VIC-II source stands for the standard ones.
memhack_sources_t io = {&vicii_device, &register_device, nullptr, nullptr};

void sources(bool own)
{
    memhack_sources(&io, own);
}

// The RAM is opened first: on failure neither the registers nor the I/O sources have been touched.
int activate(void)
{
    if (memhack_ram_open(&hack, "PLUS256K hack installed.", kRamSize, ram) < 0) {
        return -1;
    }
    registers_reset();
    vicii_view();
    sources(true);
    return 0;
}

// A failed image write returns before anything is dismantled, leaving the expansion's RAM and
// sources usable.
int deactivate(void)
{
    if (memhack_image_write(hack.log, hack.label, hack.filename, ram) < 0) {
        return -1;
    }
    // Has to come before the swap below, which frees the memory the VIC-II was pointed at.
    vicii_set_ram_base(mem_ram);
    std::vector<uint8_t>().swap(ram);
    sources(false);
    return 0;
}

const resource_string_t resources_string[] = {
    {"PLUS256Kfilename", "", RES_SHARING_LOCAL, nullptr, &hack.filename,
     memhack_set_filename, &hack},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-plus256kimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "PLUS256Kfilename", nullptr, "<Name>", "Specify name of PLUS256K image", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int plus256k_resources_init(void)
{
    return memhack_resources_init(&hack, resources_string, nullptr);
}

int plus256k_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void plus256k_resources_shutdown(void)
{
    memhack_resources_shutdown(&hack);
}

int plus256k_enable(int on, int from_snapshot)
{
    return memhack_enable(&hack, on, from_snapshot);
}

int plus256k_active(void)
{
    return hack.active;
}

void plus256k_reset(void)
{
    registers_reset();
    vicii_view();
}

void plus256k_vicii_view(void)
{
    vicii_view();
}

// Falls back to the 64's RAM when the block is empty, so the unchecked handlers are not reached
// without memory.
uint8_t plus256k_read_by_address(uint16_t addr)
{
    if (ram.empty()) {
        return mem_ram[addr];
    }
    return addr < 0x1000 ? low_read(addr) : high_read(addr);
}

void plus256k_store_by_address(uint16_t addr, uint8_t value)
{
    if (ram.empty()) {
        return;
    }
    if (addr < 0x1000) {
        low_store(addr, value);
    } else {
        // Written directly and not through high_store, so that placing a byte at $FF00 does not
        // start a REU transfer.
        ram[addr + (size_t)high_bank * 0x10000] = value;
    }
}

void plus256k_install(void)
{
    mem_limit_256k_init(mem_config_tables.limit);
    memhack_replace_ram_handlers(0x01, 0xff, read_for, store_for);
    // Page 0 is outside the range of the call above; it follows the low bank like pages 0x01-0x0f.
    mem_zero_page_expansion(low_read, low_store);
}

/* ------------------------------------------------------------------------ */
/* Snapshot "PLUS256K" */

int plus256k_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "PLUS256K", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    int bad = 0;
    // The reader takes these bytes by position, so the order must stay the same on both sides.
    for (uint8_t b : {reg, vic_bank, low_bank, high_bank, locked}) {
        bad = bad || snapshot_module_write_byte(m, b) < 0;
    }
    bad = bad || snapshot_module_write_byte_array(m, ram.data(), (unsigned int)ram.size()) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int plus256k_snapshot_read(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, "PLUS256K", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    uint8_t f[5] = {};
    // The registers and RAM are collected in locals and checked before any live state is replaced.
    std::vector<uint8_t> contents(kRamSize);
    int bad = 0;
    for (uint8_t &v : f) {
        bad = bad || snapshot_module_read_byte(m, &v) < 0;
    }
    bad = bad || snapshot_module_read_byte_array(m, contents.data(), kRamSize) < 0;
    snapshot_module_close(m);
    // The banks have two bits each, the lock one.
    bad = bad || f[1] > 3 || f[2] > 3 || f[3] > 3 || f[4] > 1;
    // A damaged module switches the expansion off, whereas a module that cannot be opened leaves
    // it as it was.
    if (bad) {
        plus256k_enable(0, 1);
        return -1;
    }
    // Stands in for activate, whose image loading is not wanted here; an expansion that is already
    // in keeps its sources.
    if (!hack.active) {
        ram.assign(kRamSize, 0);
        sources(true);
        hack.active = true;
    }
    ram = std::move(contents);
    reg = f[0];
    vic_bank = f[1];
    low_bank = f[2];
    high_bank = f[3];
    locked = f[4];
    // The RAM was moved to another buffer, so the VIC-II needs the new address even if its bank
    // number is unchanged.
    vicii_view();
    return 0;
}
