// The mouse core's snapshot block, written first in every module of the
// mouse family, and the helpers those modules share.
//
// Clocks go to the file as their low 32 bits; on reading, each becomes the
// 64-bit clock nearest the restored main clock, so a machine that ran past
// 2^32 cycles (about 72 minutes) does not take them as far in the past.
#include <cstdlib>

#include "c64/cpu/maincpu.h"
#include "framework/core/log.h"
#include "ports/joyport/mouse_internal.h"

namespace {

// Saves and restores the stepping state of the shared mouse core, and gives the device modules
// common open and failure paths. Restoring has two stages: the block is read and checked in a
// caller's structure, then committed to the live core, so a module can finish reading its own
// bytes before anything changes. Step clocks are widened during the commit, which therefore needs
// the main clock to be restored already.
constexpr uint64_t SPAN = uint64_t(1) << 32;

uint64_t distance(uint64_t a, uint64_t b)
{
    // The smaller operand is subtracted from the larger because an unsigned difference would wrap.
    return a > b ? a - b : b - a;
}

// A block the step loops can run with: directions within -1..1 and, for an
// axis still on its way to its target, a direction and an interval.
bool block_ok(const mouse_core_block_t &b)
{
    if (b.dir_x < -1 || b.dir_x > 1 || b.dir_y < -1 || b.dir_y > 1 || b.min_interval < 1) {
        return false;
    }
    // The position is compared in its low 16 bits, the width of the target. An axis already at its
    // target may have direction and interval 0.
    bool moving_x = (uint16_t)b.emu_x != b.target_x;
    bool moving_y = (uint16_t)b.emu_y != b.target_y;
    if (moving_x && (b.dir_x == 0 || b.interval_x == 0)) {
        return false;
    }
    if (moving_y && (b.dir_y == 0 || b.interval_y == 0)) {
        return false;
    }
    // A NaN fails both comparisons and is refused with the values out of range.
    return b.cycles_per_tick >= 0.0 && b.cycles_per_tick < 1000.0;
}

}  // namespace

uint64_t mouse_extend_clock(uint32_t low, uint64_t now)
{
    // The first candidate takes its upper half from now; the clock one span below or above may lie
    // nearer. With now = 0x100000010 and low = 0xfffffff0 the candidate is 0x1fffffff0, and going
    // one span down gives 0xfffffff0, just 0x20 cycles before now.
    uint64_t best = (now & ~(SPAN - 1)) | low;
    // The guard keeps the candidate from wrapping below zero; the one in the next test does the
    // same at the top of the 64-bit range.
    if (best >= SPAN && distance(best - SPAN, now) < distance(best, now)) {
        best -= SPAN;
    }
    if (best + SPAN > best && distance(best + SPAN, now) < distance(best, now)) {
        best += SPAN;
    }
    return best;
}

int mouse_snapshot_write_core(snapshot_module_t *m)
{
    const mouse_core_t &c = mouse_core;
    // The sequence is the file format and must match mouse_core_block_read. A failed write ends
    // the chain and returns -1 with the module still open, so the caller has to close it.
    if (snapshot_module_write_word(m, c.target_x) < 0
        || snapshot_module_write_word(m, c.target_y) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.emu_x) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.emu_y) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.dir_x) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.dir_y) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.min_interval) < 0
        || snapshot_module_write_dword(m, c.processed_time) < 0
        || snapshot_module_write_double(m, c.cycles_per_tick) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.next_x) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.next_y) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.interval_x) < 0
        || snapshot_module_write_dword(m, (uint32_t)c.interval_y) < 0) {
        return -1;
    }
    return 0;
}

int mouse_core_block_read(snapshot_module_t *m, mouse_core_block_t *b)
{
    uint32_t ex = 0, ey = 0, dx = 0, dy = 0, min = 0;
    if (snapshot_module_read_word(m, &b->target_x) < 0
        || snapshot_module_read_word(m, &b->target_y) < 0
        || snapshot_module_read_dword(m, &ex) < 0 || snapshot_module_read_dword(m, &ey) < 0
        || snapshot_module_read_dword(m, &dx) < 0 || snapshot_module_read_dword(m, &dy) < 0
        || snapshot_module_read_dword(m, &min) < 0
        || snapshot_module_read_dword(m, &b->processed_time) < 0
        || snapshot_module_read_double(m, &b->cycles_per_tick) < 0
        || snapshot_module_read_dword(m, &b->next_x) < 0
        || snapshot_module_read_dword(m, &b->next_y) < 0
        || snapshot_module_read_dword(m, &b->interval_x) < 0
        || snapshot_module_read_dword(m, &b->interval_y) < 0) {
        return -1;
    }
    // Signed fields travel as unsigned dwords; a direction of -1 is stored as 0xffffffff and
    // becomes -1 again here.
    b->emu_x = (int32_t)ex;
    b->emu_y = (int32_t)ey;
    b->dir_x = (int32_t)dx;
    b->dir_y = (int32_t)dy;
    b->min_interval = (int32_t)min;
    // The check comes before any commit, so a refused block never reaches the step loops. On
    // failure *b may be partly filled and must not be used.
    if (!block_ok(*b)) {
        log_error(LOG_DEFAULT, "Mouse snapshot: step state out of range.");
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    return 0;
}

void mouse_core_block_commit(const mouse_core_block_t &b)
{
    mouse_core_t &c = mouse_core;
    c.target_x = b.target_x;
    c.target_y = b.target_y;
    c.emu_x = b.emu_x;
    c.emu_y = b.emu_y;
    c.dir_x = b.dir_x;
    c.dir_y = b.dir_y;
    c.min_interval = b.min_interval;
    c.processed_time = b.processed_time;
    c.cycles_per_tick = (float)b.cycles_per_tick;
    c.next_x = mouse_extend_clock(b.next_x, maincpu_clock);
    c.next_y = mouse_extend_clock(b.next_y, maincpu_clock);
    c.interval_x = b.interval_x;
    c.interval_y = b.interval_y;
}

int mouse_snapshot_read_core(snapshot_module_t *m)
{
    // Reads and commits in one go. A module with more bytes after the core block should use the
    // two stages separately, or a later read error would leave the core already replaced.
    mouse_core_block_t b{};
    if (mouse_core_block_read(m, &b) < 0) {
        return -1;
    }
    mouse_core_block_commit(b);
    return 0;
}

snapshot_module_t *mouse_module_open(snapshot_t *s, const char *name, uint8_t major,
                                     uint8_t minor)
{
    uint8_t vmajor = 0, vminor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &vmajor, &vminor);
    if (m == nullptr) {
        return nullptr;
    }
    // A module newer than the caller's version is refused and closed here, for example 1.1 where
    // 1.0 is expected. On success the module is returned open and the caller must close it.
    if (snapshot_version_is_bigger(vmajor, vminor, major, minor)) {
        log_error(LOG_DEFAULT, "Snapshot module %s version (%d.%d) newer than %d.%d.", name,
                  vmajor, vminor, major, minor);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return nullptr;
    }
    return m;
}

int mouse_module_fail(snapshot_module_t *m)
{
    // Closes the module and yields -1, so an error path can release it and report failure in one
    // return statement.
    snapshot_module_close(m);
    return -1;
}
