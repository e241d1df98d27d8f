// RAMLink's registers in $DE00-$DFFF, the take-over of the other devices'
// I/O sources (map, unmap and the $DE00 source selection), and the PPI's
// ports on the CMD parallel bus.
#include "c64/bus/c64export.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/ramexp/ramlink_internal.h"
#include "drive/cmd/cmdbus.h"
#include "drive/core/drive.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace ramlink {

namespace {

constexpr int kGeoRamId = -102;
constexpr int kReuId = -105;

// Stands in for the real reads when the monitor peeks: ppi_read(), for one, would run the drives.
uint8_t peek_zero(uint16_t addr)
{
    (void)addr;
    return 0;
}

int dump_nothing(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return 0;
}

// The address alone decides, whatever byte is written: $DF7E maps the registers in and $DF7F maps
// them out. This source keeps its handler while the others are unmapped, or there would be no way
// back in.
void map_store(uint16_t addr, uint8_t value)
{
    (void)value;
    if (addr == 0x7e) {
        io_map();
    } else if (addr == 0x7f && rl.io_mapped) {
        io_unmap();
    }
}

// Finds the byte behind an address in $DE00-$DEFF, or null when neither memory of RAMLink is
// selected. With int_page 0x300 and select 0, $DE12 is int_ram[0x312].
uint8_t *io1_cell(uint16_t addr)
{
    if (rl.io1_select == 0) {
        return &rl.int_ram[rl.int_page + (addr & 0xff)];
    }
    if (rl.io1_select == 1 && rl.card_window >= 0) {
        return &rl.card[(size_t)rl.card_window + (addr & 0xff)];
    }
    return nullptr;
}

uint8_t io1_read(uint16_t addr)
{
    uint8_t *cell = io1_cell(addr);
    // With no memory selected the read returns what the VIC-II fetches in phase 1, as on an open
    // bus.
    return cell != nullptr ? *cell : vicii_read_phi1();
}

void io1_store(uint16_t addr, uint8_t value)
{
    if (uint8_t *cell = io1_cell(addr)) {
        *cell = value;
    }
}

// $DF22 opens the way to the REU and $DF20 closes it; $DF21 is passed on only in between, as the
// REU's register 1.
void reu_port_store(uint16_t addr, uint8_t value)
{
    if (addr == 0x20) {
        rl.reu_pass = false;
    } else if (addr == 0x22) {
        rl.reu_pass = true;
    } else if (addr == 0x21 && rl.reu_pass && rl.reu_io2 >= 0) {
        // the REU's command register, through its own store
        const io_source_t &reu = rl.others[(size_t)rl.reu_io2].saved;
        // The saved copy is used because the live source's store may have been set to null to hide
        // the REU.
        if (reu.store != nullptr) {
            reu.store(1, value);
        }
    }
}

void ppi_store(uint16_t addr, uint8_t value)
{
    i8255a_store(&rl.ppi, addr & 3, value);
}

uint8_t ppi_read(uint16_t addr)
{
    return i8255a_read(&rl.ppi, addr & 3);
}

void dos_map_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    // The flag takes effect when slot 0's configuration is applied again, so the two lines belong
    // together.
    rl.dos_mapped = true;
    cart_apply_slot0_config();
}

void dos_unmap_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    rl.dos_mapped = false;
    cart_apply_slot0_config();
}

void page_store(uint16_t addr, uint8_t value)
{
    (void)value;
    // The page comes from the address: $DF85 selects page 5, offset 0x500. The mask allows at most
    // 0x1f00, the last page of the 8 KiB, so io1_cell() stays in bounds.
    rl.int_page = (uint32_t)(addr & 0x1f) * 256;
}

void card_address_store(uint16_t addr, uint8_t value)
{
    unsigned int reg = addr & 3;
    if (reg < 3) {
        unsigned int shift = 8 * (reg + 1);
        // Registers 0-2 replace bits 8-15, 16-23 and 24-31, so 0x23 written to $DFA1 sets bits
        // 16-23. The low byte stays 0 because the window is a whole page and the CPU address
        // supplies those bits. Register 3 changes nothing.
        rl.card_addr = (rl.card_addr & ~(0xffu << shift)) | ((uint32_t)value << shift);
        rl.card_addr &= ~0xffu;
    }
    card_window_update();
}

void rtc_store(uint16_t addr, uint8_t value)
{
    if (rl.rtc != nullptr) {
        rtc72421_write(rl.rtc, addr & 0x0f, value);
    }
}

uint8_t rtc_read(uint16_t addr)
{
    // Without a clock, reads give 0 and writes are dropped.
    return rl.rtc != nullptr ? rtc72421_read(rl.rtc, addr & 0x0f) : 0;
}

void io1_select_store(uint16_t addr, uint8_t value)
{
    (void)value;
    // Again the address carries the value: $DFC2 selects source 2. The starting value 7 cannot be
    // written here and counts as "other devices" in io_update_io1().
    rl.io1_select = addr & 3;
    io_update_io1();
}

// The handlers are kept apart from the sources because give_ops() sets those in the sources to
// null while RAMLink is unmapped.
struct Ops {
    void (*store)(uint16_t, uint8_t);
    uint8_t (*read)(uint16_t);
};

// The mask 0xff hands the handlers the low byte of the address, which is why they compare with
// 0x7e and not 0xdf7e.
#define RL_SOURCE(start, end, store, read, peek, dumper)                                         \
    {"RAMLink", IO_DETACH_CART, nullptr, start, end, 0xff, 1, store, read, peek, dumper, kId,      \
     IO_PRIO_HIGH, 0, IO_MIRROR_NONE}

// Must stay in the same order as sources[], since give_ops() uses one index for both.
constexpr Ops ops[kSources] = {
    {map_store, nullptr},       {io1_store, io1_read},           {reu_port_store, nullptr},
    {ppi_store, ppi_read},      {dos_map_store, nullptr},        {dos_unmap_store, nullptr},
    {page_store, nullptr},      {card_address_store, nullptr},   {rtc_store, rtc_read},
    {io1_select_store, nullptr},
};

export_t exports[kSources];
// nodes and added remember what is registered, so registering or unregistering twice does no harm.
io_source_list_t *nodes[kSources];
bool added[kSources];

void give_ops(unsigned int i, bool on)
{
    sources[i].store = on ? ops[i].store : nullptr;
    sources[i].read = on ? ops[i].read : nullptr;
}

// A source with null handlers stays registered but no longer answers. Switching it on puts back
// the handlers saved at capture.
void set_other(Captured &c, bool on)
{
    c.source->store = on ? c.saved.store : nullptr;
    c.source->read = on ? c.saved.read : nullptr;
}

void set_other_at(int index, bool on)
{
    if (index >= 0) {
        set_other(rl.others[(size_t)index], on);
    }
}

bool own(const io_source_t *s)
{
    return s >= &sources[0] && s < &sources[kSources];
}

// Compares pointers without following s, so it may be asked about a device that has already gone.
bool registered(const io_source_t *s)
{
    for (unsigned int page : {0xdeu, 0xdfu}) {
        for (io_source_list_t *n = c64io_page_list(page)->next; n != nullptr; n = n->next) {
            if (n->device == s) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The first two places are fixed by kMapSource and kIo1Source, and the whole order is matched by
// ops[].
io_source_t sources[kSources] = {
    RL_SOURCE(0xdf7e, 0xdf7f, map_store, nullptr, nullptr, nullptr),
    RL_SOURCE(0xde00, 0xdeff, io1_store, io1_read, peek_zero, dump_nothing),
    RL_SOURCE(0xdf20, 0xdf22, reu_port_store, nullptr, nullptr, dump),
    RL_SOURCE(0xdf40, 0xdf43, ppi_store, ppi_read, peek_zero, dump),
    RL_SOURCE(0xdf60, 0xdf60, dos_map_store, nullptr, nullptr, dump),
    RL_SOURCE(0xdf70, 0xdf70, dos_unmap_store, nullptr, nullptr, dump),
    RL_SOURCE(0xdf80, 0xdf9f, page_store, nullptr, nullptr, dump),
    RL_SOURCE(0xdfa0, 0xdfa3, card_address_store, nullptr, nullptr, dump),
    RL_SOURCE(0xdfb0, 0xdfbf, rtc_store, rtc_read, peek_zero, dump),
    RL_SOURCE(0xdfc0, 0xdfc3, io1_select_store, nullptr, nullptr, dump),
};

#undef RL_SOURCE

void io_register_all(void)
{
    for (unsigned int i = 0; i < kSources; i++) {
        give_ops(i, true);
        // The $DE00 source goes into the export's first I/O field, the $DF00 sources into its
        // second.
        exports[i] = {"RAMLink", 1, 0, i == kIo1Source ? &sources[i] : nullptr,
                      i == kIo1Source ? nullptr : &sources[i], kId};
        if (!added[i]) {
            export_add(&exports[i]);
            added[i] = true;
        }
        if (nodes[i] == nullptr) {
            nodes[i] = io_source_register(&sources[i]);
        }
    }
}

void io_unregister_all(void)
{
    for (unsigned int i = 0; i < kSources; i++) {
        if (nodes[i] != nullptr) {
            io_source_unregister(nodes[i]);
            nodes[i] = nullptr;
        }
        if (added[i]) {
            export_remove(&exports[i]);
            added[i] = false;
        }
        // The handlers are left complete, whatever mapping was in force, for the next
        // registration.
        give_ops(i, true);
    }
}

// Records the other devices' sources on both pages so that they can be hidden and shown. The
// indexes of the GEO-RAM and the REU are noted because io_unmap(), io_map() and io_update_io1()
// treat these two apart from the rest.
void io_capture(void)
{
    rl.others.clear();
    rl.georam_io1 = rl.georam_io2 = rl.reu_io2 = -1;
    for (unsigned int page : {0xdeu, 0xdfu}) {
        for (io_source_list_t *n = c64io_page_list(page)->next; n != nullptr; n = n->next) {
            io_source_t *s = n->device;
            if (own(s)) {
                continue;
            }
            int index = (int)rl.others.size();
            // The copy is taken before the priority and end address are changed below, so the
            // originals can be put back later.
            rl.others.push_back({s, *s, page == 0xde});
            if (s->cart_id == kGeoRamId && page == 0xde) {
                rl.georam_io1 = index;
            } else if (s->cart_id == kGeoRamId) {
                rl.georam_io2 = index;
                s->io_source_prio = IO_PRIO_LOW;
            } else if (s->cart_id == kReuId && page == 0xdf) {
                rl.reu_io2 = index;
                s->io_source_prio = IO_PRIO_LOW;
                // Leaves $DF80-$DFFF to RAMLink's registers and the GEO-RAM instead of the REU.
                // The lower priority settles the addresses below, where RAMLink's own sources
                // overlap it.
                s->end_address = 0xdf7f;
            }
        }
    }
    rl.captured = true;
}

void io_restore_captured(void)
{
    // Only the fields RAMLink changed go back, and only into sources that are
    // still registered: a device may have moved or left meanwhile.
    for (Captured &c : rl.others) {
        if (registered(c.source)) {
            c.source->store = c.saved.store;
            c.source->read = c.saved.read;
            c.source->io_source_prio = c.saved.io_source_prio;
            c.source->end_address = c.saved.end_address;
        }
    }
    rl.others.clear();
    rl.georam_io1 = rl.georam_io2 = rl.reu_io2 = -1;
    rl.captured = false;
}

void io_unmap(void)
{
    for (unsigned int i = 0; i < kSources; i++) {
        // All handlers but the map register's go, so a write to $DF7E can still bring them back.
        give_ops(i, i == kMapSource);
    }
    bool direct = rl.mode == 0;
    // In direct mode the GEO-RAM and the REU show while RAMLink is unmapped; in normal mode they
    // are hidden. An index of -1 is skipped.
    for (int index : {rl.georam_io1, rl.georam_io2, rl.reu_io2}) {
        set_other_at(index, direct);
    }
    for (size_t i = 0; i < rl.others.size(); i++) {
        // Other devices on the $DE00 page get it back in either mode, since io_update_io1() may
        // have silenced them.
        if (rl.others[i].io1 && (int)i != rl.georam_io1) {
            set_other(rl.others[i], true);
        }
    }
    rl.io_mapped = rl.dos_mapped = rl.reu_pass = false;
    cart_apply_slot0_config();
}

void io_map(void)
{
    for (unsigned int i = 0; i < kSources; i++) {
        give_ops(i, true);
    }
    // While RAMLink is mapped both devices answer on the $DF00 page, whatever the mode.
    set_other_at(rl.reu_io2, true);
    set_other_at(rl.georam_io2, true);
    // Comes after the loop above, which gave the $DE00 source its handlers unconditionally; this
    // takes them away again if another source is selected.
    io_update_io1();
    rl.io_mapped = true;
    cart_apply_slot0_config();
}

void io_update_io1(void)
{
    bool card = rl.size_mib > 0 && !rl.card.empty();
    // Select 0 is the internal RAM, 1 the card, 2 the GEO-RAM and anything else the remaining
    // devices. With select 1 and no card RAMLink gives up the page, and the remaining devices
    // answer as for 3.
    bool own_window = rl.io1_select == 0 || (rl.io1_select == 1 && card);
    for (size_t i = 0; i < rl.others.size(); i++) {
        Captured &c = rl.others[i];
        if (!c.io1) {
            continue;
        }
        bool georam = (int)i == rl.georam_io1;
        if (own_window) {
            set_other(c, false);
        } else if (rl.io1_select == 2) {
            set_other(c, georam);
        } else {
            set_other(c, !georam);
        }
    }
    give_ops(kIo1Source, own_window);
}

void card_window_update(void)
{
    // Address bits 20-25 choose the block; higher bits are ignored. With a 5 MiB card, address
    // 0x523400 looks up block 5, which mirrors block 4, so the window lies at 0x423400.
    int8_t block = rl.block_map[(rl.card_addr >> 20) & 0x3f];
    if (rl.card.empty() || block < 0) {
        rl.card_window = -1;
        return;
    }
    rl.card_window = (int64_t)(rl.card_addr & 0xfffff) + (int64_t)block * kMiB;
}

int dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("IO mapped?: %s\n", rl.io_mapped ? "Yes" : "No");
    monitor_out("DOS mapped?: %s\n", rl.dos_mapped ? "Yes" : "No");
    monitor_out("Mode: %s\n", rl.mode ? "Normal" : "Direct");
    monitor_out("RAMCard Size: %d MiB\n", rl.size_mib);
    monitor_out("IO1 source: %u\n", (unsigned int)rl.io1_select);
    monitor_out("I8255A at $DF40\n");
    return i8255a_dump(&rl.ppi);
}

/* ------------------------------------------------------------------------ */
/* PPI ports: A data, B control (bit 0 CPU-side ultimax off, bit 5 strobe),
   C bits 0-1 the ROM bank in, bits 6-7 the bus handshake out. */

namespace {

// Peeks and the dump pass the register plus 4 and must not run the drives.
void catch_up(int port)
{
    if (port < 4) {
        // The drives are run up to the present clock first, so they see a bus change at its proper
        // time and the computer reads what they have put there by now.
        drive_cpu_execute_all(maincpu_clock);
    }
}

void set_pa(i8255a_state_t *, uint8_t value, int port)
{
    catch_up(port);
    rl.ppi_out[0] = value;
    // A control word that makes port A an input hands in what the port reads;
    // an input drives nothing, so the computer releases the data lines.
    // Not checked on a real RAMLink: whether its bus drivers follow the PPI's
    // direction. Settled by: a CMD HD program reading the bus while the
    // RAMLink's port A is an input.
    cmdbus.cpu_data = (rl.ppi.ppi_control & 0x10) ? 0xff : value;
    cmdbus_update();
}

void set_pb(i8255a_state_t *, uint8_t value, int port)
{
    catch_up(port);
    // The previous value is needed for two edges, the ultimax bit and the strobe, so it is read
    // before ppi_out is overwritten.
    uint8_t old = rl.ppi_out[1];
    // Bit 0 set takes the CPU side out of ultimax (the KERNAL shows); the
    // modes are kept, so a later recombination of the lines keeps them.
    if ((old ^ value) & 1) {
        rl.slot0_phi1 = 2;
        rl.slot0_phi2 = (value & 1) ? 2 : 3;
        if (rl.active) {
            cart_set_slot0_config(rl.slot0_phi1, rl.slot0_phi2, 0);
        }
    }
    rl.ppi_out[1] = value;
    // Bits 0-4 are no handshake lines and are held high; bits 5-7 reach the bus as written.
    cmdbus.cpu_handshake = value | 0x1f;
    // The strobe is active low, so bit 5 is inverted. The old level goes along to show an edge:
    // from 0x20 to 0x00 this passes true and false.
    cmdbus_cpu_strobe(!(value & 0x20), !(old & 0x20));
    cmdbus_update();
}

void set_pc(i8255a_state_t *, uint8_t value, int port)
{
    (void)port;
    rl.ppi_out[2] = value;
    // Two bits select one of four 16 KiB banks, which together cover the 64 KiB ROM: value 2 gives
    // offset 0x8000.
    rl.rom_offset = (uint32_t)(value & 3) * 0x4000;
    cart_apply_slot0_config();
}

uint8_t get_pa(i8255a_state_t *, int port)
{
    catch_up(port);
    return cmdbus.bus_data;
}

uint8_t get_pb(i8255a_state_t *, int port)
{
    (void)port;
    return rl.ppi_in[1];
}

uint8_t get_pc(i8255a_state_t *, int port)
{
    catch_up(port);
    // Bits 6-7 come from the bus and are inverted, the rest from the input latch. With ppi_in at
    // 0xff and bus_handshake 0x40 the result is 0x7f ^ 0xc0 = 0xbf.
    return (uint8_t)(((rl.ppi_in[2] & 0x3f) | (cmdbus.bus_handshake & 0xc0)) ^ 0xc0);
}

}  // namespace

void ppi_install(void)
{
    rl.ppi.set_pa = set_pa;
    rl.ppi.set_pb = set_pb;
    rl.ppi.set_pc = set_pc;
    rl.ppi.get_pa = get_pa;
    rl.ppi.get_pb = get_pb;
    rl.ppi.get_pc = get_pc;
    // The callbacks work on the single global state, so they need no owner.
    rl.ppi.owner = nullptr;
}

}  // namespace ramlink
