// Drive memory maps: one read, store and peek handler per page. Unmapped
// pages give back the last byte on the data bus.
#include "drive/core/drivemem.h"

#include "chips/io/i8255a.h"
#include "chips/io/riotcore.h"
#include "chips/io/via.h"
#include "drive/iec/ciad.h"
#include "drive/cpu/drivecpu.h"
#include "drive/ieee/ieeedrive.h"
#include "drive/iec/parallelexp.h"
#include "drive/mfm/wd1770.h"
#include "chips/rtc/ds1216e.h"
#include "drive/cmd/cmdhd.h"
#include "drive/mfm/pc8477.h"
#include "drive/cmd/via4000.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"
#include "drive/iec/via1d1541.h"

namespace {

// Gives each drive unit a table with one handler per 256-byte page, so a CPU access becomes a call
// indexed by the high byte of its address. drive_mem_init first marks every page open, lays the
// model's map over that, lets the parallel expansions and the IEEE-488 drives add theirs, and then
// aims the pointers the CPU goes through. Direct RAM and ROM pointers let plain pages be reached
// without a handler call. Anything that changes the tables must therefore run fill_direct and
// forget_rom_window afterwards, or stale shortcuts stay in use. The two watch tables are shared by
// all units and forward to the unit's own plain tables.
drive_read_func_t *watch_read_tab[0x101];
drive_store_func_t *watch_store_tab[0x101];
// The watch tables hold the same two handlers for every unit, so the first drive_mem_init fills
// them and later calls skip the work.
bool watch_tables_filled = false;

// No chip answers here, so the last bus byte is returned and left unchanged. That lack of side
// effects lets drive_mem_init use the same function as the peek handler of open pages.
uint8_t open_read(drive_unit_context_t *unit, uint16_t addr)
{
    (void)addr;
    return unit->cpu->bus_value;
}

// The CPU still drives the bus when nothing takes the byte, so an open read straight after this
// gives the stored value back. ROM pages keep this handler too, because their maps pass no store
// handler.
void open_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    (void)addr;
    unit->cpu->bus_value = value;
}

uint8_t zero_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = unit->ram[addr & 0xff];
}

void zero_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    unit->ram[addr & 0xff] = value;
}

uint8_t zero_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->ram[addr & 0xff];
}

// Only the low 11 address bits count, so the 2 KiB repeat wherever this handler is mapped: $2105 &
// $7FF gives $0105, a byte of the stack page.
uint8_t ram2k_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = unit->ram[addr & 0x7ff];
}

void ram2k_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    unit->ram[addr & 0x7ff] = value;
}

uint8_t ram2k_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->ram[addr & 0x7ff];
}

// The whole address is the index, with no mirroring. An expansion at $A000 therefore lives at
// offset 0xA000 of unit->ram, and that array must reach as far as the highest page mapped this
// way.
uint8_t ram_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = unit->ram[addr];
}

void ram_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    unit->ram[addr] = value;
}

uint8_t ram_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->ram[addr];
}

// The 32 KiB image stands at $8000-$FFFF, so $C000 becomes offset 0x4000. The byte comes from rom
// and not from exec_rom: a program that reads or sums its own ROM sees the original byte where
// drive_rom_setup_idle_trap has patched the copy.
uint8_t rom_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = unit->rom[addr & 0x7fff];
}

// Leaves bus_value alone, as the other peek handlers do, so a look from the monitor does not
// change what the next open read returns.
uint8_t rom_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->rom[addr & 0x7fff];
}

uint8_t via1_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = viacore_read(unit->via1, addr);
}

// The byte is put on the bus before the chip sees it, in the same order as in the RAM handlers.
// The full address is passed on, and picking the register is left to the VIA core.
void via1_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    viacore_store(unit->via1, addr, value);
}

uint8_t via1_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return viacore_peek(unit->via1, addr);
}

uint8_t via2_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = viacore_read(unit->via2, addr);
}

void via2_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    viacore_store(unit->via2, addr, value);
}

uint8_t via2_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return viacore_peek(unit->via2, addr);
}

// Tells the monitor first, then makes the real access. It has to index read_tab and not
// read_tab_ptr: while watching, read_tab_ptr leads back to this function and the call would
// recurse without end.
uint8_t watch_read(drive_unit_context_t *unit, uint16_t addr)
{
    monitor_watch_note_load(addr, unit->cpu->monspace);
    return unit->cpu->bus_value = unit->cpu_memory->read_tab[addr >> 8](unit, addr);
}

// The store counterpart of watch_read, bound by the same rule: it forwards through store_tab,
// since store_tab_ptr points here while watching.
void watch_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    monitor_watch_note_store(addr, unit->cpu->monspace);
    unit->cpu_memory->store_tab[addr >> 8](unit, addr, value);
}

// The monitor hands back only the context and an address, so the block list is built again and
// searched. The address must equal a block's start; $1801 finds nothing in a VIA at $1800 and
// gives -1, as does a block without a dump function.
int dump_adapter(void *context, uint16_t addr)
{
    auto *unit = static_cast<drive_unit_context_t *>(context);
    drive_mem_ioreg_t blocks[8];
    int n = drive_mem_ioreg_list(unit, blocks, 8);
    for (int i = 0; i < n; ++i) {
        if (blocks[i].start == addr) {
            return blocks[i].dump != nullptr ? blocks[i].dump(unit) : -1;
        }
    }
    return -1;
}

// The monitor's list of the unit's I/O chips.
monitor_ioreg_t *monitor_ioreg_list(void *context)
{
    auto *unit = static_cast<drive_unit_context_t *>(context);
    drive_mem_ioreg_t blocks[8];
    int n = drive_mem_ioreg_list(unit, blocks, 8);
    monitor_ioreg_t *list = nullptr;
    for (int i = 0; i < n; ++i) {
        // The unit travels as the context, which is how dump_adapter gets it back later. A block
        // without a dump function gets no adapter, so the monitor can tell that nothing can be
        // dumped.
        monitor_ioreg_list_add(&list, blocks[i].name, blocks[i].start, blocks[i].end,
                               blocks[i].dump != nullptr ? dump_adapter : nullptr, unit, 0);
    }
    return list;
}

void fill_watch_tables(void)
{
    // The bound is inclusive, because entry 0x100 repeats page 0 in the watch tables as well.
    for (int i = 0; i <= 0x100; ++i) {
        watch_read_tab[i] = watch_read;
        watch_store_tab[i] = watch_store;
    }
    watch_tables_filled = true;
}

// Mirrored RAM gets no direct-fetch base: one base pointer indexed by the full address could not
// fold $2000 back to offset 0.
void set_ram2k(drivecpu_memory_t *m, unsigned int first, unsigned int end)
{
    drive_mem_set_pages(m, first, end, ram2k_read, ram2k_store, ram2k_peek, nullptr, 0);
}

void set_via1(drivecpu_memory_t *m, unsigned int first, unsigned int end)
{
    drive_mem_set_pages(m, first, end, via1_read, via1_store, via1_peek, nullptr, 0);
}

void set_via2(drivecpu_memory_t *m, unsigned int first, unsigned int end)
{
    drive_mem_set_pages(m, first, end, via2_read, via2_store, via2_peek, nullptr, 0);
}

void set_ram(drivecpu_memory_t *m, unsigned int first, unsigned int end)
{
    drive_mem_set_pages(m, first, end, ram_read, ram_store, ram_peek, nullptr, 0);
}

// After the tables changed: a fetch from a ROM window goes through the
// handlers again from the next instruction on, and takes its window again at
// the next jump.
void forget_rom_window(drive_unit_context_t *unit)
{
    drivecpu_context_t *cpu = unit->cpu;
    // Only a window over pages marked in fetch_bus_tab is dropped here, and a unit may still be
    // without a CPU context. Clearing the base together with both bounds leaves no half-valid
    // window behind.
    if (cpu != nullptr && cpu->fetch_bus) {
        cpu->fetch_base = nullptr;
        cpu->fetch_start = 0;
        cpu->fetch_limit = 0;
        cpu->fetch_bus = 0;
    }
}

// ROM pages fetch directly from the ROM image (first..end must not wrap
// round the 32 KiB image).
void set_rom(drivecpu_memory_t *m, unsigned int first, unsigned int end, uint8_t *rom)
{
    // For pages 0xC0 to 0x100 the base is rom + 0x4000 and the limit is 0xC000FFFD: start $C000 in
    // the high half, last fetch address $FFFD in the low half. Stopping three bytes before the end
    // keeps the longest 6502 instruction, three bytes, inside the region.
    drive_mem_set_pages(m, first, end, rom_read, nullptr, rom_peek, rom + ((first << 8) & 0x7fff),
                        (first << 24) | ((end << 8) - 3));
    // This has to follow drive_mem_set_pages, which clears the bus mark of every page it touches.
    for (unsigned int page = first; page < end; ++page) {
        m->fetch_bus_tab[page] = 1;
    }
}

// The 1540, 1541 and 1541-II: 2 KiB RAM, the VIAs mirrored through each 8 KiB
// block the RAM expansions leave free, ROM above.
void map_1541(drive_unit_context_t *unit)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    drive_mem_set_pages(m, 0x00, 0x01, zero_read, zero_store, zero_peek, nullptr, 0);
    set_ram2k(m, 0x01, 0x08);
    set_via1(m, 0x18, 0x1c);
    set_via2(m, 0x1c, 0x20);
    const unsigned int flags[3] = {unit->ram_2000, unit->ram_4000, unit->ram_6000};
    // The blocks start at pages 0x20, 0x40 and 0x60. With i = 1 and no expansion, RAM shows at
    // $4000-$47FF, VIA1 at $5800-$5BFF and VIA2 at $5C00-$5FFF, while $4800-$57FF stays open.
    for (unsigned int i = 0; i < 3; ++i) {
        unsigned int base = 0x20 + i * 0x20;
        if (flags[i]) {
            set_ram(m, base, base + 0x20);
        } else {
            set_ram2k(m, base, base + 0x08);
            set_via1(m, base + 0x18, base + 0x1c);
            set_via2(m, base + 0x1c, base + 0x20);
        }
    }
    // An expansion takes the place of the ROM in its 8 KiB block. Without one the block shows the
    // lower half of the image, which for a 16 KiB ROM is the copy made by drive_rom_setup_image.
    if (unit->ram_8000) {
        set_ram(m, 0x80, 0xa0);
    } else {
        set_rom(m, 0x80, 0xa0, unit->rom);
    }
    if (unit->ram_a000) {
        set_ram(m, 0xa0, 0xc0);
    } else {
        set_rom(m, 0xa0, 0xc0, unit->rom);
    }
    // The top 16 KiB stay ROM whatever expansions are set, since the 6502 takes its reset and
    // interrupt vectors from $FFFA-$FFFF.
    set_rom(m, 0xc0, 0x100, unit->rom);
}

// The 1570 and 1571: the disk controller pages come with their chip; the
// CIA (the 1573's MOS5710) fills $4000-$7FFF where no RAM expansion is.
void map_1571(drive_unit_context_t *unit)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    drive_mem_set_pages(m, 0x00, 0x01, zero_read, zero_store, zero_peek, nullptr, 0);
    // Running to page 0x10 makes the 2 KiB appear a second time at $0800-$0FFF.
    set_ram2k(m, 0x01, 0x10);
    set_via1(m, 0x18, 0x1c);
    set_via2(m, 0x1c, 0x20);
    if (unit->type == DRIVE_TYPE_1573) {
        set_via1(m, 0x10, 0x14);  // the 1571CR decodes the VIAs from $1000 on
        set_via2(m, 0x14, 0x18);
    }
    // A unit whose controller chip has not been created keeps open-bus pages here, so its handlers
    // are not called without a chip behind them.
    if (unit->wd1770 != nullptr) {
        drive_mem_set_pages(m, 0x20, 0x30, wd1770_read, wd1770_store, wd1770_peek, nullptr, 0);
    }
    if (unit->type == DRIVE_TYPE_1573 && unit->cia_1571 != nullptr) {
        drive_mem_set_pages(m, 0x40, 0x80, mos5710_read, mos5710_store, mos5710_peek, nullptr, 0);
    } else if (unit->cia_1571 != nullptr) {
        drive_mem_set_pages(m, 0x40, 0x80, cia1571_read, cia1571_store, cia1571_peek, nullptr, 0);
    }
    // The expansions are laid down after the CIA because later pages replace earlier ones.
    // Starting at page 0x48 leaves $4000-$47FF to the CIA, so its registers stay reachable with
    // this RAM fitted.
    if (unit->ram_4000) {
        set_ram(m, 0x48, 0x60);
    }
    if (unit->ram_6000) {
        set_ram(m, 0x60, 0x80);
    }
    set_rom(m, 0x80, 0x100, unit->rom);
}

// The 1581: 8 KiB RAM, CIA and WD1770 pages from their chips, 32 KiB ROM.
void map_1581(drive_unit_context_t *unit)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    drive_mem_set_pages(m, 0x00, 0x01, zero_read, zero_store, zero_peek, nullptr, 0);
    // The limit 0x01001FFD says that direct fetches run from $0100 to $1FFD, three bytes short of
    // the end of the 8 KiB. Page 0 keeps handlers of its own and has no fetch base.
    drive_mem_set_pages(m, 0x01, 0x20, ram_read, ram_store, ram_peek, unit->ram + 0x100, 0x01001ffd);
    if (unit->cia_1581 != nullptr) {
        drive_mem_set_pages(m, 0x40, 0x60, cia1581_read, cia1581_store, cia1581_peek, nullptr, 0);
    }
    if (unit->wd1770 != nullptr) {
        drive_mem_set_pages(m, 0x60, 0x80, wd1770_read, wd1770_store, wd1770_peek, nullptr, 0);
    }
    // Instructions are fetched from exec_rom while data reads go through rom_read to rom. A
    // patched trap opcode is thus met only when it is executed.
    drive_mem_set_pages(m, 0x80, 0x100, rom_read, nullptr, rom_peek, unit->exec_rom, 0x8000fffd);
}

// The CMD FD-2000 and FD-4000: RAM with the VIA and the floppy controller
// between, 32 KiB ROM; page $F0 goes through the DS1216E in the ROM socket.
uint8_t fd_rom_clock_read(drive_unit_context_t *unit, uint16_t addr)
{
    // The clock is given the ROM byte along with the address and decides what the CPU gets.
    // Without a clock the plain ROM byte goes through.
    uint8_t rom = unit->rom[addr & 0x7fff];
    uint8_t v = unit->rtc != nullptr ? ds1216e_read(unit->rtc, addr, rom) : rom;
    return unit->cpu->bus_value = v;
}

void map_fd(drive_unit_context_t *unit)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    drive_mem_set_pages(m, 0x00, 0x01, zero_read, zero_store, zero_peek, nullptr, 0);
    drive_mem_set_pages(m, 0x01, 0x40, ram_read, ram_store, ram_peek, unit->ram + 0x100, 0x01003ffd);
    if (unit->via_fd != nullptr) {
        drive_mem_set_pages(m, 0x40, 0x4c, via4000_read, via4000_store, via4000_peek, nullptr, 0);
    }
    if (unit->pc8477 != nullptr) {
        drive_mem_set_pages(m, 0x4e, 0x50, pc8477_read, pc8477_store, pc8477_peek, nullptr, 0);
    }
    // RAM resumes at $5000, using the same flat offsets as below $4000. Pages 0x4C and 0x4D
    // between the two chips stay open.
    drive_mem_set_pages(m, 0x50, 0x80, ram_read, ram_store, ram_peek, unit->ram + 0x5000, 0x50007ffd);
    drive_mem_set_pages(m, 0x80, 0x100, rom_read, nullptr, rom_peek, unit->exec_rom, 0x8000fffd);
    // This must come after the ROM mapping above, which also covers page 0xF0. It removes the
    // page's fetch base as well, and it keeps rom_peek so that a monitor peek does not pass
    // through the clock.
    drive_mem_set_pages(m, 0xf0, 0xf1, fd_rom_clock_read, nullptr, rom_peek, nullptr, 0);
}

// The CMD HD: RAM below $4000, its own decoding above (no peek handler of
// its own and no direct fetch: the view of $4000-$7FFF and $C000-$FFFF
// follows the PPI's port C).
void map_cmdhd(drive_unit_context_t *unit)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    drive_mem_set_pages(m, 0x00, 0x01, zero_read, zero_store, zero_peek, nullptr, 0);
    drive_mem_set_pages(m, 0x01, 0x40, ram_read, ram_store, ram_peek, unit->ram + 0x100, 0x01003ffd);
    if (unit->cmdhd != nullptr) {
        drive_mem_set_pages(m, 0x40, 0x100, cmdhd_read, cmdhd_store, nullptr, nullptr, 0);
    }
}

// The RAM bytes of a page whose handler is one of the plain RAM kinds
// (0 zero page, 1 2 KiB mirrored, 2 flat), nullptr for any other kind.
uint8_t *ram_page(drive_unit_context_t *unit, unsigned int page, int kind)
{
    switch (kind) {
        // The kinds mirror the address masks of the handlers. Page 0x21 of kind 1 gives 0x2100 &
        // 0x7FF, offset 0x100, exactly where ram2k_read would look.
        case 0: return unit->ram;
        case 1: return unit->ram + ((page << 8) & 0x7ff);
        case 2: return unit->ram + (page << 8);
        default: return nullptr;
    }
}

// The direct entries of the pages whose handlers only read or write the
// unit's RAM or ROM (and leave the byte on the bus, as the loops do).
void fill_direct(drive_unit_context_t *unit, bool watch)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    for (unsigned int i = 0; i <= 0x100; ++i) {
        // Entry 0x100 stands for page 0, so it has to get the pointer of page 0 and not one 64 KiB
        // further on.
        unsigned int page = i & 0xff;
        drive_read_func_t *read = m->read_tab[i];
        drive_store_func_t *store = m->store_tab[i];
        // A page is recognised by the identity of its handler. Chips, open pages and the FD clock
        // page match none of the three and get -1, which ram_page turns into nullptr. A new plain
        // RAM handler would have to be added here to become direct.
        int rd = read == zero_read ? 0 : read == ram2k_read ? 1 : read == ram_read ? 2 : -1;
        int st = store == zero_store ? 0 : store == ram2k_store ? 1 : store == ram_store ? 2 : -1;
        // Watching empties every entry, otherwise these accesses would bypass watch_read and
        // watch_store. For ROM, page 0xC0 gives rom + 0x4000.
        m->read_direct[i] = watch ? nullptr
                            : read == rom_read ? unit->rom + ((page << 8) & 0x7fff)
                                               : ram_page(unit, page, rd);
        m->store_direct[i] = watch ? nullptr : ram_page(unit, page, st);
    }
}

}  // namespace

// Maps pages first up to but not including end. A null read or store handler leaves the present
// one in place, which is how ROM pages keep the open-bus store. The base, limit and bus mark are
// always overwritten, so a second mapping of a page cannot inherit an older fetch window.
void drive_mem_set_pages(drivecpu_memory_t *mem, unsigned int first, unsigned int end,
                         drive_read_func_t *read, drive_store_func_t *store,
                         drive_peek_func_t *peek, uint8_t *base, uint32_t limit)
{
    // The read handler stands in for a missing peek handler. If both are null, the peek entry
    // stays as it was.
    if (peek == nullptr) {
        peek = read;
    }
    // Entry 0x100 is out of reach here; drive_mem_init copies it from page 0 once the map is
    // complete.
    for (unsigned int page = first; page < end && page < 0x100; ++page) {
        if (read != nullptr) {
            mem->read_tab[page] = read;
        }
        if (store != nullptr) {
            mem->store_tab[page] = store;
        }
        if (peek != nullptr) {
            mem->peek_tab[page] = peek;
        }
        // The base is moved back by the start of the region so that the full address can index it.
        // For the 1581's RAM, ram + 0x100 less 0x100 is ram again, and $0100 finds offset 0x100.
        mem->base_tab[page] = base != nullptr ? base - first * 0x100 : nullptr;
        mem->limit_tab[page] = limit;
        mem->fetch_bus_tab[page] = 0;
    }
}

void drive_mem_init(drive_unit_context_t *unit)
{
    if (!watch_tables_filled) {
        fill_watch_tables();
    }
    drivecpu_memory_t *m = unit->cpu_memory;
    // Starting from open bus removes what an earlier drive type left behind, and the maps below
    // only need to name the pages that are in use.
    for (int i = 0; i <= 0x100; ++i) {
        m->read_tab[i] = open_read;
        m->store_tab[i] = open_store;
        m->peek_tab[i] = open_read;
        m->base_tab[i] = nullptr;
        m->limit_tab[i] = 0;
        m->fetch_bus_tab[i] = 0;
    }
    switch (unit->type) {
        case DRIVE_TYPE_1540:
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1542:
            map_1541(unit);
            break;
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1573:
            map_1571(unit);
            break;
        case DRIVE_TYPE_1581:
            map_1581(unit);
            break;
        case DRIVE_TYPE_2000:
        case DRIVE_TYPE_4000:
            map_fd(unit);
            break;
        case DRIVE_TYPE_CMDHD:
            map_cmdhd(unit);
            break;
        // Types without a case keep open pages at this point; the IEEE-488 models get theirs from
        // ieeedrive_mem_init below.
        default:
            break;
    }
    // Called after the model's own map, so the pages it sets replace the model's.
    parallelexp_mem_init(unit, unit->type);
    unit->cpu->page_one = unit->ram + 0x100;
    ieeedrive_mem_init(unit, unit->type);
    if (unit->cpu->monitor_interface != nullptr) {
        unit->cpu->monitor_interface->mem_ioreg_list_get = monitor_ioreg_list;
    }
    // Copied only now, when nothing further will change page 0. Copying sooner could leave entry
    // 0x100 with an outdated handler.
    m->read_tab[0x100] = m->read_tab[0];
    m->store_tab[0x100] = m->store_tab[0];
    m->peek_tab[0x100] = m->peek_tab[0];
    m->base_tab[0x100] = m->base_tab[0];
    m->limit_tab[0x100] = m->limit_tab[0];
    m->fetch_bus_tab[0x100] = m->fetch_bus_tab[0];
    m->read_tab_ptr = m->read_tab;
    m->store_tab_ptr = m->store_tab;
    m->dummy_read_tab_ptr = m->read_tab;
    m->dummy_store_tab_ptr = m->store_tab;
    m->peek_tab_ptr = m->peek_tab;
    m->base_tab_ptr = m->base_tab;
    m->limit_tab_ptr = m->limit_tab;
    fill_direct(unit, false);  // the tables were just pointed at the plain ones
    forget_rom_window(unit);
    // The pointers were just set to the plain tables, so a watch that was on before the rebuild
    // has to be switched on again. This also empties the direct entries filled two steps earlier.
    if (m->watch_level > 0) {
        drive_mem_toggle_watchpoints(m->watch_level, unit);
    }
}

// Swaps pointers only; the plain tables stay intact underneath. Level 1 watches real loads and
// stores while dummy accesses stay plain, and a level above 1 watches both. The direct entries and
// the current ROM window are redone too, since either would let accesses slip past the watch
// handlers.
void drive_mem_toggle_watchpoints(int level, drive_unit_context_t *unit)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    m->watch_level = level;
    bool watch = level > 0;
    m->read_tab_ptr = watch ? watch_read_tab : m->read_tab;
    m->store_tab_ptr = watch ? watch_store_tab : m->store_tab;
    m->dummy_read_tab_ptr = level > 1 ? watch_read_tab : m->read_tab;
    m->dummy_store_tab_ptr = level > 1 ? watch_store_tab : m->store_tab;
    fill_direct(unit, watch);
    forget_rom_window(unit);
}

// Goes through the active table, so it acts like a CPU read: it can change chip state, sets the
// bus byte and is noted while watching.
uint8_t drive_mem_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu_memory->read_tab_ptr[addr >> 8](unit, addr);
}

// Uses the peek table directly. Watch handlers are not involved, and toggling watchpoints leaves
// this path as it is.
uint8_t drive_mem_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu_memory->peek_tab[addr >> 8](unit, addr);
}

void drive_mem_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu_memory->store_tab_ptr[addr >> 8](unit, addr, value);
}

// Fits the chip's dump to the one-argument form the block list needs. The list goes by drive type
// and not by chips present, so this wrapper and the ones below answer -1 when the chip does not
// exist.
static int via4000_dump_unit(drive_unit_context_t *unit)
{
    return unit->via_fd != nullptr ? via4000_dump(unit, 0) : -1;
}

static int pc8477_dump_unit(drive_unit_context_t *unit)
{
    return unit->pc8477 != nullptr ? pc8477_dump(unit, 0) : -1;
}

static int cmdhd_via10_dump(drive_unit_context_t *unit)
{
    return unit->cmdhd != nullptr ? viacore_dump(unit->cmdhd->via10) : -1;
}

static int cmdhd_via9_dump(drive_unit_context_t *unit)
{
    return unit->cmdhd != nullptr ? viacore_dump(unit->cmdhd->via9) : -1;
}

static int cmdhd_ppi_dump(drive_unit_context_t *unit)
{
    return unit->cmdhd != nullptr ? i8255a_dump(unit->cmdhd->ppi) : -1;
}

static int wd1770_dump_unit(drive_unit_context_t *unit)
{
    return unit->wd1770 != nullptr ? wd1770_dump(unit, 0) : -1;
}

static int riot1_dump(drive_unit_context_t *unit)
{
    return unit->riot1 != nullptr ? riotcore_dump(unit->riot1) : -1;
}

static int riot2_dump(drive_unit_context_t *unit)
{
    return unit->riot2 != nullptr ? riotcore_dump(unit->riot2) : -1;
}

static int via2031_dump(drive_unit_context_t *unit)
{
    return unit->via1_2031 != nullptr ? viacore_dump(unit->via1_2031) : -1;
}

// Chooses the blocks from the drive type alone. The start addresses within one type must differ,
// because dump_adapter identifies a block by its start.
int drive_mem_ioreg_list(drive_unit_context_t *unit, drive_mem_ioreg_t *out, int max)
{
    int n = 0;
    auto add = [&](const char *name, uint16_t start, uint16_t end, int (*dump)(drive_unit_context_t *)) {
        // Blocks beyond max are dropped silently, so the returned count does not exceed the space
        // in out.
        if (n < max) {
            out[n++] = {name, start, end, dump};
        }
    };
    switch (unit->type) {
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250:
        case DRIVE_TYPE_9000:
            add("RIOT1", 0x0200, 0x021f, riot1_dump);
            add("RIOT2", 0x0280, 0x029f, riot2_dump);
            break;
        case DRIVE_TYPE_1540:
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1542:
            add("VIA1", 0x1800, 0x180f, via1d1541_dump);
            add("VIA2", 0x1c00, 0x1c0f, via2d_dump);
            break;
        case DRIVE_TYPE_2031:
            add("VIA1", 0x1800, 0x180f, via2031_dump);  // the VIA on the IEEE-488 bus
            add("VIA2", 0x1c00, 0x1c0f, via2d_dump);
            break;
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1573:
            add("VIA1", 0x1800, 0x180f, via1d1541_dump);
            add("VIA2", 0x1c00, 0x1c0f, via2d_dump);
            add("WD1770", 0x2000, 0x2003, wd1770_dump_unit);
            // Both cases dump through cia1571_dump, but the 1573's chip is listed with 32
            // addresses and the plain CIA with 16.
            if (unit->type == DRIVE_TYPE_1573) {
                add("MOS5710", 0x4000, 0x401f, cia1571_dump);
            } else {
                add("CIA", 0x4000, 0x400f, cia1571_dump);
            }
            break;
        case DRIVE_TYPE_1581:
            add("CIA", 0x4000, 0x400f, cia1581_dump);
            add("WD1770", 0x6000, 0x6003, wd1770_dump_unit);
            break;
        case DRIVE_TYPE_2000:
        case DRIVE_TYPE_4000:
            // The FD-2000 has the DP8473, the FD-4000 the PC8477 that also
            // takes ED disks.
            add("VIA", 0x4000, 0x400f, via4000_dump_unit);
            add(unit->type == DRIVE_TYPE_2000 ? "DP8473" : "PC8477", 0x4e00, 0x4e07, pc8477_dump_unit);
            break;
        case DRIVE_TYPE_CMDHD:
            add("VIA", 0x8000, 0x800f, cmdhd_via10_dump);
            add("VIA", 0x8400, 0x840f, cmdhd_via9_dump);
            add("I8255A", 0x8800, 0x8803, cmdhd_ppi_dump);
            break;
        // A type without a case yields an empty list and a log line; it is not treated as an error
        // by the return value.
        default:
            log_message(LOG_DEFAULT, "DRIVEMEM: Unknown drive type `%u'.", unit->type);
            break;
    }
    return n;
}
