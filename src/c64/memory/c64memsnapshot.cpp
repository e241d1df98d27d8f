// The memory ("C64MEM") and ROM ("C64ROM") snapshot modules.
#include <cstring>
#include <initializer_list>

#include "c64/bus/c64export.h"
#include "c64/memory/c64rom.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/c64rom_internal.h"
#include "c64/memory/mem.h"
#include "cart/core/cartridge.h"
#include "framework/snapshot/snapshot.h"

namespace {

// The reader refuses a module newer than these numbers and takes a C64MEM older than 0.1 as ending
// before the fade fields. A change of layout therefore needs a higher minor number here and a
// matching branch in the reader.
constexpr uint8_t MEM_MAJOR = 0;
constexpr uint8_t MEM_MINOR = 1;
constexpr uint8_t ROM_MAJOR = 0;
constexpr uint8_t ROM_MINOR = 0;

constexpr int FADE6 = CPU_PORT_FADE_INDEX(6);
constexpr int FADE7 = CPU_PORT_FADE_INDEX(7);

int write_rom_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "C64ROM", ROM_MAJOR, ROM_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The reader takes the three images in this order and with these sizes. The KERNAL is saved
    // from the plain image, not from the trap copy that the page tables map at $E000.
    if (snapshot_module_write_byte_array(m, c64memrom_kernal64_rom, 0x2000) < 0
        || snapshot_module_write_byte_array(m, c64memrom_basic64_rom, 0x2000) < 0
        || snapshot_module_write_byte_array(m, mem_chargen_rom, 0x1000) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int read_rom_module(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "C64ROM", &major, &minor);
    if (m == nullptr) {
        // Saved without ROMs: keep the loaded ones.  Not finding the module
        // is no error of the snapshot.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        return 0;
    }
    // Only fetched here; the traps stay on until the version check has passed, so a refused module
    // needs no restoring.
    unsigned int traps = c64rom_trap_mask_get();
    if (snapshot_version_is_bigger(major, minor, ROM_MAJOR, ROM_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // Traps are off while the images are replaced. The mask is put back below on success and on a
    // short module alike.
    c64rom_trap_mask_set(0);
    // Read into scratch images first: a short module changes no ROM.
    static uint8_t kernal[0x2000];
    static uint8_t basic[0x2000];
    static uint8_t chargen[0x1000];
    int result = -1;
    if (snapshot_module_read_byte_array(m, kernal, sizeof kernal) >= 0
        && snapshot_module_read_byte_array(m, basic, sizeof basic) >= 0
        && snapshot_module_read_byte_array(m, chargen, sizeof chargen) >= 0) {
        std::memcpy(c64memrom_kernal64_rom, kernal, sizeof kernal);
        std::memcpy(c64memrom_basic64_rom, basic, sizeof basic);
        std::memcpy(mem_chargen_rom, chargen, sizeof chargen);
        // The page tables map this copy at $E000, so it has to change together with the plain
        // image, or reads through the table base would still show the old KERNAL.
        std::memcpy(c64memrom_kernal64_trap_rom, kernal, sizeof kernal);
        kernal_identify();
        basic_check();
        result = 0;
    }
    c64rom_trap_mask_set(traps);
    // A failed close turns the result into -1 even if the ROMs have been replaced by then.
    if (snapshot_module_close(m) < 0) {
        result = -1;
    }
    return result;
}

}  // namespace

int mem_write_snapshot_module(snapshot_t *s, int save_roms)
{
    snapshot_module_t *m = snapshot_module_create(s, "C64MEM", MEM_MAJOR, MEM_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The fields have no tags, so their order is the format: mem_read_snapshot_module must read
    // them in exactly this sequence. The fade state is written for bits 6 and 7 only.
    if (snapshot_module_write_byte(m, pport.data) < 0
        || snapshot_module_write_byte(m, pport.direction) < 0
        || snapshot_module_write_byte(m, export_lines.exrom ? 1 : 0) < 0
        || snapshot_module_write_byte(m, export_lines.game ? 1 : 0) < 0
        || snapshot_module_write_byte_array(m, mem_ram, 0x10000) < 0
        || snapshot_module_write_byte(m, pport.data_out) < 0
        || snapshot_module_write_byte(m, pport.data_read) < 0
        || snapshot_module_write_byte(m, pport.direction_read) < 0
        || snapshot_module_write_dword(m, (uint32_t)pport.fade_clock[FADE6]) < 0
        || snapshot_module_write_dword(m, (uint32_t)pport.fade_clock[FADE7]) < 0
        || snapshot_module_write_byte(m, pport.fade_value[FADE6]) < 0
        || snapshot_module_write_byte(m, pport.fade_value[FADE7]) < 0
        || snapshot_module_write_byte(m, pport.fade_active[FADE6]) < 0
        || snapshot_module_write_byte(m, pport.fade_active[FADE7]) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    if (save_roms && write_rom_module(s) < 0) {
        return -1;
    }
    return cartridge_snapshot_write_modules(s) < 0 ? -1 : 0;
}

int mem_read_snapshot_module(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "C64MEM", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, MEM_MAJOR, MEM_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }

    // Everything is read into a copy first; the machine changes only when
    // the whole module was there.
    static uint8_t ram[0x10000];
    // Starting from the live port keeps the fade entries for which the module has no fields.
    cpu_port_t port = pport;
    uint8_t exrom = 0;
    uint8_t game = 0;
    bool ok = snapshot_module_read_byte(m, &port.data) >= 0
              && snapshot_module_read_byte(m, &port.direction) >= 0
              && snapshot_module_read_byte(m, &exrom) >= 0
              && snapshot_module_read_byte(m, &game) >= 0
              && snapshot_module_read_byte_array(m, ram, sizeof ram) >= 0
              && snapshot_module_read_byte(m, &port.data_out) >= 0
              && snapshot_module_read_byte(m, &port.data_read) >= 0
              && snapshot_module_read_byte(m, &port.direction_read) >= 0;
    // A module older than 0.1 has no fade fields; clearing the entries makes bits 6 and 7 start
    // without a charge instead of inheriting that of the running machine.
    for (int i : {FADE6, FADE7}) {
        port.fade_clock[i] = 0;
        port.fade_value[i] = 0;
        port.fade_active[i] = 0;
    }
    if (ok && !snapshot_version_is_smaller(major, minor, MEM_MAJOR, MEM_MINOR)) {
        uint32_t clk6 = 0;
        uint32_t clk7 = 0;
        ok = snapshot_module_read_dword(m, &clk6) >= 0 && snapshot_module_read_dword(m, &clk7) >= 0
             && snapshot_module_read_byte(m, &port.fade_value[FADE6]) >= 0
             && snapshot_module_read_byte(m, &port.fade_value[FADE7]) >= 0
             && snapshot_module_read_byte(m, &port.fade_active[FADE6]) >= 0
             && snapshot_module_read_byte(m, &port.fade_active[FADE7]) >= 0;
        port.fade_clock[FADE6] = (uint64_t)(int64_t)(int32_t)clk6;
        port.fade_clock[FADE7] = (uint64_t)(int64_t)(int32_t)clk7;
    }
    // The close stands first in the condition so that the module is closed after a failed read
    // too.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    pport = port;
    std::memcpy(mem_ram, ram, sizeof ram);
    maincpu_hooks_wake();
    export_lines.exrom = exrom ? 1 : 0;
    export_lines.game = game ? 1 : 0;
    // Port and lines must be in place before this call, which derives mem_config from them: data
    // $35, direction $2F and only exrom set give 5 | 8 = 13. It also recomputes data_read and
    // direction_read; of the loaded data_out only the bits switched to input survive.
    mem_pla_config_changed();

    // From here on a failure returns -1 with RAM, port and lines already taken from the snapshot.
    if (read_rom_module(s) < 0) {
        return -1;
    }
    return cartridge_snapshot_read_modules(s) < 0 ? -1 : 0;
}
