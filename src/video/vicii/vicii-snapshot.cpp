// The VIC-II's snapshot module "VIC-II": registers, colour RAM, fetch
// buffers, counters and the fetch sequencer, followed by the raster engine's
// part. Everything else is derived from the registers when it is read. A
// module is restored only when it was read whole and fits the machine.
#include <cstring>
#include <memory>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

namespace {

// The major number must match exactly when reading, while a lower minor is accepted. Stored
// versions 1.0 to 1.3 can therefore be read.
constexpr uint8_t kMajor = 1;
constexpr uint8_t kMinor = 3;
constexpr const char *kName = "VIC-II";

// The module's contents as stored.
struct Stored {
    // Values sit here exactly as read. Some are checked by check_fields, others are masked only
    // when commit and its helpers use them, so code that takes a field from here must not assume
    // its range.
    uint8_t bad_lines_enabled, bad_line, blank_enabled;
    uint8_t color_line[40];
    uint8_t color_ram[0x400];
    uint8_t idle, light_pen_triggered, light_pen_x, light_pen_y;
    uint8_t matrix_line[40];
    uint8_t new_dma_msk;
    // RAM positions are stored as offsets, because a host pointer would mean nothing in another
    // run.
    uint32_t ram_phi1_offset;
    uint8_t cycle;
    uint16_t line;
    uint8_t regs[0x40];
    uint8_t sb_coll, visible_msk, ss_coll;
    uint16_t vbank_phi1, video_counter;
    uint8_t video_counter_step;
    uint16_t row_base_counter;
    uint8_t irq_latch;
    // Three bytes for each sprite, in the order memptr, memptr_inc, exp_flop. Sprite 2 has bytes 6
    // to 8.
    uint8_t sprite_bytes[24];
    // The halves of a 64-bit distance from the CPU clock to the next fetch. A distance is stored
    // rather than a clock value, and it can be slightly negative in wrapped form.
    uint32_t fetch_delta_low, fetch_delta_high;
    uint8_t fetch_idx;
    uint32_t ram_phi2_offset;
    uint16_t vbank_phi2;
};

int write_fields(snapshot_module_t *m)
{
    raster_sprite_status_t *s = vicii.raster.sprite_status;
    uint8_t sprite_bytes[24];
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        sprite_bytes[3 * n] = (uint8_t)s->sprites[n].memptr;
        sprite_bytes[3 * n + 1] = (uint8_t)s->sprites[n].memptr_inc;
        sprite_bytes[3 * n + 2] = (uint8_t)s->sprites[n].exp_flop;
    }
    // Unsigned on purpose. A fetch 3 cycles overdue gives 2^64 - 3, stored as low 0xfffffffd and
    // high 0xffffffff, and the addition in commit wraps back to the same point.
    uint64_t delta = vicii.fetch_clk - maincpu_clock;
    // The order and width of these writes are the file format, and read_fields has to mirror them.
    // The chain stops at the first failed write. Any change here needs the same change there, and
    // a new version number to tell old modules apart.
    if (snapshot_module_write_byte(m, (uint8_t)vicii.bad_lines_enabled) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.bad_line) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.raster.blank_enabled) < 0
        || snapshot_module_write_byte_array(m, vicii.color_line, 40) < 0
        || snapshot_module_write_byte_array(m, mem_color_ram_vicii, 0x400) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.idle) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.light_pen_triggered) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.light_pen_x) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.light_pen_y) < 0
        || snapshot_module_write_byte_array(m, vicii.matrix_line, 40) < 0
        || snapshot_module_write_byte(m, s->new_dma_msk) < 0
        || snapshot_module_write_dword(m, (uint32_t)vicii_ram_offset(vicii.ram_phi1)) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii_cycle()) < 0
        || snapshot_module_write_word(m, (uint16_t)vicii_line()) < 0
        || snapshot_module_write_byte_array(m, vicii.regs, 0x40) < 0
        || snapshot_module_write_byte(m, vicii.sprite_background_collisions) < 0
        || snapshot_module_write_byte(m, s->visible_msk) < 0
        || snapshot_module_write_byte(m, vicii.sprite_sprite_collisions) < 0
        || snapshot_module_write_word(m, (uint16_t)vicii.vbank_phi1) < 0
        || snapshot_module_write_word(m, (uint16_t)vicii.video_counter) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.video_counter_step) < 0
        || snapshot_module_write_word(m, (uint16_t)vicii.row_base_counter) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.irq_latch) < 0
        || snapshot_module_write_byte_array(m, sprite_bytes, 24) < 0
        || snapshot_module_write_dword(m, (uint32_t)delta) < 0
        || snapshot_module_write_dword(m, (uint32_t)(delta >> 32)) < 0
        || snapshot_module_write_byte(m, (uint8_t)vicii.fetch_idx) < 0
        || snapshot_module_write_dword(m, (uint32_t)vicii_ram_offset(vicii.ram_phi2)) < 0
        || snapshot_module_write_word(m, (uint16_t)vicii.vbank_phi2) < 0) {
        return -1;
    }
    return raster_snapshot_write(m, &vicii.raster);
}

// Fills st only and leaves the chip alone, so a module that ends early does no harm to the running
// state.
int read_fields(snapshot_module_t *m, Stored *st, bool with_phi2)
{
    if (snapshot_module_read_byte(m, &st->bad_lines_enabled) < 0
        || snapshot_module_read_byte(m, &st->bad_line) < 0
        || snapshot_module_read_byte(m, &st->blank_enabled) < 0
        || snapshot_module_read_byte_array(m, st->color_line, 40) < 0
        || snapshot_module_read_byte_array(m, st->color_ram, 0x400) < 0
        || snapshot_module_read_byte(m, &st->idle) < 0
        || snapshot_module_read_byte(m, &st->light_pen_triggered) < 0
        || snapshot_module_read_byte(m, &st->light_pen_x) < 0
        || snapshot_module_read_byte(m, &st->light_pen_y) < 0
        || snapshot_module_read_byte_array(m, st->matrix_line, 40) < 0
        || snapshot_module_read_byte(m, &st->new_dma_msk) < 0
        || snapshot_module_read_dword(m, &st->ram_phi1_offset) < 0
        || snapshot_module_read_byte(m, &st->cycle) < 0
        || snapshot_module_read_word(m, &st->line) < 0
        || snapshot_module_read_byte_array(m, st->regs, 0x40) < 0
        || snapshot_module_read_byte(m, &st->sb_coll) < 0
        || snapshot_module_read_byte(m, &st->visible_msk) < 0
        || snapshot_module_read_byte(m, &st->ss_coll) < 0
        || snapshot_module_read_word(m, &st->vbank_phi1) < 0
        || snapshot_module_read_word(m, &st->video_counter) < 0
        || snapshot_module_read_byte(m, &st->video_counter_step) < 0
        || snapshot_module_read_word(m, &st->row_base_counter) < 0
        || snapshot_module_read_byte(m, &st->irq_latch) < 0
        || snapshot_module_read_byte_array(m, st->sprite_bytes, 24) < 0
        || snapshot_module_read_dword(m, &st->fetch_delta_low) < 0
        || snapshot_module_read_dword(m, &st->fetch_delta_high) < 0
        || snapshot_module_read_byte(m, &st->fetch_idx) < 0) {
        return -1;
    }
    if (with_phi2) {
        return snapshot_module_read_dword(m, &st->ram_phi2_offset) < 0
                       || snapshot_module_read_word(m, &st->vbank_phi2) < 0
                   ? -1
                   : 0;
    }
    // Modules of version 1.0 carry no separate values for the second clock phase, so both phases
    // share the position and bank of the first.
    st->ram_phi2_offset = st->ram_phi1_offset;
    st->vbank_phi2 = st->vbank_phi1;
    return 0;
}

uint8_t *ram_at(uint32_t offset)
{
    // The offset was cut to 32 bits when written, so its sign has to be recovered. 0xffffffff is
    // tried as -1 first and as 4294967295 only if that finds no RAM. Null means neither reading
    // fits.
    uint8_t *p = vicii_ram_from_offset((int64_t)(int32_t)offset);
    return p != nullptr ? p : vicii_ram_from_offset((int64_t)offset);
}

// The stored state must fit this machine: position in the frame, RAM arrays
// and the ranges of the values used as indexes.
bool check_fields(const Stored &st)
{
    // Cycle and line are compared, not restored. The machine must already stand at the snapshot's
    // point in the frame when this module is read.
    unsigned int cycle = (unsigned int)vicii_cycle();
    unsigned int line = vicii_line();
    if (st.cycle != cycle) {
        log_error(vicii.log, "Not matching raster cycle (%d) in snapshot; should be %u.",
                  st.cycle, cycle);
        return false;
    }
    if (st.line != line) {
        log_error(vicii.log, "VIC-II: Not matching raster line (%d) in snapshot; should be %u.",
                  st.line, line);
        return false;
    }
    if (ram_at(st.ram_phi1_offset) == nullptr || ram_at(st.ram_phi2_offset) == nullptr) {
        log_error(vicii.log, "Snapshot RAM position does not designate the machine's RAM.");
        return false;
    }
    // The next fetch step lies within a frame from now (a few cycles behind
    // when its alarm was due but had not run yet).
    uint64_t delta = ((uint64_t)st.fetch_delta_high << 32) | st.fetch_delta_low;
    // With 63 cycles a line and 312 lines a frame is 19656 cycles, so distances up to 19719 pass.
    // At the other end, wrapped values from -127 to -1 pass, which is two lines and one cycle
    // behind.
    uint64_t frame = (uint64_t)vicii.cycles_per_line * vicii.screen_height;
    bool delta_ok = delta <= frame + (uint64_t)vicii.cycles_per_line
                    || delta >= ~(uint64_t)0 - 2 * (uint64_t)vicii.cycles_per_line;
    // The fetch step may be 0, 1 or 2. A bank must start on a 16K boundary: 0x4000 passes, 0x5000
    // does not.
    if (st.fetch_idx > 2 || !delta_ok || (st.vbank_phi1 & 0x3fff) != 0
        || (st.vbank_phi2 & 0x3fff) != 0) {
        log_error(vicii.log, "Snapshot holds an invalid fetch state.");
        return false;
    }
    return true;
}

// Apart from the three stored bytes and the DMA mask, the sprite state is rebuilt from the
// registers. The commit function calls this after it has set the raster interrupt and the memory
// pointers.
void restore_sprites(const Stored &st)
{
    raster_sprite_status_t *s = vicii.raster.sprite_status;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *sp = &s->sprites[n];
        // Kept to 0 to 63, whatever the module held.
        sp->memptr = st.sprite_bytes[3 * n] & 63;
        sp->memptr_inc = st.sprite_bytes[3 * n + 1];
        sp->exp_flop = st.sprite_bytes[3 * n + 2];
        // Nine bits: the low eight from the sprite's own register, the ninth from its bit in
        // register 0x10. For sprite 3, 0x20 in register 6 and 0x08 in register 0x10 give 0x120, or
        // 288.
        int x = st.regs[2 * n] | (((st.regs[0x10] >> n) & 1) << 8);
        vicii_sprite_x_set(n, x, -65535);
        sp->y = st.regs[2 * n + 1];
        sp->x_expanded = (st.regs[0x1d] >> n) & 1;
        sp->y_expanded = (st.regs[0x17] >> n) & 1;
        sp->multicolor = (st.regs[0x1c] >> n) & 1;
        sp->in_background = (st.regs[0x1b] >> n) & 1;
        sp->color = st.regs[0x27 + n] & 15;
        // These flags come from the stored mask, not from the enable register, since a sprite's
        // DMA can be running or finished regardless of its enable bit.
        sp->dma_flag = (st.new_dma_msk >> n) & 1;
    }
    vicii.sprite_fetch_msk = st.new_dma_msk;
    // The sprite fetch clock is counted from the start of the previous line, because a fetch
    // sequence begun late in one line can reach into the next.
    uint64_t prev_start = vicii_line_start() - (uint64_t)vicii.cycles_per_line;
    vicii.sprite_fetch_clk = prev_start + (uint64_t)vicii.sprite_fetch_cycle;
    const vicii_sprite_fetch_t *row = vicii_sprite_fetch_tab[vicii.sprite_fetch_msk];
    int idx = 0;
    // Skips the steps that fall within the previous line. With 63 cycles a line and a fetch cycle
    // of 55, offsets up to 8 are passed over. A negative offset ends the row and must be tested
    // first, or the loop would run past it.
    while (row[idx].offset >= 0
           && row[idx].offset + vicii.sprite_fetch_cycle <= vicii.cycles_per_line) {
        idx++;
    }
    vicii.sprite_fetch_idx = idx;
    s->dma_msk = st.regs[0x15];
}

void restore_raster(const Stored &st)
{
    raster_t *r = &vicii.raster;
    raster_sprite_status_t *s = r->sprite_status;
    // Graphics and sprites start from the same horizontal scroll value, 0 to 7.
    r->xsmooth = r->sprite_xsmooth = st.regs[0x16] & 7;
    r->ysmooth = st.regs[0x11] & 7;
    r->current_line = vicii_line();
    // Colour registers hold four useful bits. The mask keeps the result within the 16 palette
    // entries.
    r->border_color = st.regs[0x20] & 15;
    r->background_color = st.regs[0x21] & 15;
    for (int i = 0; i < 3; i++) {
        vicii.ext_background_color[i] = st.regs[0x22 + i] & 15;
    }
    s->mc_sprite_color_1 = st.regs[0x25] & 15;
    s->mc_sprite_color_2 = st.regs[0x26] & 15;
    if (r->video_mode == 5 || r->video_mode == 6 || r->video_mode == 7) {
        r->idle_background_color = 0;
        vicii.overscan_background_fixed = 1;
    } else {
        r->idle_background_color = r->background_color;
        vicii.overscan_background_fixed = 0;
    }
    // Bit 4 of register 0x11 turns the display on, so the blank flag is its inverse.
    r->blank = (st.regs[0x11] & 0x10) ? 0 : 1;
    bool rows25 = st.regs[0x11] & 0x08;
    r->display_ystart = (unsigned int)(rows25 ? vicii.row25_start_line : vicii.row24_start_line);
    r->display_ystop = (unsigned int)(rows25 ? vicii.row25_stop_line : vicii.row24_stop_line);
    unsigned int lbw = (unsigned int)vicii.left_border_width;
    bool cols40 = st.regs[0x16] & 0x08;
    // The 38-column window loses 7 pixels on the left and 9 on the right. With a left border of 32
    // it runs from 39 to 343, which is 304 pixels or 38 characters, against 32 to 352 for 40
    // columns.
    r->display_xstart = cols40 ? lbw : lbw + 7;
    r->display_xstop = cols40 ? lbw + 320 : lbw + 311;
}

// Has no way to report failure, so it may run only after check_fields and the raster read have
// succeeded. Its order matters: plain values go first, then what is computed from them, then the
// alarms and the interrupt line.
void commit(const Stored &st)
{
    raster_t *r = &vicii.raster;
    raster_sprite_status_t *s = r->sprite_status;
    vicii.bad_lines_enabled = st.bad_lines_enabled;
    vicii.bad_line = st.bad_line;
    r->blank_enabled = st.blank_enabled;
    std::memcpy(vicii.color_line, st.color_line, 40);
    vicii.idle = st.idle;
    vicii.light_pen_triggered = st.light_pen_triggered;
    vicii.light_pen_x = st.light_pen_x;
    vicii.light_pen_y = st.light_pen_y;
    std::memcpy(vicii.matrix_line, st.matrix_line, 40);
    s->new_dma_msk = st.new_dma_msk;
    std::memcpy(mem_color_ram_vicii, st.color_ram, 0x400);
    // Cannot be null here, because check_fields has already resolved both offsets.
    vicii.ram_phi1 = ram_at(st.ram_phi1_offset);
    std::memcpy(vicii.regs, st.regs, 0x40);
    vicii.sprite_background_collisions = st.sb_coll;
    s->visible_msk = st.visible_msk;
    vicii.sprite_sprite_collisions = st.ss_coll;
    vicii.vbank_phi1 = st.vbank_phi1;
    // The counters address 1024 cells, so they are kept to ten bits: 0x400 becomes 0.
    vicii.video_counter = st.video_counter & 0x3ff;
    vicii.video_counter_step = st.video_counter_step;
    vicii.row_base_counter = st.row_base_counter & 0x3ff;
    vicii.irq_latch = st.irq_latch;
    vicii.store_clk = VICII_CLOCK_NONE;
    vicii.last_read_clk = 0;

    // The raster interrupt of the stored compare line.
    unsigned int line = ((st.regs[0x11] & 0x80u) << 1) | st.regs[0x12];
    // The compare line is nine bits, with bit 7 of register 0x11 as the ninth: 0x9b there and 0x05
    // in 0x12 give 261. Setting the old line to ~0u first makes sure that the new one differs from
    // it, as it can be at most 511.
    vicii.raster_irq_clk = VICII_CLOCK_NONE;
    vicii.irq_compare_line = ~0u;
    vicii_compare_line_set(line);

    // Both phases use the first phase's bank while the state is rebuilt. The stored second-phase
    // values are put in at the end, followed by another recompute.
    vicii.ram_phi2 = vicii.ram_phi1;
    vicii.vbank_phi2 = vicii.vbank_phi1;
    vicii_mem_reset_last();
    // Takes only the cycle, so the registers and banks have to be in place before the call.
    vicii_memory_ptrs_recompute(vicii_cycle());
    restore_sprites(st);
    restore_raster(st);
    vicii.memory_fetch_done = 0;
    vicii_video_mode_recompute(vicii_cycle());

    // Drawing resumes with the current line: its start counts as the last line emulated, and the
    // draw alarm is set at the draw cycle of that same line.
    vicii.last_emulate_line_clk = vicii_line_start();
    vicii.draw_clk = vicii.last_emulate_line_clk + (uint64_t)vicii.draw_cycle;
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);

    uint64_t delta = ((uint64_t)st.fetch_delta_high << 32) | st.fetch_delta_low;
    vicii.fetch_idx = st.fetch_idx;
    // Wraps for an overdue fetch: adding 2^64 - 3 gives the clock less 3. The alarm is then set
    // slightly in the past, as it was when saved.
    vicii.fetch_clk = maincpu_clock + delta;
    vicii_dma_check_forget();
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    vicii_store_sync_update();

    // Bit 7 of the latch says whether the chip was holding its interrupt line, and the CPU's
    // interrupt state is brought in step with it.
    interrupt_restore_irq(maincpu_int_status, vicii.int_num, (vicii.irq_latch & 0x80) ? 1 : 0);

    vicii.ram_phi2 = ram_at(st.ram_phi2_offset);
    vicii.vbank_phi2 = st.vbank_phi2;
    vicii_memory_ptrs_recompute(vicii_cycle());
    // What is on screen was drawn from the former state, so nothing of it may be reused.
    raster_force_repaint_all();
}

}  // namespace

int vicii_snapshot_write_module(struct snapshot_s *snapshot)
{
    snapshot_module_t *m = snapshot_module_create(snapshot, kName, kMajor, kMinor);
    if (m == nullptr) {
        return -1;
    }
    // The module is closed even when writing failed, and a failure of either step makes the whole
    // call fail.
    int result = write_fields(m);
    if (snapshot_module_close(m) < 0) {
        result = -1;
    }
    return result < 0 ? -1 : 0;
}

namespace {

// -1 means no hold is in force; otherwise this is the value of vicii.initialized to put back.
int held_initialized = -1;

}  // namespace

void vicii_snapshot_hold(void)
{
    // Holds do not nest. Without this test a second hold would save the 0 set by the first, and
    // the release would leave the chip uninitialised. One release ends any number of holds.
    if (held_initialized < 0) {
        held_initialized = vicii.initialized;
        vicii.initialized = 0;  // no catch-up, no drawing
        vicii_store_sync_update();
    }
}

void vicii_snapshot_release(void)
{
    // A release without a hold changes nothing, so it can be called on every exit path.
    if (held_initialized >= 0) {
        vicii.initialized = held_initialized;
        held_initialized = -1;
        vicii_store_sync_update();
    }
}

int vicii_snapshot_read_module(struct snapshot_s *snapshot)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(snapshot, kName, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // Version 1.4 or 2.0 is refused here with its own error code. An older major number falls
    // through to the next test and fails without one.
    if (snapshot_version_is_bigger(major, minor, kMajor, kMinor)) {
        log_error(vicii.log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  kMajor, kMinor);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // During a hold vicii.initialized is 0, so vicii_snapshot_release has to come before this call
    // or the module is refused.
    if (major != kMajor || !vicii.initialized) {
        snapshot_module_close(m);
        return -1;
    }
    auto st = std::make_unique<Stored>();
    // False only for version 1.0, as the major number is known to be 1 by now.
    bool with_phi2 = !snapshot_version_is_smaller(major, minor, 1, 1);
    if (read_fields(m, st.get(), with_phi2) < 0 || !check_fields(*st)) {
        snapshot_module_close(m);
        return -1;
    }
    // The raster part comes last; it restores nothing unless it fits.
    if (raster_snapshot_read(m, &vicii.raster) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Must follow the raster read. That is the last step that can fail, and commit then sets
    // raster fields such as the current line and border colour from the chip's own state.
    commit(*st);
    snapshot_module_close(m);
    return 0;
}
