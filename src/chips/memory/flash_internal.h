// The command machine shared by the flash chip cores: one geometry record per
// chip, the state machine, the status reads, the erase alarm and the module.
#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>

#include "c64/cpu/maincpu.h"
#include "chips/memory/flash040.h"
#include "framework/core/alarm.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"

namespace flashcore {

// Runs a flash chip as a state machine kept in the caller's context, with a geometry record for
// what differs between chips. CPU writes enter through cpu_store() and step the state in store();
// read() answers with array bytes, ids or status bits according to that state. A write only starts
// an erase: the alarm set by alarm_in() later calls alarm_fired(), which does the filling and
// returns to base_state. So init() comes first, shutdown() last, and code that abandons an erase
// must also cancel the alarm.
struct geometry {
    uint8_t manufacturer;
    uint8_t device_id;
    uint32_t device_id_addr;
    uint32_t size;
    // Must be contiguous from sector_shift upwards, since (sector_mask >> sector_shift) + 1 is
    // taken as the sector count: 0xf0000 >> 16 is 15, so 16 sectors.
    uint32_t sector_mask;
    int sector_shift;
    uint32_t unlock_1;
    uint32_t unlock_2;
    uint32_t unlock_compare;
    uint8_t status_toggle_bits;
    // The three times are main CPU cycles, counted from the moment the alarm is set.
    uint64_t erase_sector_timeout;
    uint64_t erase_sector_time;
    uint64_t erase_chip_time;
    bool swap_id_addresses;  // A0/A1 swapped: the id answers at 2, not 1
    // At most FLASH040_ERASE_MASK_SIZE, the size of the buffer snapshot_read() fills.
    int mask_bytes;          // erase-mask bytes in the snapshot
};

constexpr uint8_t SNAP_MAJOR = 2;
constexpr uint8_t SNAP_MINOR = 0;

template <class C>
void unset(C *c)
{
    if (c->alarm) {
        alarm_unset(c->alarm);
    }
}

template <class C>
void alarm_in(C *c, uint64_t cycles)
{
    if (c->alarm) {
        alarm_set(c->alarm, maincpu_clock + cycles);
    }
}

// Address bits outside unlock_compare are ignored: with 0xfff, a write to 0x5aaa matches 0xaaa.
inline bool is_unlock(const geometry &g, uint32_t addr, uint32_t which)
{
    return (addr & g.unlock_compare) == which;
}

inline uint32_t sector_of(const geometry &g, uint32_t addr)
{
    return (addr & g.sector_mask) >> g.sector_shift;
}

// Sets one bit, so marking a sector twice is harmless. With 64 KiB sectors, address 0x9abcd is
// sector 9: byte 1, bit 1, value 0x02.
template <class C>
void mark_sector(C *c, const geometry &g, uint32_t addr)
{
    uint32_t n = sector_of(g, addr);
    c->erase_mask[n >> 3] |= uint8_t(1u << (n & 7));
}

// base_state is READ or AUTOSELECT, so a broken or finished command sequence started in autoselect
// falls back to autoselect, not to the array.
template <class C>
void to_base(C *c)
{
    c->state = c->base_state;
}

template <class C>
void store(C *c, const geometry &g, uint32_t addr, uint8_t v)
{
    switch (c->state) {
        case FLASH040_STATE_READ:
            if (v == 0xaa && is_unlock(g, addr, g.unlock_1)) {
                c->state = FLASH040_STATE_MAGIC_1;
            }
            return;
        case FLASH040_STATE_AUTOSELECT:
        case FLASH040_STATE_BYTE_PROGRAM_ERROR:
            if (v == 0xaa && is_unlock(g, addr, g.unlock_1)) {
                c->state = FLASH040_STATE_MAGIC_1;
            } else if (v == 0xf0) {
                c->state = c->base_state = FLASH040_STATE_READ;
            }
            return;
        case FLASH040_STATE_MAGIC_1:
            c->state = (v == 0x55 && is_unlock(g, addr, g.unlock_2)) ? FLASH040_STATE_MAGIC_2
                                                                    : c->base_state;
            return;
        case FLASH040_STATE_MAGIC_2:
            if (!is_unlock(g, addr, g.unlock_1)) {
                to_base(c);
            } else if (v == 0x80) {
                c->state = FLASH040_STATE_SECTOR_ERASE_MAGIC_1;
            } else if (v == 0x90) {
                c->state = c->base_state = FLASH040_STATE_AUTOSELECT;
            } else if (v == 0xa0) {
                c->state = FLASH040_STATE_BYTE_PROGRAM;
            } else if (v == 0xf0) {
                c->state = c->base_state = FLASH040_STATE_READ;
            } else {
                to_base(c);
            }
            return;
        case FLASH040_STATE_BYTE_PROGRAM: {
            uint8_t &cell = c->data[addr % g.size];
            // Programming can only clear bits; setting them takes an erase. 0x5a over 0xff gives
            // 0x5a and succeeds, but 0xf0 over 0x0f gives 0x00, which differs from the byte asked
            // for and leads to the error state.
            cell &= v;
            c->program_byte = v;
            c->dirty = 1;
            c->state = cell == v ? c->base_state : FLASH040_STATE_BYTE_PROGRAM_ERROR;
            return;
        }
        case FLASH040_STATE_SECTOR_ERASE_MAGIC_1:
            c->state = (v == 0xaa && is_unlock(g, addr, g.unlock_1))
                           ? FLASH040_STATE_SECTOR_ERASE_MAGIC_2
                           : c->base_state;
            return;
        case FLASH040_STATE_SECTOR_ERASE_MAGIC_2:
            c->state = (v == 0x55 && is_unlock(g, addr, g.unlock_2))
                           ? FLASH040_STATE_SECTOR_ERASE_SELECT
                           : c->base_state;
            return;
        case FLASH040_STATE_SECTOR_ERASE_SELECT:
            if (v == 0x10 && is_unlock(g, addr, g.unlock_1)) {
                c->state = FLASH040_STATE_CHIP_ERASE;
                c->program_byte = 0;
                alarm_in(c, g.erase_chip_time);
            } else if (v == 0x30) {
                // The address picks the sector here, so unlike chip erase this command checks no
                // unlock address.
                mark_sector(c, g, addr);
                c->program_byte = 0;
                c->state = FLASH040_STATE_SECTOR_ERASE_TIMEOUT;
                alarm_in(c, g.erase_sector_timeout);
            } else {
                to_base(c);
            }
            return;
        case FLASH040_STATE_SECTOR_ERASE_TIMEOUT:
            // Further sectors may join until the alarm fires; it is not set again, so the window
            // runs from the first one. Another value drops the whole list.
            if (v == 0x30) {
                mark_sector(c, g, addr);
            } else {
                to_base(c);
                std::memset(c->erase_mask, 0, sizeof c->erase_mask);
                unset(c);
            }
            return;
        case FLASH040_STATE_SECTOR_ERASE:
            if (v == 0xb0) {
                c->state = FLASH040_STATE_SECTOR_ERASE_SUSPEND;
                // erase_mask keeps the sectors still to do; resuming gives the current one its
                // full time again.
                unset(c);
            }
            return;
        case FLASH040_STATE_SECTOR_ERASE_SUSPEND:
            if (v == 0x30) {
                c->state = FLASH040_STATE_SECTOR_ERASE;
                alarm_in(c, g.erase_sector_time);
            }
            return;
        default:  // chip erase: nothing until it is done
            return;
    }
}

// A write from a read-modify-write instruction first writes back the value
// it read, one cycle earlier.
template <class C>
void cpu_store(C *c, const geometry &g, uint32_t addr, uint8_t v)
{
    if (maincpu_rmw_active) {
        // store() sets alarms relative to maincpu_clock, so the clock steps back for the first
        // write and must be restored before the second.
        maincpu_clock--;
        store(c, g, addr, c->last_read);
        maincpu_clock++;
    }
    store(c, g, addr, v);
}

template <class C>
uint8_t read(C *c, const geometry &g, uint32_t addr)
{
    uint8_t r;
    switch (c->state) {
        case FLASH040_STATE_CHIP_ERASE:
        case FLASH040_STATE_SECTOR_ERASE:
        case FLASH040_STATE_SECTOR_ERASE_TIMEOUT:
        case FLASH040_STATE_SECTOR_ERASE_SUSPEND:
            // program_byte starts at 0 and flips after each status read, so with toggle bits 0x40
            // a sector erase reads 0x08, 0x48, 0x08. Bit 3 stays clear during the timeout, which
            // tells a program that more sectors are still accepted.
            r = c->program_byte;
            c->program_byte ^= g.status_toggle_bits;
            if (c->state != FLASH040_STATE_SECTOR_ERASE_TIMEOUT) {
                r |= 0x08;
            }
            break;
        case FLASH040_STATE_BYTE_PROGRAM_ERROR:
            // Bit 7 is the inverse of the programmed bit 7, bit 5 is set to signal the error, and
            // bit 6 follows bit 1 of the clock. For a programmed 0x80 the result is 0x20 or 0x60.
            r = uint8_t((((maincpu_clock << 5) & 0x40) | (c->program_byte & 0x80)) ^ 0xa0);
            break;
        case FLASH040_STATE_AUTOSELECT: {
            uint32_t a = addr;
            if (g.swap_id_addresses && (a == 1 || a == 2)) {
                a ^= 3;
            }
            a &= 0xff;
            if (a == 0) {
                r = g.manufacturer;
            } else if (a == g.device_id_addr) {
                r = g.device_id;
            } else if (a == 2) {
                r = 0x00;
            } else {
                r = c->data[addr % g.size];
            }
            break;
        }
        default:
            r = c->data[addr % g.size];
            break;
    }
    // Kept for cpu_store(), which writes it back first in a read-modify-write instruction.
    c->last_read = r;
    return r;
}

template <class C>
void alarm_fired(C *c, const geometry &g)
{
    // Must precede the switch, or it would cancel the alarm set there for the next step.
    unset(c);
    switch (c->state) {
        case FLASH040_STATE_CHIP_ERASE:
            std::memset(c->data, 0xff, g.size);
            c->dirty = 1;
            to_base(c);
            return;
        case FLASH040_STATE_SECTOR_ERASE_TIMEOUT:
            c->state = FLASH040_STATE_SECTOR_ERASE;
            alarm_in(c, g.erase_sector_time);
            return;
        case FLASH040_STATE_SECTOR_ERASE: {
            uint32_t sectors = (g.sector_mask >> g.sector_shift) + 1;
            uint32_t n = 0;
            // Each alarm erases one sector, lowest number first. With erase_mask[0] at 0x05,
            // sector 0 goes now, sector 2 one erase_sector_time later, and then the state returns
            // to base.
            while (n < sectors && !(c->erase_mask[n >> 3] & (1u << (n & 7)))) {
                ++n;
            }
            if (n < sectors) {
                uint32_t sector_size = 1u << g.sector_shift;
                std::memset(c->data + n * sector_size, 0xff, sector_size);
                c->dirty = 1;
                c->erase_mask[n >> 3] &= uint8_t(~(1u << (n & 7)));
            }
            if (std::any_of(std::begin(c->erase_mask), std::end(c->erase_mask),
                            [](uint8_t b) { return b != 0; })) {
                alarm_in(c, g.erase_sector_time);
            } else {
                to_base(c);
            }
            return;
        }
        default:
            to_base(c);
            return;
    }
}

template <class C>
void init(C *c, alarm_context_t *ctx, int type, uint8_t *data, const char *alarm_name,
          alarm_callback_t callback)
{
    c->data = data;
    c->type = type;
    c->state = c->base_state = FLASH040_STATE_READ;
    c->program_byte = 0;
    std::memset(c->erase_mask, 0, sizeof c->erase_mask);
    c->dirty = 0;
    c->last_read = 0;
    // The alarm holds the pointer c, so the context must not move while it exists. With no alarm
    // context the pointer is null, the helpers skip it and no erase runs to its end.
    c->alarm = ctx ? alarm_new(ctx, alarm_name, callback, c) : nullptr;
}

template <class C>
void shutdown(C *c)
{
    if (c->alarm) {
        alarm_destroy(c->alarm);
        c->alarm = nullptr;
    }
}

// Drops a running erase, leaving sectors not yet reached as they were. The array and dirty are
// untouched, so earlier changes still get written back.
template <class C>
void reset(C *c)
{
    c->state = c->base_state = FLASH040_STATE_READ;
    c->program_byte = 0;
    std::memset(c->erase_mask, 0, sizeof c->erase_mask);
    unset(c);
}

template <class C>
int snapshot_write(snapshot_t *s, C *c, const geometry &g, const char *name)
{
    snapshot_module_t *m = snapshot_module_create(s, name, SNAP_MAJOR, SNAP_MINOR);
    if (!m) {
        return -1;
    }
    bool ok = snapshot_module_write_byte(m, uint8_t(c->state)) >= 0 &&
              snapshot_module_write_byte(m, uint8_t(c->base_state)) >= 0 &&
              snapshot_module_write_byte(m, c->program_byte) >= 0 &&
              snapshot_module_write_byte_array(m, c->erase_mask, unsigned(g.mask_bytes)) >= 0 &&
              snapshot_module_write_byte(m, c->last_read) >= 0;
    // The close stands first in the test so that it also runs after a failed write.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    return 0;
}

template <class C>
int snapshot_read(snapshot_t *s, C *c, const geometry &g, const char *name)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (!m) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, SNAP_MAJOR, SNAP_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    if (major != SNAP_MAJOR) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t state = 0, base = 0, program = 0, last = 0;
    uint8_t mask[FLASH040_ERASE_MASK_SIZE] = {};
    bool ok = snapshot_module_read_byte(m, &state) >= 0 &&
              snapshot_module_read_byte(m, &base) >= 0 &&
              snapshot_module_read_byte(m, &program) >= 0 &&
              snapshot_module_read_byte_array(m, mask, unsigned(g.mask_bytes)) >= 0 &&
              snapshot_module_read_byte(m, &last) >= 0;
    uint32_t sectors = (g.sector_mask >> g.sector_shift) + 1;
    // alarm_fired() could not clear a bit beyond the last sector, and would set the alarm again
    // without end.
    for (uint32_t n = sectors; n < uint32_t(g.mask_bytes) * 8; ++n) {
        ok = ok && !(mask[n >> 3] & (1u << (n & 7)));  // no sector the chip lacks
    }
    ok = ok && state < FLASH040_STATE_NUM &&
         (base == FLASH040_STATE_READ || base == FLASH040_STATE_AUTOSELECT);
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    // The context changes only from here on, so a rejected module leaves it as it was.
    c->state = state;
    c->base_state = base;
    c->program_byte = program;
    std::memcpy(c->erase_mask, mask, sizeof mask);
    c->last_read = last;
    unset(c);
    if (state == FLASH040_STATE_CHIP_ERASE || state == FLASH040_STATE_SECTOR_ERASE ||
        state == FLASH040_STATE_SECTOR_ERASE_TIMEOUT) {
        // The module holds no remaining time, so all three states start again with the sector
        // erase time.
        alarm_in(c, g.erase_sector_time);
    }
    return 0;
}

}  // namespace flashcore
