// The C64 256K expansion: 256 KiB in sixteen 16 KiB segments; two ports of a
// PIA-like register block (port A at base, control A at base + 1, port B at
// base + 2, control B at base + 3, repeated through 128 bytes) choose the
// segment of each quarter of the address space: port A's nibbles for
// $0000-$7FFF, port B's for $8000-$FFFF. Port B bits 6-7 also choose the
// 64 KiB the VIC-II fetches from.
#include "c64/memory/c64_256k.h"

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

// Splits the CPU's address space into four 16 KiB quarters, maps each to a segment of a private
// RAM block and points the VIC-II at a segment of its own. A register store changes seg, which the
// page handlers look up on each access, so switching needs no table rebuild; the VIC-II works from
// a base pointer and has to be told through vicii_view. The block lives from activate or a
// snapshot load until deactivate. The page handlers index it unchecked, so they must not run while
// it is empty.
constexpr size_t kRamSize = 0x40000;
constexpr int kCartId = -122;

int activate(void);
int deactivate(void);
void plug(bool on);

// The switching state the family's shared code works on.
memhack_expansion_t hack = {"C64_256K", "256K", LOG_DEFAULT, nullptr, false,
                            activate, deactivate, plug, true};
// Empty while the expansion is out, which is what vicii_view and the by-address helpers test.
// Replacing or freeing the buffer invalidates the VIC-II's base pointer until it is set again.
std::vector<uint8_t> ram;
uint8_t pra, ddra, cra, prb, ddrb, crb;
// Values stay within 0-15, so the highest index a handler can form is 15 * 0x4000 + 0x3fff =
// 0x3ffff, the last byte of the block.
uint8_t seg[4];
// The last bank given to c64_256k_set_vbank, kept because a port B store has to recompute vic_seg
// without a new bank being passed in.
uint8_t vbank;
uint8_t vic_seg;
int base = 0xdf80;
io_source_list_t *item;

// The values depend on each other: 0xdc splits into segments 12 and 13, 0xfe into 14 and 15, and
// vic_seg is (15 & 12) + 0. Port stores skip a value equal to the old one, so a port that
// disagreed with its segments would not be corrected by writing it again.
void registers_reset(void)
{
    ddra = ddrb = 0;
    pra = 0xdc;
    prb = 0xfe;
    // Bit 2 set makes the first store to a port address reach the port itself and not its
    // direction register.
    cra = crb = 4;
    vbank = 0;
    vic_seg = 12;
    seg[0] = 12;
    seg[1] = 13;
    seg[2] = 14;
    seg[3] = 15;
}

void vicii_view(void)
{
    if (hack.active && !ram.empty()) {
        vicii_set_ram_base(ram.data() + (size_t)vic_seg * 0x4000);
        // The base already points at the chosen segment, so the bank within it has to be 0; any
        // other bank would add its 16 KiB offset a second time.
        mem_set_vbank(0);
    }
}

void c64_256k_io_store(uint16_t addr, uint8_t value)
{
    switch (addr & 3) {
        case 0:
            // Control bit 2 decides whether this address is the port or its direction register.
            // The direction value is kept for reading back and does not mask the segment bits.
            if (cra & 4) {
                if (value != pra) {
                    pra = value;
                    seg[0] = value & 0x0f;
                    seg[1] = value >> 4;
                }
            } else {
                ddra = value;
            }
            break;
        case 1:
            cra = value & 0x3f;
            break;
        case 2:
            if (crb & 4) {
                if (value != prb) {
                    // Has to be worked out before prb is overwritten; a store that leaves bits 6-7
                    // alone does not touch the VIC-II.
                    bool vic_moves = ((value ^ prb) & 0xc0) != 0;
                    prb = value;
                    seg[2] = value & 0x0f;
                    seg[3] = value >> 4;
                    if (vic_moves) {
                        // With vbank 1, a store of 0x40 gives seg[3] = 4, so vic_seg is 4 + 1 = 5
                        // and fetches start at 0x14000 in the block.
                        vic_seg = (uint8_t)((seg[3] & 12) + vbank);
                        vicii_view();
                    }
                }
            } else {
                ddrb = value;
            }
            break;
        default:
            crb = value & 0x3f;
            break;
    }
}

// Reading changes no state, so the device entry can name this function twice.
uint8_t c64_256k_io_read(uint16_t addr)
{
    switch (addr & 3) {
        case 0:
            return (cra & 4) ? pra : ddra;
        case 1:
            return cra;
        case 2:
            return (crb & 4) ? prb : ddrb;
        default:
            return crb;
    }
}

int c64_256k_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("$0000-$3FFF segment: %d\n", seg[0]);
    monitor_out("$4000-$7FFF segment: %d\n", seg[1]);
    monitor_out("$8000-$BFFF segment: %d\n", seg[2]);
    monitor_out("$C000-$FFFF segment: %d\n", seg[3]);
    return 0;
}

io_source_t device = {"C64 256K", IO_DETACH_RESOURCE, "C64_256K", 0xdf80, 0xdfff, 3, 1,
                      c64_256k_io_store, c64_256k_io_read, c64_256k_io_read, c64_256k_dump,
                      kCartId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};

// Finds the quarter from address bits 14-15 at run time, for callers outside the page tables. The
// RAM block must not be empty.
inline uint8_t &cell(uint16_t addr)
{
    return ram[(size_t)(addr & 0x3fff) + (size_t)seg[addr >> 14] * 0x4000];
}

// The quarter is a template argument because a page handler receives just an address; the segment
// is still read at access time.
template <int Q>
uint8_t quarter_read(uint16_t addr)
{
    return ram[(size_t)(addr & 0x3fff) + (size_t)seg[Q] * 0x4000];
}

template <int Q>
void quarter_store(uint16_t addr, uint8_t value)
{
    ram[(size_t)(addr & 0x3fff) + (size_t)seg[Q] * 0x4000] = value;
    // The byte is in RAM before the REU is started, so a transfer that covers $FF00 sees the new
    // value.
    if (Q == 3 && addr == 0xff00) {
        reu_dma(-1);
    }
}

mem_read_func_t read_for(unsigned int page)
{
    static constexpr mem_read_func_t reads[4] = {quarter_read<0>, quarter_read<1>,
                                                 quarter_read<2>, quarter_read<3>};
    // 64 pages make a quarter: page 0x9f gives 2, the handler for $8000-$BFFF.
    return reads[page >> 6];
}

// Answers nullptr for a page whose present store is not a RAM store, such as one leading to I/O.
mem_store_func_t store_for(unsigned int page, mem_store_func_t old)
{
    static constexpr mem_store_func_t stores[4] = {quarter_store<0>, quarter_store<1>,
                                                   quarter_store<2>, quarter_store<3>};
    return memhack_is_ram_store(old) ? stores[page >> 6] : nullptr;
}

int activate(void)
{
    if (memhack_ram_open(&hack, "256K hack installed.", kRamSize, ram) < 0) {
        return -1;
    }
    registers_reset();
    vicii_view();
    return 0;
}

// If the image cannot be written the function leaves early with the RAM still in place, so the
// contents are not lost.
int deactivate(void)
{
    if (memhack_image_write(hack.log, hack.label, hack.filename, ram) < 0) {
        return -1;
    }
    // The VIC-II must be back on the 64's own RAM before the swap frees the block it was fetching
    // from.
    vicii_set_ram_base(mem_ram);
    std::vector<uint8_t>().swap(ram);
    return 0;
}

// Tests item in both directions, so repeated calls neither register the device twice nor
// unregister it twice.
void plug(bool on)
{
    if (on && item == nullptr) {
        item = io_source_register(&device);
    } else if (!on && item != nullptr) {
        io_source_unregister(item);
        item = nullptr;
    }
}

int set_base(int value, void *param)
{
    (void)param;
    if (value == base) {
        return 0;
    }
    if (value != 0xde00 && value != 0xde80 && value != 0xdf00 && value != 0xdf80) {
        log_message(hack.log, "Unknown 256K base %X.", (unsigned int)value);
        return -1;
    }
    device.start_address = (uint16_t)value;
    device.end_address = (uint16_t)(value + 127);
    if (hack.active) {
        plug(false);
        plug(true);
    }
    base = value;
    return 0;
}

const resource_int_t resources_int[] = {
    {"C64_256Kbase", 0xdf80, RES_SHARING_LOCAL, 0, &base, set_base, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"C64_256Kfilename", "", RES_SHARING_LOCAL, nullptr, &hack.filename,
     memhack_set_filename, &hack},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-256kimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "C64_256Kfilename",
     nullptr, "<Name>", "Specify name of 256K image", nullptr},
    {"-256kbase", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "C64_256Kbase",
     nullptr, "<Base address>",
     "Base address of the 256K hack. (0xDE00/0xDE80/0xDF00/0xDF80)", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int c64_256k_resources_init(void)
{
    return memhack_resources_init(&hack, resources_string, resources_int);
}

int c64_256k_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void c64_256k_resources_shutdown(void)
{
    memhack_resources_shutdown(&hack);
}

int c64_256k_enable(int on, int from_snapshot)
{
    return memhack_enable(&hack, on, from_snapshot);
}

int c64_256k_active(void)
{
    return hack.active;
}

void c64_256k_reset(void)
{
    registers_reset();
    vicii_view();
}

void c64_256k_vicii_view(void)
{
    vicii_view();
}

// While active, the bank is folded into vic_seg: bank 2 with prb at 0xfe gives 2 + 12 = 14, offset
// 0x38000.
void c64_256k_set_vbank(int bank)
{
    if (!hack.active) {
        mem_set_vbank(bank);
        return;
    }
    vbank = (uint8_t)(bank & 3);
    vic_seg = (uint8_t)(vbank + ((prb >> 4) & 12));
    vicii_view();
}

uint8_t c64_256k_read_by_address(uint16_t addr)
{
    return ram.empty() ? mem_ram[addr] : cell(addr);
}

// Writes the byte alone; unlike quarter_store, an address of $FF00 starts no REU transfer.
void c64_256k_store_by_address(uint16_t addr, uint8_t value)
{
    if (!ram.empty()) {
        cell(addr) = value;
    }
}

void c64_256k_install(void)
{
    mem_limit_256k_init(mem_config_tables.limit);
    memhack_replace_ram_handlers(0x01, 0xff, read_for, store_for);
    // Page 0 is left out of the range above and gets its handlers through this separate call.
    mem_zero_page_expansion(quarter_read<0>, quarter_store<0>);
}

/* ------------------------------------------------------------------------ */
/* Snapshot "C64_256K" */

namespace {

constexpr const char *kSnapName = "C64_256K";

}  // namespace

int c64_256k_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    int bad = snapshot_module_write_word(m, (uint16_t)base) < 0;
    // This order is the file format; c64_256k_snapshot_read picks the bytes out by position.
    for (uint8_t b : {ddra, pra, cra, ddrb, prb, crb, vbank, seg[0], seg[1], seg[2], seg[3]}) {
        bad = bad || snapshot_module_write_byte(m, b) < 0;
    }
    bad = bad || snapshot_module_write_byte_array(m, ram.data(), (unsigned int)ram.size()) < 0;
    // The module is closed even after a failed write, and either failure is reported.
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int c64_256k_snapshot_read(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    uint16_t b = 0;
    uint8_t f[11] = {};
    // Everything is read into locals first, so a truncated module cannot leave the registers half
    // loaded.
    std::vector<uint8_t> contents(kRamSize);
    int bad = snapshot_module_read_word(m, &b) < 0;
    for (uint8_t &v : f) {
        bad = bad || snapshot_module_read_byte(m, &v) < 0;
    }
    bad = bad || snapshot_module_read_byte_array(m, contents.data(), kRamSize) < 0;
    snapshot_module_close(m);
    // Control registers keep 6 bits, the bank 2, the segments 4.
    bad = bad || (b != 0xde00 && b != 0xde80 && b != 0xdf00 && b != 0xdf80) || f[2] > 0x3f
          || f[5] > 0x3f || f[6] > 3 || f[7] > 15 || f[8] > 15 || f[9] > 15 || f[10] > 15;
    if (bad) {
        c64_256k_enable(0, 1);
        return -1;
    }
    if (!hack.active) {
        // A fresh RAM block: the snapshot's contents replace whatever loads.
        ram.assign(kRamSize, 0);
        hack.active = true;
    }
    set_base(b, nullptr);
    // Needed when the base did not change, as set_base then returns early; otherwise the device is
    // already in and this does nothing.
    plug(true);
    ram = std::move(contents);
    ddra = f[0];
    pra = f[1];
    cra = f[2];
    ddrb = f[3];
    prb = f[4];
    crb = f[5];
    vbank = f[6];
    seg[0] = f[7];
    seg[1] = f[8];
    seg[2] = f[9];
    seg[3] = f[10];
    vic_seg = (uint8_t)((prb >> 6) * 4 + vbank);
    // The move above replaced the buffer, so the VIC-II's pointer has to be renewed even if
    // vic_seg is the same.
    vicii_view();
    return 0;
}
