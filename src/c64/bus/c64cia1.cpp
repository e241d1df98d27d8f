// CIA1: keyboard matrix with ghosting, control ports, light pen, IRQ line.
#include <bit>

#include "c64/bus/c64cia.h"
#include "c64/bus/c64cia_deps.h"
#include "c64/bus/c64cia_internal.h"
#include "c64/bus/c64bus.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/interrupt.h"

// Ties the general CIA core to the keyboard, control ports, light pen and IRQ line.
// cia1_setup_context creates the context and fills in the callbacks, so it has to run before
// cia1_init and before register accesses, which go to the core and return here through those
// callbacks. For a port read, current_scan gathers registers, joysticks and key matrix into a
// cia1_scan_t, and the scan functions work from that alone. Port and joystick bits are active low,
// whereas a 1 in the matrix is a pressed key.
cia_context_t *cia1 = nullptr;

namespace {

uint8_t cia1_cra = 0;   // last byte written to CRA

uint8_t bit(int n)
{
    return (uint8_t)(1u << n);
}

}  // namespace

// Walks of the key matrix. The visited sets start empty for a walk and end as
// the connected component of the start line.
void cia1_matrix_walk_row(const cia1_scan_t *scan, int row, uint8_t *rows, uint8_t *cols)
{
    // Marking a row before following its keys ends the recursion when keys form a loop.
    if (*rows & bit(row)) {
        return;
    }
    *rows |= bit(row);
    uint8_t keys = (uint8_t)(scan->rows[row] & 0xff);
    for (int c = 0; c < 8; c++) {
        if (!(keys & bit(c)) || (*cols & bit(c))) {
            continue;
        }
        *cols |= bit(c);
        // This step produces the ghost keys. With keys down at row 0/column 0, row 1/column 0 and
        // row 1/column 1, a walk from row 0 reaches column 0, then row 1, then column 1, so both
        // sets end as 0x03 although no key joins row 0 to column 1.
        for (int r = 0; r < 8; r++) {
            if ((scan->cols[c] & bit(r)) && !(*rows & bit(r))) {
                cia1_matrix_walk_row(scan, r, rows, cols);
            }
        }
    }
}

void cia1_matrix_walk_column(const cia1_scan_t *scan, int column, uint8_t *rows, uint8_t *cols)
{
    if (*cols & bit(column)) {
        return;
    }
    *cols |= bit(column);
    for (int r = 0; r < 8; r++) {
        if ((scan->cols[column] & bit(r)) && !(*rows & bit(r))) {
            cia1_matrix_walk_row(scan, r, rows, cols);
        }
    }
}

uint8_t cia1_scan_port_a(const cia1_scan_t *s)
{
    uint8_t v = 0xff;
    if (s->keyboard_present) {
        // A 0 bit selects a column, whether the port B lines or joystick 1 pulled it low.
        uint8_t sel = s->old_pb & s->joy1;
        for (int c = 0; c < 8; c++) {
            if (sel & bit(c)) {
                continue;
            }
            uint8_t rows = 0, cols = 0;
            cia1_matrix_walk_column(s, c, &rows, &cols);
            if (cols & s->prb & s->ddrb) {
                // A column driven high holds the ghost path: only direct keys.
                v &= (uint8_t)~(s->cols[c] & 0xff);
            } else {
                v &= (uint8_t)~rows;
            }
        }
        // Selected rows also pull down rows they reach through shared columns, so port A can read
        // low on lines it did not drive itself.
        sel = s->old_pa & s->joy2;
        for (int r = 0; r < 8; r++) {
            if (!(sel & bit(r))) {
                uint8_t rows = 0, cols = 0;
                cia1_matrix_walk_row(s, r, &rows, &cols);
                v &= (uint8_t)~rows;
            }
        }
    }
    // Input bits count as high and output bits show the latch; keys and joystick 2 can then pull
    // either low. With pra and ddra at 0xff, v at 0xfe and joy2 at 0xff, the port reads 0xfe.
    return (uint8_t)((s->pra | (uint8_t)~s->ddra) & v & s->joy2);
}

uint8_t cia1_scan_port_b(const cia1_scan_t *s)
{
    // Port B outputs driven high are kept apart in o, because they can hold out against a low from
    // the matrix.
    uint8_t o = s->prb & s->ddrb;
    uint8_t v = 0xff;
    if (s->keyboard_present) {
        uint8_t driven_low = (uint8_t)(~s->pra & s->ddra);
        uint8_t sel = s->old_pa & s->joy2;
        for (int r = 0; r < 8; r++) {
            if (sel & bit(r)) {
                continue;
            }
            uint8_t rows = 0, cols = 0;
            cia1_matrix_walk_row(s, r, &rows, &cols);
            v &= (uint8_t)~cols;
            if ((driven_low & bit(r)) && (cols & s->ddrb & s->prb)) {
                // One driven row does not overpower a port B output; two do
                // (or row 1 with shift lock on).
                if ((r == 1 && s->shiftlock) || std::popcount((unsigned int)(rows & driven_low)) > 1) {
                    // Taking the columns out of o lets the low already recorded in v show in the
                    // result.
                    o &= (uint8_t)~cols;
                }
            }
        }
        sel = s->old_pb & s->joy1;
        for (int c = 0; c < 8; c++) {
            if (!(sel & bit(c))) {
                uint8_t rows = 0, cols = 0;
                cia1_matrix_walk_column(s, c, &rows, &cols);
                v &= (uint8_t)~cols;
            }
        }
    }
    // With prb and ddrb at 0x01 and v at 0xfe, bit 0 still reads 1 while o holds 0x01, and 0 once
    // o has lost it. Joystick 1 comes last, so it pulls down even a held output.
    return (uint8_t)(((((uint8_t)~s->ddrb | s->prb) & v) | o) & s->joy1);
}

// Returns 1 while bit 4 of port B is low, through the port value, joystick 1 or a key in a
// selected row. Only direct keys count here; the matrix is not walked for ghosts.
int cia1_lightpen_level(const cia1_scan_t *s, uint8_t pa, uint8_t pb)
{
    uint8_t k = 0xff;
    if (s->keyboard_present) {
        uint8_t sel = pa & s->joy2;
        for (int r = 0; r < 8; r++) {
            if (!(sel & bit(r))) {
                k &= (uint8_t)~(s->rows[r] & 0xff);
            }
        }
    }
    return ((pb & k & s->joy1) & 0x10) ? 0 : 1;
}

namespace {

cia1_scan_t current_scan(const cia_context_t *cia)
{
    const keyboard_matrix_t *m = keyboard_get_published_matrix();
    cia1_scan_t s;
    s.pra = cia->regs[CIA_PRA];
    s.prb = cia->regs[CIA_PRB];
    s.ddra = cia->regs[CIA_DDRA];
    s.ddrb = cia->regs[CIA_DDRB];
    s.old_pa = cia->old_pa;
    s.old_pb = cia->old_pb;
    // Joyport numbers start at 0: port 0 becomes joy1, which acts on port B, and port 1 becomes
    // joy2, which acts on port A.
    s.joy1 = joyport_read_digital(0);
    s.joy2 = joyport_read_digital(1);
    s.keyboard_present = c64keyboard_is_present();
    s.shiftlock = keyboard_get_shiftlock();
    s.rows = m->rows;
    s.cols = m->cols;
    return s;
}

void check_lightpen(cia_context_t *cia, uint8_t pa, uint8_t pb)
{
    cia1_scan_t s = current_scan(cia);
    vicii_trigger_light_pen(maincpu_clock, cia1_lightpen_level(&s, pa, pb));
}

void do_nothing_undump(cia_context_t *, uint64_t, uint8_t) {}

// A restored port A selects the pot lines again; nothing else is driven.
void undump_pa(cia_context_t *, uint64_t, uint8_t value)
{
    joyport_restore_pot_select((value >> 6) & 3);
}

void store_pa(cia_context_t *cia, uint64_t clk, uint8_t value)
{
    // The value being written is passed in directly, paired with the last known state of the other
    // port.
    check_lightpen(cia, value, cia->old_pb);
    // Bits 6 and 7 select the pot lines: 0x40 gives 1 and 0x80 gives 2.
    joyport_set_pot_select((value >> 6) & 3);
    joyport_store_digital(1, value, 0xff);
}

void store_pb(cia_context_t *cia, uint64_t clk, uint8_t value)
{
    check_lightpen(cia, cia->old_pa, value);
    joyport_store_digital(0, value, 0xff);
}

void store_sdr(cia_context_t *cia, uint8_t data)
{
    // In CRA, bit 0 runs timer A, bit 3 is one-shot mode and bit 6 makes the serial port an
    // output. The byte goes out only with the timer running continuously in output mode: 0x41
    // passes, 0x49 does not.
    if ((cia1_cra & 0x49) == 0x41) {
        userport_store_sp1(data);
    }
    if (iecbus_present() && burstmod_get() == BURSTMOD_CIA1) {
        burstmod_cpu_write(data);
    }
}

uint8_t read_pa(cia_context_t *cia)
{
    cia1_scan_t s = current_scan(cia);
    return cia1_scan_port_a(&s);
}

uint8_t read_pb(cia_context_t *cia)
{
    cia1_scan_t s = current_scan(cia);
    return cia1_scan_port_b(&s);
}

void read_icr_hook(cia_context_t *cia)
{
    c64cia_burst_catch_up(BURSTMOD_CIA1);
}

void read_sdr(cia_context_t *cia)
{
    // The catch-up comes first because a drive can put a byte into this register through
    // burstmod_drive_write; the user port is then given the latest value.
    c64cia_burst_catch_up(BURSTMOD_CIA1);
    cia->regs[CIA_SDR] = userport_read_sp1(cia->regs[CIA_SDR]);
}

void set_int(cia_context_t *cia, int level, uint64_t clk)
{
    interrupt_set_irq(maincpu_int_status, (int)cia->int_num, level, clk);
}

void restore_int(cia_context_t *cia, int level)
{
    interrupt_restore_irq(maincpu_int_status, (int)cia->int_num, level);
}

void reset_hook(cia_context_t *) {}
void pulse_pc(cia_context_t *, uint64_t) {}

}  // namespace

void cia1_setup_context(void)
{
    cia_context_t *cia = c64cia_new_context("CIA1", "CIA1Model", 2);
    cia1 = cia;
    cia->undump_pa = undump_pa;
    cia->undump_pb = do_nothing_undump;
    cia->store_pa = store_pa;
    cia->store_pb = store_pb;
    cia->store_sdr = store_sdr;
    cia->read_pa = read_pa;
    cia->read_pb = read_pb;
    cia->read_icr_hook = read_icr_hook;
    cia->read_sdr = read_sdr;
    cia->set_int = set_int;
    cia->restore_int = restore_int;
    cia->reset_hook = reset_hook;
    cia->pulse_pc = pulse_pc;
}

void cia1_init(cia_context_t *cia_context)
{
    // The setting exists now; it only tells the context of later changes.
    cia_context->model = c64cia_model_setting("CIA1Model");
    ciacore_init(cia_context, maincpu_alarm_context, maincpu_int_status);
}

void cia1_set_timing(cia_context_t *cia_context, int cycles_per_sec, int power_freq)
{
    cia_context->tod_ticks_per_sec = power_freq;
    cia_context->tod_cycles_per_sec = (uint64_t)cycles_per_sec;
    // The division drops the remainder: 985248 cycles at 50 Hz give 19704 per tick, with 48 cycles
    // a second left over. A power_freq of 0 gives 0 instead of a division by zero.
    cia_context->tod_ticks = power_freq > 0 ? (uint64_t)(cycles_per_sec / power_freq) : 0;
    cia_context->tod_tick_index = 0;
    cia_context->tod_elapsed = 0;
}

void cia1_update_model(void)
{
    // Before the context exists a change of the setting is skipped here; cia1_init reads the
    // setting itself.
    if (cia1) {
        cia1->model = c64cia_model_setting("CIA1Model");
    }
}

void cia1_store(uint16_t addr, uint8_t data)
{
    // CRA is recorded before the core handles the write, so a callback made during it already sees
    // the new value.
    if ((addr & 0x0f) == CIA_CRA) {
        cia1_cra = data;
    }
    ciacore_store(cia1, addr, data);
}

uint8_t cia1_read(uint16_t addr)
{
    return ciacore_read(cia1, addr);
}

uint8_t cia1_peek(uint16_t addr)
{
    return ciacore_peek(cia1, addr);
}

int cia1_dump(void)
{
    return ciacore_dump(cia1);
}

void cia1_check_lightpen(void)
{
    // Repeats the light pen test with the last port values, for input changes that come without a
    // port write.
    if (cia1) {
        check_lightpen(cia1, cia1->old_pa, cia1->old_pb);
    }
}

void cia1_set_extended_keyboard_rows_mask(uint8_t value) {}
