// The tapecart's line protocol: the stream of a CBM tape, the magic values
// shifted in on the motor and write lines, and the fast transmit of a
// program. Timing runs on the alarms "tapecart_logic" and "tapecart_pulse".
#include "storage/tape/tapecart_protocol.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "storage/tape/tapecart.h"
#include "storage/tape/tapeport.h"

// Emulates the tape-line side of the device as a state machine driven by two alarms and by level
// changes on the motor, write and sense lines. In stream mode the pulse alarm plays a prebuilt
// pulse list while each motor rise shifts a write-line bit into a register; a magic value there
// leads to fastload or command mode through tapecart_set_mode. In those two modes the logic alarm
// runs timed_cont and line changes run event_cont, so every transfer is a chain of small
// continuations over shared state. tapecart_protocol_enable has to create the alarms first, as
// mode changes are ignored without them.
int tapecart_log_level(void);

namespace {

int log_level_get(void)
{
    return tapecart_log_level();
}

// Pulse lengths in units of 8 cycles: pulse_handler turns 0x30 (48) into 384 cycles, 0x42 (66)
// into 528 and 0x56 (86) into 688.
constexpr uint8_t P_SHORT = 0x30, P_MEDIUM = 0x42, P_LONG = 0x56;
// The list from build_stream takes 8585 entries: 2 * 4043 for the header block, 2 * 243 for the
// data block, 6 for each 1500-pulse leader and 1 for the tail. A longer header or leader has to
// raise this limit too.
constexpr size_t MAX_PULSES = 8600;
constexpr uint16_t MAGIC_COMMAND = 0xfce2, MAGIC_FASTLOAD = 0xca65;

enum Await { AWAIT_NONE, AWAIT_WRITE_LOW, AWAIT_WRITE_HIGH, AWAIT_SENSE_HIGH, AWAIT_SENSE_LOW };
// One step of a transfer. A positive result is the number of cycles until timed_cont runs; 0 sets
// no timer, so the chain then goes on through a line event or not at all.
typedef int64_t (*cont_t)(void);

log_t tc_log = LOG_ERR;
// 1 is the stream, 2 fastload, 3 command mode; 0 holds until the first successful
// tapecart_set_mode.
int mode = 0;
// 1 while no magic value was seen, 2 after the fastload value, 3 after the command value. Anything
// but 1 makes pulse_handler stop the stream.
int magic_state = 1;
uint16_t shift_reg = 0;
int motor = 0, write_level = 0, sense_in = 0;
Await awaited = AWAIT_NONE;
cont_t event_cont = nullptr;
// Stays set after it has run. A step that returns a delay without storing a new continuation is
// therefore run again, which is how cmd_pulse repeats and fasttx_advance moves on.
cont_t timed_cont = nullptr;
alarm_t *logic_alarm = nullptr;
alarm_t *pulse_alarm = nullptr;
// The clocks the alarms were set for. Follow-up times are added to these and not to the current
// clock, so a late alarm doesn't push back the ones after it.
uint64_t logic_due = 0, pulse_due = 0;
// Run-length entries: the low byte is the pulse length, the high byte the repeat count. 60 short
// pulses are stored as 0x3c30.
std::vector<uint16_t> pulses;
size_t read_pos = 0;
uint16_t repeat_entry = 0;
int repeats_left = 0;
unsigned int dropped = 0;
// Milliseconds left in the pause after the stream; 0 means no pause is running.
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

// Replaces any earlier wait, as there is a single slot. The present level isn't tested here, only
// the level given with the next call for that line, so a step that depends on the current level
// must look at it first, as rx_write_low does.
void await(Await what, cont_t cont)
{
    awaited = what;
    event_cont = cont;
}

// --- the stream ---

void add(uint8_t len, int count = 1)
{
    // A count above 255 doesn't fit the high byte and is split: 1500 becomes five entries of 255
    // and one of 225.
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

// A long-medium marker, eight data bits from the lowest up, then a parity bit, 20 entries in all.
// A 1 is medium-short and a 0 is short-medium. Parity starts at 1, so data and parity bits
// together hold an odd number of ones: 0x03 has two, and its parity bit is 1.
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
    // The block goes out twice. The countdown bytes before it tell the copies apart: $89 to $81
    // for the first, $09 to $01 for the second.
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 9; i >= 1; --i) {
            add_byte((uint8_t)(i | (copy == 0 ? 0x80 : 0)));
        }
        // XOR over the payload alone; the countdown bytes aren't part of it.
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

// Builds a tape header and a two-byte data block from the current memory. The pulses are a
// snapshot: later changes to the file name or loader show up when the stream is built again.
void build_stream(void)
{
    pulses.clear();
    tapecart_memory_t *m = tapecart_get_memory();
    uint8_t header[192];
    // Type 3 is a program loaded at a fixed address, here from $0302 up to but not including
    // $0304, which is the C64's BASIC main loop vector.
    header[0] = 0x03;
    header[1] = 0x02;
    header[2] = 0x03;
    header[3] = 0x04;
    header[4] = 0x03;
    memcpy(header + 5, m->filename, 16);
    // 5 + 16 + 171 bytes fill the 192-byte header exactly, so a change to either size constant
    // breaks this layout.
    memcpy(header + 21, m->loader, TAPECART_LOADER_SIZE);
    // Low byte first, $0351. The header lands in the tape buffer at $033C and the loader starts 21
    // bytes into it, so the overwritten vector points at the loader.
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
    // With the motor off the alarm isn't set again, but read_pos and repeats_left are kept, so the
    // stream resumes where it stopped at the next motor rise.
    if (mode != 1 || !motor) {
        return;
    }
    // A magic value counts as the end of the stream, which sends control to the pause below;
    // logic_handler changes the mode at its first tick there.
    int len = magic_state == 1 ? next_pulse() : 0;
    if (len > 0) {
        tapeport_trigger_flux_change(1, 0);
        pulse_at(pulse_due + (uint64_t)len * 8);
        return;
    }
    // Rewound here, so the stream starts over from its first pulse after the 210 ms pause.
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

// Sends one byte as four pairs of inverted bits on the sense and write lines. The computer's write
// line starts it; the pairs then follow at fixed cycle distances, so the returned delays are part
// of the protocol. For 0xb1 the sense/write levels are 0/0 (bits 5, 4), 0/1 (7, 6), 1/0 (1, 0) and
// 1/1 (3, 2).
int64_t fasttx_advance(void)
{
    int inv_sense_first = mode == 2 ? 1 : 0;  // fastload: sense 1 between bytes
    switch (tx_step) {
        case 0:
            // Reads without a length check: callers must make sure that transfer isn't empty
            // before step 0.
            tx_byte = transfer[transfer_pos++];
            sense(inv_sense_first);
            tx_step = 1;
            await(AWAIT_WRITE_HIGH, fasttx_event);
            return 0;
        case 1:
            sense(!((tx_byte >> 5) & 1));
            write_in(!((tx_byte >> 4) & 1));
            tx_step = 2;
            // Needed because timed_cont may still be the start function, which would begin the
            // transfer again from the first byte. Steps 2 to 5 rely on this setting.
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
            // Both lines are let go of before waiting for the write line to fall, which ends the
            // byte.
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
            // The next byte is set up at once by going through step 0 again; after the last one
            // tx_finish decides what follows and its delay is passed on.
            if (transfer_pos < transfer.size()) {
                return fasttx_advance();
            }
            return tx_finish != nullptr ? tx_finish() : 0;
        default:
            log_message(tc_log, "In fasttx_advance with unhandled state %u", (unsigned int)tx_step);
            return 0;
    }
}

int64_t fastload_back_to_stream(void)
{
    tapecart_set_mode(1);
    return 0;
}

int64_t fastload_done(void)
{
    timed_cont = fastload_back_to_stream;
    // Waits a fifth of a second after the last byte before the stream is rebuilt.
    return (int64_t)(machine_get_cycles_per_second() / 5);
}

int64_t fastload_start(void)
{
    tx_step = 0;
    transfer_pos = 0;
    tx_finish = fastload_done;
    return fasttx_advance();
}

// Queues call address, end address and load address, low bytes first, then the program. The first
// two flash bytes are the load address and count in data_length, so they are left out of the data
// and of the end: load $0801 with length $0102 ends at $0901.
void start_fastload(void)
{
    tapecart_memory_t *m = tapecart_get_memory();
    uint16_t off = m->data_offset;
    uint16_t load = (uint16_t)(m->flash[off] | (m->flash[(off + 1) & 0x1fffff] << 8));
    uint16_t len = m->data_length;
    uint16_t end = (uint16_t)(load + len - 2);
    transfer = {(uint8_t)m->call_address, (uint8_t)(m->call_address >> 8), (uint8_t)end, (uint8_t)(end >> 8),
                (uint8_t)load, (uint8_t)(load >> 8)};
    for (uint32_t i = 2; i < len; ++i) {
        transfer.push_back(m->flash[(off + i) % TAPECART_FLASH_SIZE]);
    }
    timed_cont = fastload_start;
    // Set from the current clock, since logic_due may be old; the computer gets a tenth of a
    // second before the first byte.
    logic_at(maincpu_clock + machine_get_cycles_per_second() / 10);
}


// --- command mode ---

uint8_t cmdbuf[256 + 8];
size_t rx_count = 0, rx_want = 0;
uint8_t rx_byte = 0;
int rx_bit = 0;
cont_t rx_done = nullptr;
std::vector<uint8_t> tx_data;
size_t tx_pos = 0;
int tx_bitn = 0;
cont_t tx_done = nullptr;
uint16_t scratch_word = 0;
// A running flash write ($12).
uint32_t write_addr = 0;
uint32_t write_left = 0;

int64_t receive_command(void);
int64_t rx_write_high(void);

uint64_t us10(void)
{
    return machine_get_cycles_per_second() / 100000;
}

// Asks for the next byte by pulling sense low, or hands the finished buffer to rx_done, whose
// delay becomes this step's result.
int64_t rx_ack_done(void)
{
    if (rx_count < rx_want) {
        sense(0);
        rx_bit = 0;
        rx_byte = 0;
        await(AWAIT_WRITE_HIGH, rx_write_high);
        return 0;
    }
    return rx_done != nullptr ? rx_done() : 0;
}

int64_t rx_ack_sense(void)
{
    sense(1);
    timed_cont = rx_ack_done;
    return 5;
}

int64_t rx_sense_high(void)
{
    timed_cont = rx_ack_sense;
    return (int64_t)us10();
}

int64_t rx_sense_low(void)
{
    await(AWAIT_SENSE_HIGH, rx_sense_high);
    return 0;
}

// After the eighth bit the sense line has to be seen going high. If it is high now, that may be
// the last data bit, so a low level is awaited first.
int64_t rx_write_low(void)
{
    if (sense_in) {
        await(AWAIT_SENSE_LOW, rx_sense_low);
    } else {
        await(AWAIT_SENSE_HIGH, rx_sense_high);
    }
    return 0;
}

int64_t rx_write_high(void)
{
    // A bit is taken when the write line goes high, highest bit first and inverted: sense low
    // reads as 1. Seven high levels and then a low one give 0x01.
    rx_byte = (uint8_t)((rx_byte << 1) | (sense_in ? 0 : 1));
    if (++rx_bit == 8) {
        cmdbuf[rx_count++] = rx_byte;
        await(AWAIT_WRITE_LOW, rx_write_low);
    } else {
        await(AWAIT_WRITE_HIGH, rx_write_high);
    }
    return 0;
}

// Receives n bytes into cmdbuf, then runs `done`.
int64_t receive(size_t n, cont_t done)
{
    rx_count = 0;
    rx_want = n;
    rx_done = done;
    // Nothing to wait for, so the handler runs directly; a lookup with a name length of 0 comes
    // this way.
    if (n == 0) {
        return done();
    }
    sense(0);
    rx_bit = 0;
    rx_byte = 0;
    await(AWAIT_WRITE_HIGH, rx_write_high);
    return 0;
}

int64_t tx_write_high(void);

int64_t tx_next(void)
{
    if (tx_pos < tx_data.size()) {
        sense(0);
        await(AWAIT_WRITE_HIGH, tx_write_high);
        return 0;
    }
    return tx_done != nullptr ? tx_done() : 0;
}

int64_t tx_end_low(void)
{
    sense(1);
    timed_cont = tx_next;
    return 5;
}

int64_t tx_end_high(void)
{
    await(AWAIT_WRITE_LOW, tx_end_low);
    return 0;
}

// Each low level of the write line puts out the next bit, inverted and highest first. After the
// eighth, another high and low are awaited before tx_end_low raises sense.
int64_t tx_write_low(void)
{
    sense(!((tx_byte >> 7) & 1));
    tx_byte = (uint8_t)(tx_byte << 1);
    if (++tx_bitn == 8) {
        await(AWAIT_WRITE_HIGH, tx_end_high);
    } else {
        await(AWAIT_WRITE_LOW, tx_write_low);
    }
    return 0;
}

int64_t tx_write_high(void)
{
    tx_byte = tx_data[tx_pos++];
    tx_bitn = 0;
    await(AWAIT_WRITE_LOW, tx_write_low);
    return 0;
}

// Copies the bytes, so callers may pass a local array even though sending goes on long after they
// return. With n of 0, `done` runs at once.
int64_t send(const uint8_t *data, size_t n, cont_t done)
{
    tx_data.assign(data, data + n);
    tx_pos = 0;
    tx_done = done;
    return tx_next();
}

// A reply that starts `delay` cycles later.
std::vector<uint8_t> pending_reply;
int64_t start_pending_reply(void)
{
    return send(pending_reply.data(), pending_reply.size(), receive_command);
}

// The reply is held in pending_reply until the timer runs, and the next command is received once
// it is sent.
int64_t reply_after(std::vector<uint8_t> bytes, uint64_t delay)
{
    pending_reply = std::move(bytes);
    if (delay == 0) {
        return start_pending_reply();
    }
    timed_cont = start_pending_reply;
    return (int64_t)delay;
}

uint32_t addr24(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
}

int64_t next_command_later(void)
{
    return receive_command();
}

int64_t wait_then_next(uint64_t cycles)
{
    timed_cont = next_command_later;
    return (int64_t)cycles;
}

int64_t read_args_done(void)
{
    uint32_t addr = addr24(cmdbuf);
    uint16_t len = (uint16_t)(cmdbuf[3] | (cmdbuf[4] << 8));
    addr = tapecart_flash_read_address(addr, len);
    tapecart_memory_t *m = tapecart_get_memory();
    // The bytes are copied out of the flash before the delay. The range is the one
    // tapecart_flash_read_address settled on, so its result has to be used, not the address
    // received.
    return reply_after(std::vector<uint8_t>(m->flash + addr, m->flash + addr + len), 4);
}

int64_t fast_read_start(void)
{
    tx_step = 0;
    transfer_pos = 0;
    tx_finish = receive_command;
    // A length of 0 leaves nothing to send, and step 0 of fasttx_advance would read past the end.
    return transfer.empty() ? receive_command() : fasttx_advance();
}

int64_t fast_read_args_done(void)
{
    uint32_t addr = addr24(cmdbuf);
    uint16_t len = (uint16_t)(cmdbuf[3] | (cmdbuf[4] << 8));
    addr = tapecart_flash_read_address(addr, len);
    tapecart_memory_t *m = tapecart_get_memory();
    transfer.assign(m->flash + addr, m->flash + addr + len);
    timed_cont = fast_read_start;
    return 1;
}

int64_t write_chunk_received(void);

int64_t write_chunk_start(void)
{
    // Up to the end of the 256-byte page: a write of 32 bytes at $10f0 is received as 16 bytes,
    // then 16 more from $1100.
    uint32_t chunk = 256 - (write_addr & 0xff);
    if (chunk > write_left) {
        chunk = write_left;
    }
    return receive(chunk, write_chunk_received);
}

int64_t write_chunk_received(void)
{
    uint32_t chunk = (uint32_t)rx_count;
    tapecart_flash_program(write_addr, cmdbuf, (uint16_t)chunk);
    write_addr += chunk;
    write_left -= chunk;
    // 700 microseconds of programming time, during which no byte is asked for. It applies after
    // the last chunk as well, before the next command.
    uint64_t page_time = machine_get_cycles_per_second() * 700 / 1000000;
    if (write_left == 0) {
        return wait_then_next(page_time);
    }
    timed_cont = write_chunk_start;
    return (int64_t)page_time;
}

int64_t write_args_done(void)
{
    uint16_t len = (uint16_t)(cmdbuf[3] | (cmdbuf[4] << 8));
    // Called even for a length of 0 so that the request is logged; such a write then ends without
    // any delay.
    uint32_t addr = tapecart_flash_write_address(addr24(cmdbuf), len);
    if (len == 0) {
        return receive_command();
    }
    write_addr = addr;
    write_left = len;
    timed_cont = write_chunk_start;
    return (int64_t)(machine_get_cycles_per_second() * 700 / 1000000);
}

int64_t erase64_done(void)
{
    // The flash changes at once and the erase time is spent afterwards, by not asking for the next
    // command for 180 ms.
    tapecart_flash_erase_64k(addr24(cmdbuf));
    return wait_then_next(machine_get_cycles_per_second() * 180 / 1000);
}

int64_t erase4_done(void)
{
    tapecart_flash_erase_4k(addr24(cmdbuf));
    return wait_then_next(machine_get_cycles_per_second() * 60 / 1000);
}

int64_t crc_done(void)
{
    // The length has three bytes, unlike the reads and writes, and costs 4 cycles a byte: 4096
    // bytes delay the reply by 16384 cycles.
    uint32_t len = addr24(cmdbuf + 3);
    uint32_t crc = tapecart_flash_crc32(addr24(cmdbuf), len);
    return reply_after({(uint8_t)crc, (uint8_t)(crc >> 8), (uint8_t)(crc >> 16), (uint8_t)(crc >> 24)},
                       (uint64_t)len * 4);
}

int64_t loader_done(void)
{
    tapecart_write_loader(cmdbuf);
    return receive_command();
}

int64_t loadinfo_done(void)
{
    tapecart_write_loadinfo(cmdbuf);
    return receive_command();
}

int64_t scratch_done(void)
{
    scratch_word = (uint16_t)(cmdbuf[0] | (cmdbuf[1] << 8));
    return receive_command();
}

uint8_t dir_name_len = 0;
uint8_t dir_data_len = 0;

int64_t dirparams_done(void)
{
    tapecart_dir_setparams(cmdbuf);
    // Kept here because the lookup command has to know how many name bytes to receive; the limit
    // of 16 matches the device's file name size.
    dir_name_len = cmdbuf[5] > 16 ? 16 : cmdbuf[5];
    dir_data_len = cmdbuf[6];
    return receive_command();
}

int64_t lookup_done(void)
{
    // One status byte and at most 255 data bytes, as the data length is a single byte.
    uint8_t reply[257];
    uint32_t examined = 0;
    size_t n = tapecart_dir_lookup(cmdbuf, reply, sizeof reply, &examined);
    // The search takes a cycle a byte of every entry compared.
    uint64_t delay = (uint64_t)examined * (dir_name_len + dir_data_len);
    return reply_after(std::vector<uint8_t>(reply, reply + n), delay);
}

// Runs with one byte in cmdbuf. Commands with arguments call receive, which overwrites that byte,
// so cmd is copied first. Apart from those that leave command mode or go silent, each path ends in
// receive_command, which keeps the loop going.
int64_t dispatch(void)
{
    uint8_t cmd = cmdbuf[0];
    if (log_level_get() >= 1) {
        log_message(tc_log, "received command 0x%02x", cmd);
    }
    tapecart_memory_t *m = tapecart_get_memory();
    switch (cmd) {
        case 0x00:
            tapecart_set_mode(1);
            return 0;
        case 0x01: {
            static const char id[] = "TAPECART V1.0 W25QFLASH";
            // sizeof counts the terminating zero, so 24 bytes are sent and the zero marks the end
            // of the text.
            return send((const uint8_t *)id, sizeof id, receive_command);
        }
        case 0x02: {
            // The first three bytes are the flash size, low byte first: 0x200000.
            static const uint8_t info[7] = {0x00, 0x00, 0x20, 0x00, 0x01, 0x10, 0x00};
            return send(info, sizeof info, receive_command);
        }
        case 0x03: {
            static const uint8_t zero[4] = {0, 0, 0, 0};
            return send(zero, sizeof zero, receive_command);
        }
        case 0x10:
            return receive(5, read_args_done);
        case 0x11:
            return receive(5, fast_read_args_done);
        case 0x12:
            return receive(5, write_args_done);
        case 0x14:
            return receive(3, erase64_done);
        case 0x15:
            return receive(3, erase4_done);
        case 0x16:
            return receive(6, crc_done);
        case 0x20:
            return send(m->loader, TAPECART_LOADER_SIZE, receive_command);
        case 0x21: {
            // 6 bytes of addresses and length followed by the 16-byte name make up the 22 bytes.
            uint8_t info[22] = {(uint8_t)m->data_offset, (uint8_t)(m->data_offset >> 8), (uint8_t)m->data_length,
                                (uint8_t)(m->data_length >> 8), (uint8_t)m->call_address,
                                (uint8_t)(m->call_address >> 8)};
            memcpy(info + 6, m->filename, 16);
            return send(info, sizeof info, receive_command);
        }
        case 0x22:
            return receive(TAPECART_LOADER_SIZE, loader_done);
        case 0x23:
            return receive(22, loadinfo_done);
        case 0x30:
        case 0x31:
            awaited = AWAIT_NONE;  // silent until the motor rises
            return 0;
        case 0x32: {
            uint8_t w[2] = {(uint8_t)scratch_word, (uint8_t)(scratch_word >> 8)};
            return send(w, 2, receive_command);
        }
        case 0x33:
            return receive(2, scratch_done);
        case 0x40:
            return receive(7, dirparams_done);
        case 0x41:
            return receive(dir_name_len, lookup_done);
        default:
            if (log_level_get() >= 1) {
                log_message(tc_log, "switching to streaming mode due to unknown command");
            }
            // Drops the command loop: the mode change clears the alarms and the awaited event.
            tapecart_set_mode(1);
            return 0;
    }
}

int64_t receive_command(void)
{
    return receive(1, dispatch);
}

// Command mode's start: read pulses every 384 cycles until the write line
// goes low, then the first command.
int64_t cmd_pulse(void)
{
    tapeport_trigger_flux_change(1, 0);
    return 384;
}

int64_t cmd_write_low(void)
{
    // Stops the pulses; otherwise cmd_pulse would go on triggering flux changes while the command
    // byte comes in.
    timed_cont = nullptr;
    alarm_unset(logic_alarm);
    return receive_command();
}

int64_t cmd_write_high(void)
{
    // A line event and a timer are active together here: pulses repeat on the alarm until the
    // write line falls.
    await(AWAIT_WRITE_LOW, cmd_write_low);
    timed_cont = cmd_pulse;
    return 384;
}

int64_t cmd_start(void)
{
    sense(0);
    await(AWAIT_WRITE_HIGH, cmd_write_high);
    return 0;
}

void logic_handler(uint64_t, void *)
{
    alarm_unset(logic_alarm);
    if (mode == 1) {
        if (gap_countdown == 0) {
            return;
        }
        // Looked at on each tick of the pause, so the mode changes about a millisecond after
        // pulse_handler stopped the stream, not after the full 210 ms.
        if (magic_state == 3 || magic_state == 2) {
            if (log_level_get() >= 1) {
                log_message(tc_log, magic_state == 3 ? "entering command mode" : "entering fastload mode");
            }
            tapecart_set_mode(magic_state == 3 ? 3 : 2);
            return;
        }
        if (--gap_countdown == 0) {
            sense(1);
            // With the motor off no pulse is set; tapecart_set_motor starts the stream at the next
            // rise.
            if (motor) {
                pulse_at(maincpu_clock + 10);
            }
            return;
        }
        logic_at(logic_due + ms());
        return;
    }
    if (mode == 2 || mode == 3) {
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
    // Cleared before the call, because the continuation often sets the next wait, which clearing
    // afterwards would wipe out.
    awaited = AWAIT_NONE;
    cont_t c = event_cont;
    int64_t r = c != nullptr ? c() : 0;
    if (r > 0) {
        // Counted from the current clock: the line change happened now, and logic_due belongs to
        // an older alarm.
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
    // The alarms are kept across disable and enable, and made again if the CPU's alarm context is
    // a different one.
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

// Does nothing if the mode is already set, without alarms or while the device has no memory. The
// last test matters to build_stream and start_fastload, which use the memory pointer unchecked.
void tapecart_set_mode(int new_mode)
{
    if (new_mode == mode || logic_alarm == nullptr || tapecart_get_memory() == nullptr) {
        return;
    }
    alarm_unset(logic_alarm);
    alarm_unset(pulse_alarm);
    awaited = AWAIT_NONE;
    // 4 is stored as 1, so it never equals the current mode and restarts and rebuilds the stream
    // even when it is already playing.
    if (new_mode == 1 || new_mode == 4) {
        mode = 1;
        magic_state = 1;
        read_pos = 0;
        repeats_left = 0;
        build_stream();
        sense(1);
        gap_countdown = 0;
        // Uses up the first pulse to time the first flux change. If the motor is off by then,
        // pulse_handler returns and the next motor rise takes over.
        int len = next_pulse();
        pulse_at(maincpu_clock + (uint64_t)len * 8);
    } else if (new_mode == 2) {
        mode = 2;
        start_fastload();
    } else if (new_mode == 3) {
        mode = 3;
        timed_cont = cmd_start;
        logic_at(maincpu_clock + ms());
    }
}

void tapecart_set_motor(int, int level)
{
    // Only the change from off to on counts; repeated calls with the motor on shift nothing in.
    int rising = level && !motor;
    motor = level ? 1 : 0;
    if (!rising) {
        return;
    }
    if (mode == 1) {
        // The oldest bit falls out at the top, so the last 16 motor rises are compared and a magic
        // value needs no fixed starting point.
        shift_reg = (uint16_t)((shift_reg << 1) | (write_level ? 1 : 0));
        if (log_level_get() >= 3) {
            log_message(tc_log, "shift contents now $%04x", shift_reg);
        }
        pulse_at(maincpu_clock + 10);
        if (shift_reg == MAGIC_COMMAND || shift_reg == MAGIC_FASTLOAD) {
            bool command = shift_reg == MAGIC_COMMAND;
            magic_state = command ? 3 : 2;
            if (log_level_get() >= 2) {
                log_message(tc_log, command ? "found command mode magic value in shift register"
                                            : "found fastload mode magic value in shift register");
            }
        }
    } else {
        if (log_level_get() >= 1) {
            log_message(tc_log, "switching to stream mode because motor is active");
        }
        tapecart_set_mode(1);
    }
}

// The level is stored before the test, so a continuation run from here sees the new one. The same
// order holds for the sense line below.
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
