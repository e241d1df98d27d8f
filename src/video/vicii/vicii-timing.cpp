// VIC-II raster timing: the fetch alarm with its steps (matrix fetch, sprite
// DMA check, sprite fetches) and the cycles they steal from the CPU, the
// alarms' schedule and the raster interrupt.
#include <utility>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

vicii_sprite_fetch_t vicii_sprite_fetch_tab[256][5];

namespace {

// The write cycles of each opcode, as offsets from the start of its fetch:
// the stores and PHA/PHP end with one write, the read-modify-write opcodes
// with two, JSR pushes in its cycles 3-4 and BRK (and the interrupt
// sequence) in 2-4. first > last: no write.
struct WriteCycles {
    uint8_t first = 1;
    uint8_t last = 0;
};
WriteCycles write_cycles[256];
bool tables_built = false;

void build_tables(void)
{
    // Stores and pushes with their cycle counts.
    static const uint8_t stores[][2] = {
        {0x81, 6}, {0x83, 6}, {0x84, 3}, {0x85, 3}, {0x86, 3}, {0x87, 3}, {0x8c, 4}, {0x8d, 4},
        {0x8e, 4}, {0x8f, 4}, {0x91, 6}, {0x93, 6}, {0x94, 4}, {0x95, 4}, {0x96, 4}, {0x97, 4},
        {0x99, 5}, {0x9b, 5}, {0x9c, 5}, {0x9d, 5}, {0x9e, 5}, {0x9f, 5}, {0x08, 3}, {0x48, 3},
    };
    // Read-modify-write columns with their cycle counts, in the rows below.
    static const uint8_t rmw_low[][2] = {
        {0x03, 8}, {0x06, 5}, {0x07, 5}, {0x0e, 6}, {0x0f, 6}, {0x13, 8},
        {0x16, 6}, {0x17, 6}, {0x1b, 7}, {0x1e, 7}, {0x1f, 7},
    };
    static const uint8_t rmw_rows[] = {0x00, 0x20, 0x40, 0x60, 0xc0, 0xe0};
    for (auto &w : write_cycles) {
        w = WriteCycles{};
    }
    for (const auto &st : stores) {
        write_cycles[st[0]] = {(uint8_t)(st[1] - 1), (uint8_t)(st[1] - 1)};
    }
    for (uint8_t row : rmw_rows) {
        for (const auto &rmw : rmw_low) {
            write_cycles[row + rmw[0]] = {(uint8_t)(rmw[1] - 2), (uint8_t)(rmw[1] - 1)};
        }
    }
    write_cycles[0x20] = {3, 4};
    write_cycles[0x00] = {2, 4};
    vicii_sprite_fetch_table_build();
    tables_built = true;
}

void fetch_alarm_handler(uint64_t offset, void *data)
{
    (void)data;
    vicii_fetch_alarm(offset);
}

void draw_alarm_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    vicii_raster_line_end();
}

void irq_alarm_handler(uint64_t offset, void *data)
{
    (void)data;
    vicii_raster_irq_alarm(offset);
}

uint64_t line_start_of(uint64_t clk)
{
    return clk - clk % (uint64_t)vicii.cycles_per_line;
}

unsigned int line_of(uint64_t clk)
{
    return (unsigned int)((clk / (uint64_t)vicii.cycles_per_line) % vicii.screen_height);
}

bool outside_sprite_dma_range(unsigned int line)
{
    return (int)line < vicii.first_dma_line - 1 || (int)line > vicii.last_dma_line + 1;
}

// The CPU's write cycles of the current instruction, which a steal cannot
// take: [start, end], empty when start > end.
//
// They are placed from the clock at which the instruction started, not from
// the current clock: a step can run in the middle of the instruction (from
// the store of its first write, or from the catch-up before an I/O access)
// as well as after it. Cycles stolen earlier in the same instruction move
// its remaining cycles later.
struct Window {
    uint64_t start = 1;
    uint64_t end = 0;
};

// The cycles stolen so far from the instruction that started at steal_clk.
uint64_t steal_clk = VICII_CLOCK_NONE;
uint64_t stolen_in_instruction = 0;

void note_steal(int stolen)
{
    if (steal_clk != maincpu_instruction_clk) {
        steal_clk = maincpu_instruction_clk;
        stolen_in_instruction = 0;
    }
    stolen_in_instruction += (uint64_t)stolen;
}

Window write_window(void)
{
    Window w;
    const WriteCycles &wc = write_cycles[maincpu_opcode_info & 0xff];
    if (wc.first > wc.last) {
        return w;
    }
    uint64_t s = maincpu_instruction_clk;
    if (steal_clk == s) {
        s += stolen_in_instruction;
    }
    w.start = s + wc.first;
    w.end = s + wc.last;
    return w;
}

int unstolen(const Window &w, uint64_t e)
{
    return (w.start <= w.end && e >= w.start && e <= w.end) ? (int)(w.end - e + 1) : 0;
}

// Start of the line of the last sprite DMA check.
uint64_t last_check_line = VICII_CLOCK_NONE;

// Step 1: the sprite DMA check. Run again on the same line (a sprite enabled
// or moved onto the line just after the check), it only starts the DMA of
// sprites that match now: the buffers were already swapped and the data
// counters already advanced on this line.
void dma_check_step(uint64_t lateness)
{
    raster_sprite_status_t *s = vicii.raster.sprite_status;
    uint64_t start = line_start_of(vicii.fetch_clk);
    bool again = start == last_check_line;
    last_check_line = start;
    if (!again) {
        std::swap(s->sprite_data, s->new_sprite_data);
    }
    vicii_sprite_dma_check(again ? 1 : 0);
    unsigned int line = line_of(vicii.fetch_clk);
    vicii.sprite_fetch_clk = start + (uint64_t)vicii.sprite_fetch_cycle;
    vicii.sprite_fetch_msk = s->new_dma_msk;
    const vicii_sprite_fetch_t *row = vicii_sprite_fetch_tab[vicii.sprite_fetch_msk];
    if (row[0].offset < 0) {
        if (outside_sprite_dma_range(line)) {
            vicii.fetch_idx = 1;
            vicii.fetch_clk = start + (uint64_t)vicii.cycles_per_line
                              + (uint64_t)vicii.sprite_fetch_cycle;
        } else {
            vicii.fetch_idx = 0;
            vicii.fetch_clk = start + (uint64_t)vicii.cycles_per_line + 11;
        }
    } else {
        vicii.fetch_idx = 2;
        vicii.sprite_fetch_idx = 0;
        vicii.fetch_clk = vicii.sprite_fetch_clk + (uint64_t)row[0].offset;
    }
    if (vicii.store_clk != VICII_CLOCK_NONE) {
        if (vicii.store_clk + lateness - 3 < vicii.fetch_clk) {
            vicii.ram_phi2[vicii.store_addr] = vicii.store_value;
        }
        vicii.store_clk = VICII_CLOCK_NONE;
    }
    if (vicii.ram_stores != nullptr && vicii.ram_stores_prev != nullptr) {
        // This line's stores become the previous line's: the lists trade places.
        std::swap(vicii.ram_stores_prev, vicii.ram_stores);
        vicii.ram_stores_prev_count = vicii.ram_stores_count;
        vicii.ram_stores_count = 0;
    }
}

// Step 2: one group of sprite fetches; returns the cycles stolen.
int sprite_fetch_step(int u)
{
    const vicii_sprite_fetch_t *row = vicii_sprite_fetch_tab[vicii.sprite_fetch_msk];
    const vicii_sprite_fetch_t *entry = &row[vicii.sprite_fetch_idx];
    vicii_sprite_fetch_group(entry->first, entry->last, vicii.sprite_fetch_msk);
    int steal = entry->cycles - u;
    if (steal > 0) {
        maincpu_steal_cycles(vicii.fetch_clk, (uint64_t)steal, (uint64_t)u);
    }
    vicii.sprite_fetch_idx++;
    const vicii_sprite_fetch_t *next = &row[vicii.sprite_fetch_idx];
    if (next->offset < 0) {
        unsigned int line = line_of(vicii.sprite_fetch_clk);
        if (outside_sprite_dma_range(line)) {
            vicii.fetch_idx = 1;
            vicii.fetch_clk = vicii.sprite_fetch_clk + (uint64_t)vicii.cycles_per_line;
        } else {
            vicii.fetch_idx = 0;
            vicii.fetch_clk = vicii.sprite_fetch_clk + (uint64_t)vicii.cycles_per_line
                              - (uint64_t)vicii.sprite_fetch_cycle + 11;
        }
    } else {
        vicii.fetch_clk = vicii.sprite_fetch_clk + (uint64_t)next->offset;
    }
    if (maincpu_clock >= vicii.draw_clk) {
        vicii_raster_line_end();
    }
    return steal > 0 ? steal : 0;
}

// The matrix and colour fetch of a bad line, once per line; returns the
// cycles stolen.
int matrix_fetch(void)
{
    raster_t *r = &vicii.raster;
    if (vicii.memory_fetch_done) {
        return 0;
    }
    vicii.memory_fetch_done = 1;
    vicii.video_counter = vicii.row_base_counter;
    int line = (int)line_of(vicii.fetch_clk);
    if ((unsigned int)(line & 7) != (unsigned int)r->ysmooth || !vicii.bad_lines_enabled
        || line < vicii.first_dma_line || line > vicii.last_dma_line) {
        return 0;
    }
    int offset = vicii.video_counter & 0x3ff;
    for (int i = 0; i < VICII_SCREEN_TEXTCOLS; i++) {
        int at = (offset + i) & 0x3ff;
        vicii.matrix_line[i] = vicii.screen_base_phi2[at];
        vicii.color_line[i] = (uint8_t)(mem_color_ram_vicii[at] & 0x0f);
    }
    vicii.last_matrix_byte = vicii.matrix_line[VICII_SCREEN_TEXTCOLS - 1];
    if (vicii.background_from_matrix == 4) {
        raster_changes_next_line_add_int(r, &r->xsmooth_color,
                                         (unsigned int)vicii.regs[0x21 + (vicii.last_matrix_byte >> 6)]);
    } else if (vicii.background_from_matrix == 2) {
        raster_changes_next_line_add_int(r, &r->xsmooth_color,
                                         (unsigned int)(vicii.last_matrix_byte & 0x0f));
    }
    r->draw_idle_state = 0;
    r->ycounter = 0;
    vicii.idle = 0;
    vicii.idle_data_location = 0;
    vicii.ycounter_reset_checked = 1;
    vicii.memory_fetch_done = 2;
    vicii.bad_line = 1;
    int u = unstolen(write_window(), vicii.fetch_clk);
    int steal = 43 - u;
    if (steal > 0) {
        maincpu_steal_cycles(vicii.fetch_clk, (uint64_t)steal, (uint64_t)u);
    }
    return steal > 0 ? steal : 0;
}

// Step 0: the matrix fetch; returns the cycles stolen. Without sprites the
// next step is the matrix fetch of the next line that can be a bad line.
int matrix_fetch_step(void)
{
    raster_sprite_status_t *s = vicii.raster.sprite_status;
    int stolen = matrix_fetch();
    uint64_t start = line_start_of(vicii.fetch_clk);
    if (s->dma_msk != 0 || s->visible_msk != 0) {
        vicii.fetch_idx = 1;
        vicii.fetch_clk = start + (uint64_t)vicii.sprite_fetch_cycle;
        return stolen;
    }
    int line = (int)line_of(vicii.fetch_clk);
    int lines;
    if (line < vicii.first_dma_line) {
        lines = vicii.first_dma_line - line;
    } else if (line < vicii.last_dma_line) {
        lines = 1;
    } else {
        lines = vicii.first_dma_line + (int)vicii.screen_height - line;
    }
    vicii.fetch_clk = start + (uint64_t)lines * (uint64_t)vicii.cycles_per_line + 11;
    return stolen;
}

}  // namespace

// --- sprite fetch table ---

void vicii_sprite_fetch_table_build(void)
{
    for (int mask = 0; mask < 256; mask++) {
        vicii_sprite_fetch_t *row = vicii_sprite_fetch_tab[mask];
        int n = 0;
        int first = -1;
        int last = -1;
        for (int i = 0; i < 8; i++) {
            if (!(mask & (1 << i))) {
                continue;
            }
            if (first >= 0 && i - last <= 2) {
                last = i;
                continue;
            }
            if (first >= 0) {
                row[n++] = {2 * first, 3 + 2 * (last - first + 1), first, last};
            }
            first = last = i;
        }
        if (first >= 0) {
            row[n++] = {2 * first, 3 + 2 * (last - first + 1), first, last};
        }
        row[n] = {-1, 0, 0, 0};
    }
}

void vicii_dma_check_forget(void)
{
    last_check_line = VICII_CLOCK_NONE;
}

// --- alarms ---

void vicii_alarms_create(void)
{
    if (!tables_built) {
        build_tables();
    }
    if (vicii.raster_irq_alarm == nullptr) {
        vicii.raster_irq_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterIrq",
                                           irq_alarm_handler, nullptr);
        vicii.raster_fetch_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterFetch",
                                             fetch_alarm_handler, nullptr);
        vicii.raster_draw_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterDraw",
                                            draw_alarm_handler, nullptr);
    }
}

void vicii_schedule_restart(void)
{
    last_check_line = VICII_CLOCK_NONE;
    steal_clk = VICII_CLOCK_NONE;
    if (vicii.raster_draw_alarm == nullptr) {
        return;
    }
    vicii.last_emulate_line_clk = 0;
    vicii.draw_clk = (uint64_t)vicii.draw_cycle;
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);
    vicii.fetch_clk = 11;
    vicii.fetch_idx = 0;
    vicii.sprite_fetch_idx = 0;
    vicii.sprite_fetch_msk = 0;
    vicii.sprite_fetch_clk = VICII_CLOCK_NONE;
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    vicii.irq_compare_line = 0;
    vicii.raster_irq_clk = 1;
    alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);
    vicii_store_sync_update();
}

void vicii_alarms_stop(void)
{
    vicii.fetch_clk = vicii.draw_clk = vicii.raster_irq_clk = VICII_CLOCK_NONE;
    vicii_store_sync_update();
    if (vicii.raster_irq_alarm != nullptr) {
        alarm_unset(vicii.raster_irq_alarm);
        alarm_unset(vicii.raster_fetch_alarm);
        alarm_unset(vicii.raster_draw_alarm);
    }
}

// --- fetch alarm ---

void vicii_fetch_alarm(uint64_t lateness)
{
    for (;;) {
        int stolen = 0;
        int idx = vicii.fetch_idx;
        if (idx == 0) {
            stolen = matrix_fetch_step();
        } else if (idx == 1) {
            dma_check_step(lateness);
        } else {
            stolen = sprite_fetch_step(unstolen(write_window(), vicii.fetch_clk));
        }
        if (stolen > 0) {
            note_steal(stolen);
        }
        if (lateness == 0 || vicii.fetch_clk > maincpu_clock) {
            break;
        }
        if (idx == 2 && vicii.raster_irq_clk <= maincpu_clock) {
            vicii_raster_irq_alarm(0);
        }
    }
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    vicii_store_sync_update();
}

// --- raster interrupt ---

void vicii_raster_irq_advance(void)
{
    vicii.raster_irq_clk += (uint64_t)vicii.cycles_per_line * vicii.screen_height;
    alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);
}

void vicii_raster_irq_alarm(uint64_t lateness)
{
    (void)lateness;
    vicii_irq_raster_raise_at(vicii.raster_irq_clk);
    vicii_raster_irq_advance();
}

void vicii_compare_line_set(unsigned int line)
{
    if (line == vicii.irq_compare_line && vicii.raster_irq_clk != VICII_CLOCK_NONE) {
        return;
    }
    if (line < vicii.screen_height) {
        unsigned int current = vicii_line();
        uint64_t start = vicii_line_start();
        uint64_t lines = current < line ? line - current : line + vicii.screen_height - current;
        vicii.raster_irq_clk = start + (uint64_t)vicii.cycles_per_line * lines
                               + (line == 0 ? 1 : 0);
        alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);
    } else {
        vicii.raster_irq_clk = VICII_CLOCK_NONE;
        alarm_unset(vicii.raster_irq_alarm);
    }
    vicii.irq_compare_line = line;
}
