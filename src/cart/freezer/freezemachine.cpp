// Freeze Machine: one or two banks of 16 KiB (bank n's first 8 KiB in the
// ROML buffer, its second in the ROMH buffer, both at n * 8 KiB). With two
// banks every reset switches to the other one. A read of I/O-1 selects 16k
// game with the second half at $8000, a read of I/O-2 switches the cartridge
// off, the freeze maps the ROM in Ultimax mode.
#include <cstring>
#include <vector>

#include "cart/core/crt.h"
#include "cart/freezer/freezers.h"
#include "cart/core/gamecart_common.h"

namespace {

// Serves one or two 16 KiB banks, with two independent selections: bank picks the 16 KiB and
// half_select picks which 8 KiB of it ROML shows. I/O reads, reset and freeze change these and
// then set the mapping, passing the bank along through mode(). The loaders normalise each accepted
// file layout into one raw image with bank n at n * 16 KiB and note its size in loaded_32k. The
// set-up function then takes over that size and spreads the image over the live buffers, so it has
// to run after a loader.
constexpr int kId = 46;
constexpr uint32_t k8K = 0x2000;
constexpr uint32_t k16K = 0x4000;
constexpr const char *kSnapName = "CARTFREEZEM";

int bank = 0;
int half_select = 0;
// Decides whether a reset toggles the bank. It takes its value from loaded_32k only at set-up, so
// loading an image does not yet change how the present cartridge resets.
int is_32k = 0;
int loaded_32k = 0;  // the size of the image being attached

// Adds the bank number to a mode value; a mode passed without it would carry bank 0.
uint8_t mode(uint8_t m)
{
    return (uint8_t)(m | (bank << CMODE_BANK_SHIFT));
}

uint8_t io1_read(uint16_t addr)
{
    (void)addr;
    half_select = 1;
    cart_set_main_config(CMODE_RAM, mode(CMODE_16KGAME), 0);
    return 0;
}

uint8_t io2_read(uint16_t addr)
{
    (void)addr;
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    return 0;
}

uint8_t io_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

void io_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

io_source_t io1 = {"Freeze Machine", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io_store,
                   io1_read, io_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {"Freeze Machine", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io_store,
                   io2_read, io_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Freeze Machine", 1, 1, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

uint8_t roml_read(uint16_t addr)
{
    // With bank 1 and half_select 1, $9234 reads ROMH buffer offset $2000 + $1234 = $3234.
    return (half_select ? cart_romh_banks : cart_roml_banks)[bank * k8K + (addr & 0x1fff)];
}

void reset(void)
{
    if (is_32k) {
        // The bank goes 0, 1, 0 and so on; a 16 KiB cartridge skips this and stays in bank 0.
        bank ^= 1;
    }
    half_select = 0;
    cart_set_main_config(CMODE_RAM, mode(CMODE_8KGAME), 0);
}

void freeze(void)
{
    half_select = 1;
    cart_set_main_config(CMODE_RAM, mode(CMODE_ULTIMAX), CMODE_RELEASE_FREEZE);
}

struct Packet {
    crt_chip_header_t chip;
    std::vector<uint8_t> data;
};

// Where a packet goes in the raw image for the layout of its file; -1 when
// it does not fit that layout.
long packet_offset(const Packet &p, size_t count, int highest)
{
    const crt_chip_header_t &c = p.chip;
    // A 16 KiB packet is a whole bank: bank 1 lands at $4000. Requiring bank < count keeps a lone
    // packet in bank 0.
    if (c.size == k16K) {
        if (c.start != 0x8000 || count > 2 || c.bank >= count) {
            return -1;
        }
        return (long)c.bank * k16K;
    }
    if (c.size != k8K || count == 1) {
        return -1;
    }
    // 8 KiB packets come in two layouts, told apart by the highest bank number. Two packets both
    // in bank 0, or four in banks 0 and 1, are low/high pairs told apart by their start address;
    // otherwise the banks count single 8 KiB pieces.
    bool low_high = count == 2 ? highest == 0 : highest <= 1;
    if (low_high) {
        if (c.start != 0x8000 && c.start != 0xa000) {
            return -1;
        }
        // Bank 1 at $A000 gives $4000 + $2000 = $6000, the last 8 KiB of a 32 KiB image.
        return (long)c.bank * k16K + (c.start == 0xa000 ? k8K : 0);
    }
    if (c.start != 0x8000 || c.bank >= count) {
        return -1;
    }
    // Here bank 3 of four gives $6000 as well, so both layouts end in the same image order.
    return (long)c.bank * k8K;
}

}  // namespace

const cart_extra_hooks_t freezemachine_extra_hooks = {
    .roml_read = roml_read,
    .reset = reset,
    .freeze = freeze};

int freezemachine_bin_attach(const char *filename, uint8_t *rawcart)
{
    // 32 KiB is tried first, and 16 KiB only when that load fails.
    if (cart_load_raw(filename, rawcart, 2 * k16K) == 0) {
        loaded_32k = 1;
    } else if (cart_load_raw(filename, rawcart, k16K) == 0) {
        loaded_32k = 0;
    } else {
        return -1;
    }
    return port.add();
}

int freezemachine_crt_attach(FILE *fd, uint8_t *rawcart)
{
    std::vector<Packet> packets;
    Packet p;
    while (packets.size() < 4 && crt_read_chip_header(&p.chip, fd) == 0) {
        // Checked before the buffer is sized and filled, so only 8 or 16 KiB is ever read per
        // packet.
        if (p.chip.size != k8K && p.chip.size != k16K) {
            return -1;
        }
        p.data.assign(p.chip.size, 0xff);
        if (crt_read_chip(p.data.data(), 0, &p.chip, fd) != 0) {
            return -1;
        }
        packets.push_back(p);
    }
    // Three packets fit neither layout.
    if (packets.empty() || packets.size() == 3) {
        return -1;
    }
    int highest = 0;
    // A separate pass, because the place of the first packet can depend on the bank number of the
    // last.
    for (const Packet &q : packets) {
        highest = q.chip.bank > highest ? q.chip.bank : highest;
    }
    uint32_t total = 0;
    for (const Packet &q : packets) {
        long at = packet_offset(q, packets.size(), highest);
        if (at < 0) {
            return -1;
        }
        memcpy(rawcart + at, q.data.data(), q.data.size());
        total += (uint32_t)q.data.size();
    }
    loaded_32k = total == 2 * k16K ? 1 : 0;
    return port.add();
}

void freezemachine_attach_setup(const uint8_t *rawcart)
{
    is_32k = loaded_32k;
    // A 32 KiB cartridge starts at bank 1 so that the next reset toggles it to bank 0.
    bank = is_32k;
    half_select = 0;
    // Both banks are copied even for a 16 KiB image, so rawcart must hold 32 KiB; the second bank
    // is then not selected, as reset leaves bank at 0.
    for (unsigned int n = 0; n < 2; n++) {
        memcpy(cart_roml_banks + n * k8K, rawcart + n * k16K, k8K);
        memcpy(cart_romh_banks + n * k8K, rawcart + n * k16K + k8K, k8K);
    }
    cart_set_main_config(CMODE_RAM, CMODE_8KGAME, 0);
}

void freezemachine_config_init(void)
{
    cart_set_main_config(CMODE_RAM, mode(CMODE_8KGAME), 0);
}

void freezemachine_detach(void)
{
    port.remove();
}

int freezemachine_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1,
                             {(uint8_t)bank, (uint8_t)half_select, (uint8_t)is_32k},
                             {{cart_roml_banks, 2 * k8K}, {cart_romh_banks, 2 * k8K}});
}

int freezemachine_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t fields[3] = {0, 0, 0};
    std::vector<std::vector<uint8_t>> rom(2, std::vector<uint8_t>(2 * k8K));
    // Minor version 0 lacks the size field; is_32k then becomes 0 and a reset keeps the restored
    // bank.
    int bad = cart_read_module_fields(m, fields, minor >= 1 ? 3 : 2, rom);
    snapshot_module_close(m);
    if (bad < 0 || fields[0] > 1 || fields[1] > 1 || fields[2] > 1 || port.add() < 0) {
        return -1;
    }
    bank = fields[0];
    half_select = fields[1];
    is_32k = fields[2];
    memcpy(cart_roml_banks, rom[0].data(), 2 * k8K);
    memcpy(cart_romh_banks, rom[1].data(), 2 * k8K);
    return 0;
}
