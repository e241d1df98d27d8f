// RAMLink's snapshot module "CARTRAMLINK" 0.0: read whole into a local record,
// checked, then committed (RAMLink enabled the direct way, without a file).
#include <algorithm>
#include <iterator>
#include <vector>

#include "cart/core/cart_internal.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/ramlink_internal.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"

using ramlink::rl;

namespace {

// Saves and restores RAMLink through a single field list, items, which runs over a Writer or a
// Reader, so both directions share one layout. Writing copies rl into a Stored and appends the PPI
// state and the card. Reading gathers everything in locals and closes the module before it
// disables, re-attaches and overwrites rl. The port lines are not in the module:
// ramlink_snapshot_lines_restored derives them from the cartridge port's own lines, so these must
// be restored before it is called.
constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTRAMLINK";

struct Stored {
    uint32_t size_mib = 0;
    uint32_t rom_offset = 0;
    uint32_t reserved = 0;
    uint32_t int_page = 0;
    uint32_t card_addr = 0;
    uint32_t io1_select = 7;
    uint32_t reu_pass = 0;
    uint8_t io_mapped = 0;
    uint8_t dos_mapped = 0;
    uint8_t ppi_in[3] = {};
    uint8_t ppi_out[3] = {};
    // Allocated up front, because items hands data() and kRomSize to the reader and does not
    // resize.
    std::vector<uint8_t> rom = std::vector<uint8_t>(ramlink::kRomSize);
    uint8_t int_ram[ramlink::kIntRamSize] = {};
};

// The fields before the PPI's registers, in file order, for both directions.
template <class IO>
bool items(IO &io, Stored &st)
{
    // The order of these terms is the file layout, so moving one makes existing snapshots
    // unreadable. The first failing term stops the rest.
    return io.dword(st.size_mib) && io.dword(st.rom_offset) && io.dword(st.reserved)
           && io.dword(st.int_page) && io.dword(st.card_addr) && io.dword(st.io1_select)
           && io.dword(st.reu_pass) && io.byte(st.io_mapped) && io.byte(st.dos_mapped)
           && io.bytes(st.ppi_in, 3) && io.bytes(st.ppi_out, 3)
           && io.bytes(st.rom.data(), ramlink::kRomSize) && io.bytes(st.int_ram, ramlink::kIntRamSize);
}

struct Writer {
    snapshot_module_t *m;
    bool dword(uint32_t &v) { return snapshot_module_write_dword(m, v) >= 0; }
    bool byte(uint8_t &v) { return snapshot_module_write_byte(m, v) >= 0; }
    bool bytes(uint8_t *p, uint32_t n) { return snapshot_module_write_byte_array(m, p, n) >= 0; }
};

struct Reader {
    snapshot_module_t *m;
    bool dword(uint32_t &v) { return snapshot_module_read_dword(m, &v) >= 0; }
    bool byte(uint8_t &v) { return snapshot_module_read_byte(m, &v) >= 0; }
    bool bytes(uint8_t *p, uint32_t n) { return snapshot_module_read_byte_array(m, p, n) >= 0; }
};

// Sizes, the ROM bank, the page offset and the card's page address (the
// card window ends with its page) must fit this RAMLink.
bool check(const Stored &st)
{
    // The upper bound is tested on the unsigned value first, so a huge number cannot turn negative
    // in the cast to int.
    if (st.size_mib > 16 || !ramlink::size_valid((int)st.size_mib)) {
        log_error(LOG_DEFAULT, "RAMLINK: RAM card size %u in snapshot not supported.",
                  (unsigned int)st.size_mib);
        return false;
    }
    // The ROM offset is one of 0, 0x4000, 0x8000 and 0xc000. The read hooks add up to 0x3fff to
    // it, so the highest index reached is 0xffff.
    return st.rom_offset % 0x4000 == 0 && st.rom_offset <= 0xc000 && st.int_page % 256 == 0
           && st.int_page <= 31 * 256 && st.card_addr % 256 == 0 && st.io1_select <= 7
           && st.reu_pass <= 1
           && st.io_mapped <= 1 && st.dos_mapped <= 1;
}

}  // namespace

int ramlink_snapshot_write_module(snapshot_t *s)
{
    Stored st;
    st.size_mib = (uint32_t)rl.size_mib;
    st.rom_offset = rl.rom_offset;
    st.reserved = rl.reserved;
    st.int_page = rl.int_page;
    st.card_addr = rl.card_addr;
    st.io1_select = rl.io1_select;
    st.reu_pass = rl.reu_pass;
    st.io_mapped = rl.io_mapped;
    st.dos_mapped = rl.dos_mapped;
    for (unsigned int i = 0; i < 3; i++) {
        st.ppi_in[i] = rl.ppi_in[i];
        st.ppi_out[i] = rl.ppi_out[i];
    }
    st.rom = rl.rom;
    std::copy(std::begin(rl.int_ram), std::end(rl.int_ram), st.int_ram);

    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    Writer w{m};
    // A card that is missing (its activation failed) is written as absent.
    std::vector<uint8_t> empty((size_t)rl.size_mib * ramlink::kMiB - rl.card.size());
    // The card and its zero fill add up to size_mib * kMiB, the amount the reader expects after
    // the PPI data. With a complete card the fill is empty.
    bool good = items(w, st) && i8255a_snapshot_write_data(&rl.ppi, m) == 0
                && w.bytes(rl.card.data(), (uint32_t)rl.card.size())
                && w.bytes(empty.data(), (uint32_t)empty.size());
    // The close comes first in the condition so that the module is closed even when a write
    // failed.
    return (snapshot_module_close(m) < 0 || !good) ? -1 : 0;
}

int ramlink_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    Stored st;
    Reader r{m};
    // The PPI data is read into a copy of the live chip, so a failed read leaves rl.ppi as it was.
    i8255a_state_t ppi = rl.ppi;
    std::vector<uint8_t> card;
    // check has to pass before the card is read, since size_mib decides how much is allocated
    // below.
    bool good = items(r, st) && check(st) && i8255a_snapshot_read_data(&ppi, m) == 0;
    if (good) {
        card.resize((size_t)st.size_mib * ramlink::kMiB);
        good = r.bytes(card.data(), (uint32_t)card.size());
    }
    snapshot_module_close(m);
    if (!good) {
        return -1;
    }
    // Up to here rl is unchanged. A running RAMLink is switched off before its size and block map
    // are replaced.
    if (rl.enabled && ramlink_disable() < 0) {
        return -1;
    }
    rl.size_mib = (int)st.size_mib;
    ramlink::set_block_map(rl.size_mib);
    if (ramlink::attach_finish(false) < 0) {
        return -1;
    }
    // The saved contents go in after attach_finish, so that they replace whatever attaching left
    // in these fields.
    rl.rom = std::move(st.rom);
    std::copy(std::begin(st.int_ram), std::end(st.int_ram), rl.int_ram);
    rl.rom_offset = st.rom_offset;
    rl.reserved = st.reserved;
    rl.int_page = st.int_page;
    rl.card_addr = st.card_addr;
    rl.io1_select = st.io1_select;
    rl.reu_pass = st.reu_pass != 0;
    rl.io_mapped = st.io_mapped != 0;
    rl.dos_mapped = st.dos_mapped != 0;
    for (unsigned int i = 0; i < 3; i++) {
        rl.ppi_in[i] = st.ppi_in[i];
        rl.ppi_out[i] = st.ppi_out[i];
    }
    // Only the control byte and the latches are taken over; the other members of rl.ppi stay as
    // attaching left them.
    rl.ppi.ppi_control = ppi.ppi_control;
    rl.ppi.latch_a = ppi.latch_a;
    rl.ppi.latch_b = ppi.latch_b;
    rl.ppi.latch_c = ppi.latch_c;
    // The saved card is taken only if attaching produced one of the same size. Otherwise rl.card
    // stays as it is.
    if (rl.card.size() == card.size()) {
        rl.card = std::move(card);
    }
    // This follows the new card_addr and the move of the card's buffer, as both have changed by
    // now.
    ramlink::card_window_update();
    // Makes capture_once put the restored I/O, DOS and REU mappings back after the first capture,
    // which would otherwise leave I/O unmapped.
    rl.pending_mapping = true;
    return 0;
}

void ramlink_snapshot_lines_restored(void)
{
    if (!rl.enabled) {
        return;
    }
    // These three lines keep the rule of ramlink_set_port_lines: active when exrom is set or game
    // is clear.
    rl.in_exrom = cart_combined_lines.exrom;
    rl.in_game = cart_combined_lines.game;
    rl.active = rl.in_exrom || !rl.in_game;
    rl.slot0_phi1 = 2;
    // Inverts the export in ramlink_set_port_lines, where bit 0 gives game and bit 1 clears exrom:
    // game 1 with exrom 0 comes from 3, and other line states are taken as 2.
    rl.slot0_phi2 = (export_lines.game && !export_lines.exrom) ? 3 : 2;
}
