// PC8477: FORMAT TRACK, the FD-4000's clock switch and the snapshot module.
#include "drive/mfm/pc8477_internal.h"

#include "drive/core/drive.h"
#include "drive/mfm/fdd.h"
#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Sub-states of FORMAT TRACK (after the transfer states of the engine).
constexpr int S_FORMAT_INDEX = 5;
// The highest sub-state the snapshot reader accepts; a further one needs that check widened as
// well.
constexpr int S_FORMAT = 6;

// One run of bytes of the track layout; ID_BYTES come from the FIFO.
constexpr int ID_BYTES = 0x200;
// Both placeholders lie above 0xff, so they cannot be taken for a plain layout byte such as 0x4e.
constexpr int FILLER = 0x201;

// A stretch of `count` byte times that write the same `value`: a byte, a mark code or one of the
// two placeholders.
struct run_t {
    int value;
    int count;
};

// The layout: the track header (runs 0-4), then per sector (runs 5-16).
int runs_of(const pc8477_t *pc, int index, run_t *run)
{
    const uint8_t *c = pc->command_bytes;
    // The longer 41-byte gap between ID and data needs both the 1000 kbit/s rate and the slot's
    // perpendicular flag; otherwise it is 22 bytes.
    bool perpendicular = pc->rate == 1000 && pc->selected->perpendicular;
    const run_t header[] = {{0x4e, 80}, {0x00, 12}, {FDD_MARK_A1, 3}, {0xfc, 1}, {0x4e, 50}};
    // c[2] is the size code, c[4] the length of the gap after the data. With c[2] = 2 the data run
    // is 128 << 2 = 512 bytes, and a sector takes 574 bytes plus c[4] with the short gap.
    const run_t sector[] = {{0x00, 12}, {FDD_MARK_A1, 3}, {0xfe, 1}, {ID_BYTES, 4}, {0x00, 2},
                            {0x4e, perpendicular ? 41 : 22}, {0x00, 12}, {FDD_MARK_A1, 3}, {0xfb, 1},
                            {FILLER, 128 << (c[2] & 7)}, {0x00, 2}, {0x4e, c[4]}};
    if (index < 5) {
        *run = header[index];
    } else {
        *run = sector[(index - 5) % 12];
    }
    // Example: index 20 gives (20 - 5) % 12 = 3, the ID bytes, and (20 - 5) / 12 = 1, the second
    // sector. The header gives -1.
    return index < 5 ? -1 : (index - 5) / 12;  // the sector the run belongs to
}

void format_byte(pc8477_t *pc, uint16_t value)
{
    if (pc->current != nullptr) {
        fdd_write(pc->current, value);
    }
}

}  // namespace

// Writes at most one byte per call. The place in the layout is kept between calls in field_byte
// (run), count (bytes done in that run) and sector (sectors finished), so the caller just repeats
// the call until pc8477_end_format has ended the command.
void pc8477_format_step(pc8477_t *pc)
{
    fd_drive_t *f = pc->current;
    const uint8_t *c = pc->command_bytes;
    if (pc->sub_state == S_FORMAT_INDEX) {
        // Tested again on each call that waits for the index, before the not-ready test, so a
        // protected disk is reported as such.
        if (f != nullptr && fdd_write_protect(f)) {
            pc->st1 |= 0x02;
            pc8477_end_format(pc);
            return;
        }
        if (f == nullptr || f->image == nullptr || !f->motor) {
            pc->st0 |= 0x08;  // not ready
            pc8477_end_format(pc);
            return;
        }
        // Not at the index yet: the byte is read only to move the disk on, and its value is
        // dropped.
        if (f->position != 0) {
            fdd_read(f);
            return;
        }
        // There is no return after this, so the first header byte goes to position 0 itself, in
        // the same call.
        pc->sub_state = S_FORMAT;
        pc->field_byte = 0;  // run index
        pc->count = 0;       // bytes of the run written
        pc->sector = 0;
    }
    if (f == nullptr) {
        // The drive program selected a slot without a mechanism: no index
        // comes.
        pc->st0 |= 0x08;
        pc->command_bytes[3] = (uint8_t)pc->sector;
        pc8477_end_format(pc);
        return;
    }
    // With c[3] = 0 this holds from the first call, and the track is filled with 0x4e without a
    // header.
    if (pc->sector >= c[3]) {
        // Gap 4 up to the index.
        format_byte(pc, 0x4e);
        // Tested after the write: position 0 now means that the track has wrapped and is full.
        if (f->position == 0) {
            pc->command_bytes[3] = (uint8_t)pc->sector;
            pc8477_end_format(pc);
        }
        return;
    }
    run_t run;
    int s = runs_of(pc, pc->field_byte, &run);
    uint16_t value = (uint16_t)run.value;
    if (run.value == ID_BYTES) {
        uint8_t b;
        // The host supplies four ID bytes per sector, taken one per byte time. If the FIFO is
        // empty when one is due, the format stops there.
        if (pc8477_fifo_pop(pc, &b) < 0) {
            pc->st1 |= 0x10;
            // The requested count gives way to the number of sectors finished: running dry in the
            // third sector leaves 2 here.
            pc->command_bytes[3] = (uint8_t)pc->sector;
            pc8477_end_format(pc);
            return;
        }
        value = b;
    } else if (run.value == FILLER) {
        value = c[5];
    }
    format_byte(pc, value);
    if (++pc->count >= run.count) {
        pc->count = 0;
        pc->field_byte++;
        // The end of the header also gives (5 - 5) % 12 = 0, so s >= 0 is needed to keep it from
        // counting as a sector. The first sector ends when field_byte goes from 16 to 17.
        if (s >= 0 && (pc->field_byte - 5) % 12 == 0) {
            pc->sector++;
        }
    }
}

// On selects four times the base clock, off twice. Other drive types, and calls made before the
// drives are initialised, are ignored. The sync factor is updated after the multiplier has
// changed.
void drive_4000_clock_select(drive_unit_context_t *unit, int on)
{
    if (unit == nullptr || unit->type != DRIVE_TYPE_4000 || !drive_initialised()) {
        return;
    }
    unit->clock_multiplier = on ? 4 : 2;
    drive_sync_factor_update(unit);
}

namespace {

constexpr uint8_t VERSION_MAJOR = 1;
constexpr uint8_t VERSION_MINOR = 0;

// The longest clock gaps the writer stores, on a unit at four times the clock
// at 250 kbit/s: the last run is less than a byte time back (the writer runs
// the chip first), and the next seek step at most a step time at the slowest
// step rate ahead (stored plus one).
constexpr uint32_t MAX_BYTE_TIME = 4 * 8000 / 250;
// In drive cycles the two limits come to 128 for a byte time and 128000 for a step time.
constexpr uint32_t MAX_STEP_TIME = 16 * 4 * 500000 / 250;

// since_run <= now keeps the restored last_clock, now - since_run, from wrapping below zero.
bool gaps_fit(uint32_t seek_in, uint32_t since_run, uint64_t now)
{
    return seek_in <= MAX_STEP_TIME + 1 && since_run <= MAX_BYTE_TIME && since_run <= now;
}

}  // namespace

// Clocks are stored as distances from the present drive clock, and pointers as indexes or not at
// all. The order and width of the fields must match the reader's exactly, as nothing in the data
// tells them apart.
int pc8477_snapshot_write_module(pc8477_t *pc, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, pc->name.c_str(), VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Catching up first leaves last_clock less than a byte time behind, which the reader's gap
    // check relies on.
    pc8477_run(pc);
    uint64_t now = *pc->owner->clock;
    uint32_t seek_in = 0;
    if (pc->seek_alarm != nullptr && pc->seek_alarm->table_index >= 0) {
        uint64_t at = pc->seek_alarm->context->pending[pc->seek_alarm->table_index].clk;
        // 0 means no pending alarm, so the distance is stored plus one: an alarm due now, or
        // overdue, gives 1.
        seek_in = (uint32_t)(at > now ? at - now : 0) + 1;
    }
    bool ok = true;
    // Once a write has failed, `ok` short-circuits the later ones, so a single test at the end is
    // enough.
    auto byte = [&](int v) { ok = ok && snapshot_module_write_byte(m, (uint8_t)v) >= 0; };
    auto dword = [&](uint32_t v) { ok = ok && snapshot_module_write_dword(m, v) >= 0; };
    byte(pc->cmd);
    byte(pc->phase);
    byte(pc->sub_state);
    dword((uint32_t)pc->field_byte);
    for (const pc8477_slot_t &d : pc->drives) {
        byte(d.seeking);
        byte(d.recalibrating);
        dword((uint32_t)d.pcn);
        byte(d.perpendicular);
        dword((uint32_t)d.steps);
        byte(d.motor_on);
    }
    byte((int)(pc->selected - pc->drives));
    dword(seek_in);
    byte(pc->interrupt);
    dword((uint32_t)(now - pc->last_clock));
    for (int v : {pc->st0, pc->st1, pc->st2, pc->hd_us, pc->dor, pc->tdr}) {
        byte(v);
    }
    for (int v : {pc->srt, pc->hut, pc->hlt, pc->nd, pc->rate, pc->sector, pc->is_pc8477, pc->count}) {
        dword((uint32_t)v);
    }
    ok = ok && snapshot_module_write_byte_array(m, pc->fifo, sizeof pc->fifo) >= 0;
    for (int v : {pc->fifo_read, pc->fifo_write, pc->fifo_size, pc->fifo_fill}) {
        byte(v);
    }
    ok = ok && snapshot_module_write_byte_array(m, pc->command_bytes, 10) >= 0;
    byte(pc->command_count);
    byte(pc->result_index);
    byte(pc->result_count);
    ok = ok && snapshot_module_write_byte_array(m, pc->results, 10) >= 0;
    ok = ok && snapshot_module_write_byte_array(m, pc->id, 4) >= 0;
    if (!ok) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

// Returns -1 with the controller unchanged if the module is absent, has an unsuitable version, is
// cut short or holds values out of range.
int pc8477_snapshot_read_module(pc8477_t *pc, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, pc->name.c_str(), &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_check_version(major, minor, VERSION_MAJOR, VERSION_MINOR) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    pc8477_t st = *pc;  // read into a copy, checked before it is taken
    bool ok = true;
    auto byte = [&](int &v) {
        uint8_t b = 0;
        ok = ok && snapshot_module_read_byte(m, &b) >= 0;
        v = b;
    };
    // Negative values survive the round trip: steps = -3 is stored as 0xfffffffd and comes back as
    // -3.
    auto dword = [&](int &v) {
        uint32_t d = 0;
        ok = ok && snapshot_module_read_dword(m, &d) >= 0;
        v = (int)d;
    };
    int selected = 0, seek_in = 0, last = 0, interrupt = 0;
    // In the writer's order: st0, st1, st2, hd_us, dor, tdr. These fields are bytes, so the int
    // reader cannot fill them directly.
    int regs[6];
    byte(st.cmd);
    byte(st.phase);
    byte(st.sub_state);
    dword(st.field_byte);
    for (pc8477_slot_t &d : st.drives) {
        byte(d.seeking);
        byte(d.recalibrating);
        dword(d.pcn);
        byte(d.perpendicular);
        dword(d.steps);
        byte(d.motor_on);
    }
    byte(selected);
    dword(seek_in);
    byte(interrupt);
    dword(last);
    for (int &v : regs) {
        byte(v);
    }
    for (int *v : {&st.srt, &st.hut, &st.hlt, &st.nd, &st.rate, &st.sector, &st.is_pc8477, &st.count}) {
        dword(*v);
    }
    ok = ok && snapshot_module_read_byte_array(m, st.fifo, sizeof st.fifo) >= 0;
    for (int *v : {&st.fifo_read, &st.fifo_write, &st.fifo_size, &st.fifo_fill}) {
        byte(*v);
    }
    ok = ok && snapshot_module_read_byte_array(m, st.command_bytes, 10) >= 0;
    byte(st.command_count);
    byte(st.result_index);
    byte(st.result_count);
    ok = ok && snapshot_module_read_byte_array(m, st.results, 10) >= 0;
    ok = ok && snapshot_module_read_byte_array(m, st.id, 4) >= 0;
    snapshot_module_close(m);
    // These values later serve as array indexes, sizes and states. A negative field_byte, for one,
    // would index before the header table in runs_of. Fields read as bytes need only an upper
    // limit.
    bool valid = ok && st.cmd >= 0 && st.cmd < CMD_COUNT && st.phase <= PC8477_RESULT && selected < 4
                 && (st.rate == 250 || st.rate == 300 || st.rate == 500 || st.rate == 1000)
                 && st.srt >= 0 && st.srt < 16 && st.fifo_size >= 1 && st.fifo_size <= 24
                 && st.fifo_read < st.fifo_size && st.fifo_write < st.fifo_size && st.fifo_fill <= st.fifo_size
                 && st.command_count <= 10 && st.result_count <= 10 && st.result_index <= st.result_count
                 && st.field_byte >= 0 && st.field_byte < 0x10000 && st.sub_state <= 6
                 && gaps_fit((uint32_t)seek_in, (uint32_t)last, *pc->owner->clock);
    for (const pc8477_slot_t &d : st.drives) {
        valid = valid && d.steps >= -255 && d.steps <= 255 && d.pcn >= 0 && d.pcn <= 0xffff;
    }
    if (!valid) {
        log_error(pc8477_log(), "%s: snapshot state out of range.", pc->name.c_str());
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    uint64_t now = *pc->owner->clock;
    for (int i = 0; i < 4; i++) {
        // The mechanisms' motors come back with their own modules.
        st.drives[i].fdd = pc->drives[i].fdd;
        st.drives[i].motor = pc->drives[i].motor;
        st.drives[i].motor_data = pc->drives[i].motor_data;
    }
    // Must point into pc->drives and not st.drives, since the local copy is gone after the return.
    st.selected = &pc->drives[selected];
    st.current = pc->drives[selected].fdd;
    st.interrupt = interrupt != 0;
    st.last_clock = now - (uint64_t)(uint32_t)last;
    st.st0 = (uint8_t)regs[0];
    st.st1 = (uint8_t)regs[1];
    st.st2 = (uint8_t)regs[2];
    st.hd_us = (uint8_t)regs[3];
    st.dor = (uint8_t)regs[4];
    st.tdr = (uint8_t)regs[5];
    alarm_t *alarm = pc->seek_alarm;
    *pc = st;
    if (alarm != nullptr) {
        // An alarm still pending from before the restore is dropped first; then a stored distance
        // of 1 sets it for `now` itself.
        alarm_unset(alarm);
        pc->seek_alarm_set = seek_in != 0;
        if (seek_in != 0) {
            alarm_set(alarm, now + (uint64_t)(seek_in - 1));
        }
    }
    return 0;
}
