// The tapecart's line protocol: the stream of a CBM tape, the magic values
// shifted in on the motor and write lines, and the fast transmit of a
// program. Timing runs on the alarms "tapecart_logic" and "tapecart_pulse".
#include "storage/tapecart_protocol.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "c64/maincpu.h"
#include "framework/alarm.h"
#include "framework/log.h"
#include "framework/machine.h"
#include "storage/tapecart.h"
#include "storage/tapeport.h"

namespace {

// Pulse lengths in units of 8 cycles: 0x30 is 48 units, or 384 cycles. In stream mode the pulse
// alarm plays a list of such pulses while the motor runs, and motor edges shift in a magic value
// that the logic alarm acts on. Fastload mode then answers edges of the write line and times its
// steps on the logic alarm.
constexpr uint8_t P_SHORT = 0x30, P_MEDIUM = 0x42, P_LONG = 0x56;
// Counts list entries, not pulses. The stream needs 8585: 8086 for the header block, 486 for the
// data block and 13 for the three runs of short pulses.
constexpr size_t MAX_PULSES = 8600;
constexpr uint16_t MAGIC_COMMAND = 0xfce2, MAGIC_FASTLOAD = 0xca65;

enum Await { AWAIT_NONE, AWAIT_WRITE_LOW, AWAIT_WRITE_HIGH, AWAIT_SENSE_HIGH, AWAIT_SENSE_LOW };
// One step of a transfer. A positive result is the number of cycles until timed_cont runs; 0 arms
// no timer.
typedef int64_t (*cont_t)(void);

log_t tc_log = LOG_ERR;
int mode = 0;
// 1 while no magic value has been seen, 2 after the fastload value, 3 after the command value.
int magic_state = 1;
uint16_t shift_reg = 0;
int motor = 0, write_level = 0, sense_in = 0;
Await awaited = AWAIT_NONE;
// event_cont runs when the awaited line level arrives, timed_cont when the logic alarm fires.
cont_t event_cont = nullptr;
cont_t timed_cont = nullptr;
alarm_t *logic_alarm = nullptr;
alarm_t *pulse_alarm = nullptr;
// The planned alarm times. Follow-up times are added to these and not to the current clock, so a
// late handler does not shift the steps after it.
uint64_t logic_due = 0, pulse_due = 0;
std::vector<uint16_t> pulses;
size_t read_pos = 0;
uint16_t repeat_entry = 0;
int repeats_left = 0;
unsigned int dropped = 0;
// Milliseconds left in the pause between two passes of the stream; 0 when there is no pause.
int gap_countdown = 0;
// Fast transmit.
std::vector<uint8_t> transfer;
size_t transfer_pos = 0;
uint8_t tx_byte = 0;
int tx_step = 0;
cont_t tx_finish = nullptr;

uint64_t ms(void)
{
    return machine_get_cycles_per_second() / 1000;
}

void sense(int v)
{
    tapeport_set_tape_sense(v ? 1 : 0, 0);
}

void write_in(int v)
{
    tapeport_set_write_in(v ? 1 : 0, 0);
}

void logic_at(uint64_t clk)
{
    logic_due = clk;
    alarm_set(logic_alarm, clk);
}

void pulse_at(uint64_t clk)
{
    pulse_due = clk;
    alarm_set(pulse_alarm, clk);
}

// Holds one waiter at a time. The present level is not looked at, so a line already at that level
// counts only when it is next reported.
void await(Await what, cont_t cont)
{
    awaited = what;
    event_cont = cont;
}

// --- the stream ---

void add(uint8_t len, int count = 1)
{
    // A run is split into entries of up to 255 pulses, length in the low byte and count in the
    // high byte: 1500 becomes five entries of 255 and one of 225.
    while (count > 0) {
        int n = count > 255 ? 255 : count;
        if (pulses.size() >= MAX_PULSES) {
            dropped += 1;
            log_message(tc_log, "Pulse buffer overflow, need %u more", dropped);
        } else {
            pulses.push_back((uint16_t)(len | ((n & 0xff) << 8)));
        }
        count -= n;
    }
}

// Two marker pulses, then the bits from the lowest up: a 1 is medium-short, a 0 short-medium. The
// parity bit makes the number of ones odd: 0x03 has two, so its parity bit is 1. That makes 20
// entries a byte.
void add_byte(uint8_t v)
{
    add(P_LONG);
    add(P_MEDIUM);
    int parity = 1;
    for (int bit = 0; bit < 8; ++bit) {
        int b = (v >> bit) & 1;
        parity ^= b;
        add(b ? P_MEDIUM : P_SHORT);
        add(b ? P_SHORT : P_MEDIUM);
    }
    add(parity ? P_MEDIUM : P_SHORT);
    add(parity ? P_SHORT : P_MEDIUM);
}

void add_block(const uint8_t *payload, size_t len)
{
    for (int copy = 0; copy < 2; ++copy) {
        // The countdown tells the copies apart: 0x89 to 0x81 before the first, 0x09 to 0x01 before
        // the second. It is left out of the check byte, which is the XOR of the payload.
        for (int i = 9; i >= 1; --i) {
            add_byte((uint8_t)(i | (copy == 0 ? 0x80 : 0)));
        }
        uint8_t check = 0;
        for (size_t i = 0; i < len; ++i) {
            add_byte(payload[i]);
            check ^= payload[i];
        }
        add_byte(check);
        add(P_LONG);
        add(P_SHORT);
        add(P_SHORT, 60);
    }
}

void build_stream(void)
{
    pulses.clear();
    tapecart_memory_t *m = tapecart_get_memory();
    uint8_t header[192];
    // A CBM tape header: start 0x0302 and end 0x0304, low byte first, match the two-byte data
    // block. The loader follows the name at offset 21, so it may take at most 171 of the 192
    // bytes.
    header[0] = 0x03;
    header[1] = 0x02;
    header[2] = 0x03;
    header[3] = 0x04;
    header[4] = 0x03;
    memcpy(header + 5, m->filename, 16);
    memcpy(header + 21, m->loader, TAPECART_LOADER_SIZE);
    const uint8_t data[2] = {0x51, 0x03};
    add(P_SHORT, 1500);
    add_block(header, sizeof header);
    add(P_SHORT, 1500);
    add_block(data, 2);
    add(P_SHORT, 100);
}

// The next pulse length in units, 0 when the list is done.
int next_pulse(void)
{
    // An entry is fetched only when the last one is used up, so a stopped stream resumes in the
    // middle of a run.
    if (repeats_left == 0) {
        if (read_pos >= pulses.size()) {
            return 0;
        }
        repeat_entry = pulses[read_pos++];
        repeats_left = (repeat_entry >> 8) == 0 ? 256 : repeat_entry >> 8;
    }
    --repeats_left;
    return repeat_entry & 0xff;
}

void pulse_handler(uint64_t, void *)
{
    alarm_unset(pulse_alarm);
    // With the motor off the alarm is not set again, but the position stays; the next rise of the
    // motor carries on from there.
    if (mode != 1 || !motor) {
        return;
    }
    // A recognised magic value ends the stream early by the same path as the end of the list:
    // rewind, sense low and a pause of 210 ms.
    int len = magic_state == 1 ? next_pulse() : 0;
    if (len > 0) {
        tapeport_trigger_flux_change(1, 0);
        pulse_at(pulse_due + (uint64_t)len * 8);
        return;
    }
    read_pos = 0;
    repeats_left = 0;
    sense(0);
    gap_countdown = 210;
    logic_at(maincpu_clock + ms());
}

// --- fast transmit ---

int64_t fasttx_advance(void);

int64_t fasttx_event(void)
{
    return fasttx_advance();
}

// Sends one byte as four bit pairs, inverted, the higher bit on sense and the lower on write.
// After write goes high the pairs 5/4, 7/6, 1/0 and 3/2 appear at 0, 9, 18 and 27 cycles, and both
// lines drop at 37. For 0x2C the first pair is 1 and 0, so sense is 0 and write is 1.
int64_t fasttx_advance(void)
{
    int inv_sense_first = mode == 2 ? 1 : 0;  // fastload: sense 1 between bytes
    switch (tx_step) {
        case 0:
            tx_byte = transfer[transfer_pos++];
            sense(inv_sense_first);
            tx_step = 1;
            await(AWAIT_WRITE_HIGH, fasttx_event);
            return 0;
        case 1:
            sense(!((tx_byte >> 5) & 1));
            write_in(!((tx_byte >> 4) & 1));
            tx_step = 2;
            // Needed because this step was started by a line change: timed_cont may still be
            // fastload_start, which would begin the transfer again.
            timed_cont = fasttx_advance;
            return 9;
        case 2:
            sense(!((tx_byte >> 7) & 1));
            write_in(!((tx_byte >> 6) & 1));
            tx_step = 3;
            return 9;
        case 3:
            sense(!((tx_byte >> 1) & 1));
            write_in(!(tx_byte & 1));
            tx_step = 4;
            return 9;
        case 4:
            sense(!((tx_byte >> 3) & 1));
            write_in(!((tx_byte >> 2) & 1));
            tx_step = 5;
            return 10;
        case 5:
            sense(0);
            write_in(0);
            tx_step = 6;
            return 1;
        case 6:
            tx_step = 7;
            await(AWAIT_WRITE_LOW, fasttx_event);
            return 0;
        case 7:
            sense(mode == 2 ? 0 : 1);
            tx_step = 8;
            timed_cont = fasttx_advance;
            return 1;
        case 8:
            tx_step = 0;
            if (transfer_pos < transfer.size()) {
                return fasttx_advance();
            }
            return tx_finish != nullptr ? tx_finish() : 0;
        default:
            log_message(tc_log, "In fasttx_advance with unhandled state %u", (unsigned int)tx_step);
            return 0;
    }
}

// Returns 0 because tapecart_set_mode has already armed the pulse alarm.
int64_t fastload_back_to_stream(void)
{
    tapecart_set_mode(1);
    return 0;
}

int64_t fastload_done(void)
{
    timed_cont = fastload_back_to_stream;
    return (int64_t)(machine_get_cycles_per_second() / 5);
}

int64_t fastload_start(void)
{
    tx_step = 0;
    transfer_pos = 0;
    tx_finish = fastload_done;
    return fasttx_advance();
}

void start_fastload(void)
{
    tapecart_memory_t *m = tapecart_get_memory();
    uint16_t off = m->data_offset;
    uint16_t load = (uint16_t)(m->flash[off] | (m->flash[(off + 1) & 0x1fffff] << 8));
    uint16_t len = m->data_length;
    // The end address is exclusive and leaves out the two load address bytes: load 0x0801 with
    // length 0x0102 ends at 0x0901. Call, end and load address go out first, low byte first, then
    // the data.
    uint16_t end = (uint16_t)(load + len - 2);
    transfer = {(uint8_t)m->call_address, (uint8_t)(m->call_address >> 8), (uint8_t)end, (uint8_t)(end >> 8),
                (uint8_t)load, (uint8_t)(load >> 8)};
    for (uint32_t i = 2; i < len; ++i) {
        transfer.push_back(m->flash[(off + i) % TAPECART_FLASH_SIZE]);
    }
    timed_cont = fastload_start;
    logic_at(maincpu_clock + machine_get_cycles_per_second() / 10);
}

void logic_handler(uint64_t, void *)
{
    alarm_unset(logic_alarm);
    if (mode == 1) {
        if (gap_countdown == 0) {
            return;
        }
        // The magic value is checked before the countdown, so the mode changes on the first tick
        // of the pause.
        if (magic_state == 3) {
            log_message(tc_log, "entering command mode");
            tapecart_set_mode(3);
            return;
        }
        if (magic_state == 2) {
            log_message(tc_log, "entering fastload mode");
            tapecart_set_mode(2);
            return;
        }
        if (--gap_countdown == 0) {
            sense(1);
            if (motor) {
                pulse_at(maincpu_clock + 10);
            }
            return;
        }
        logic_at(logic_due + ms());
        return;
    }
    if (mode == 2 || mode == 3) {
        // The step may replace timed_cont, so the delay it returns applies to whichever step is
        // set afterwards.
        cont_t c = timed_cont;
        int64_t r = c != nullptr ? c() : 0;
        if (r > 0) {
            logic_at(logic_due + (uint64_t)r);
        }
        return;
    }
    log_message(tc_log, "alarm while in unhandled mode %u", (unsigned int)mode);
}

void run_event(void)
{
    // Cleared before the call, since the step may set up a new wait. The delay counts from the
    // current clock because a line change, not an alarm, started it.
    awaited = AWAIT_NONE;
    cont_t c = event_cont;
    int64_t r = c != nullptr ? c() : 0;
    if (r > 0) {
        logic_at(maincpu_clock + (uint64_t)r);
    }
}

}  // namespace

void tapecart_protocol_enable(void)
{
    tc_log = log_open("tapecart");
    if (maincpu_alarm_context == nullptr) {
        logic_alarm = pulse_alarm = nullptr;  // no machine: no line timing
        return;
    }
    // The alarms belong to one alarm context, so they are made again only when that context has
    // changed.
    if (logic_alarm == nullptr || logic_alarm->context != maincpu_alarm_context) {
        logic_alarm = alarm_new(maincpu_alarm_context, "tapecart_logic", logic_handler, nullptr);
        pulse_alarm = alarm_new(maincpu_alarm_context, "tapecart_pulse", pulse_handler, nullptr);
    }
}

void tapecart_protocol_disable(void)
{
    if (logic_alarm != nullptr) {
        alarm_unset(logic_alarm);
        alarm_unset(pulse_alarm);
    }
    awaited = AWAIT_NONE;
}

int tapecart_get_mode(void)
{
    return mode;
}

void tapecart_set_mode(int new_mode)
{
    // The stored mode is never 4, so 4 passes this test and restarts a stream that is already in
    // mode 1. Without alarms or a cartridge memory the call does nothing.
    if (new_mode == mode || logic_alarm == nullptr || tapecart_get_memory() == nullptr) {
        return;
    }
    alarm_unset(logic_alarm);
    alarm_unset(pulse_alarm);
    awaited = AWAIT_NONE;
    if (new_mode == 1 || new_mode == 4) {
        mode = 1;
        magic_state = 1;
        read_pos = 0;
        repeats_left = 0;
        build_stream();
        sense(1);
        gap_countdown = 0;
        int len = next_pulse();
        pulse_at(maincpu_clock + (uint64_t)len * 8);
    } else if (new_mode == 2) {
        mode = 2;
        start_fastload();
    } else if (new_mode == 3) {
        // the command protocol is not built: the device stays silent until
        // the motor rises again
        mode = 3;
        sense(0);
    }
}

void tapecart_set_motor(int, int level)
{
    int rising = level && !motor;
    motor = level ? 1 : 0;
    if (!rising) {
        return;
    }
    if (mode == 1) {
        // Each rise of the motor clocks in the write level, highest bit first, so the last 16
        // rises are compared.
        shift_reg = (uint16_t)((shift_reg << 1) | (write_level ? 1 : 0));
        pulse_at(maincpu_clock + 10);
        if (shift_reg == MAGIC_COMMAND) {
            magic_state = 3;
        } else if (shift_reg == MAGIC_FASTLOAD) {
            magic_state = 2;
        }
    } else {
        tapecart_set_mode(1);
    }
}

void tapecart_toggle_write_bit(int, int level)
{
    write_level = level ? 1 : 0;
    if ((awaited == AWAIT_WRITE_LOW && !write_level) || (awaited == AWAIT_WRITE_HIGH && write_level)) {
        run_event();
    }
}

void tapecart_set_sense_out(int, int level)
{
    sense_in = level ? 1 : 0;
    if ((awaited == AWAIT_SENSE_HIGH && sense_in) || (awaited == AWAIT_SENSE_LOW && !sense_in)) {
        run_event();
    }
}
