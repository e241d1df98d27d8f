// 6551 ACIA core of the RS-232 cartridge. Every character takes a computed
// number of main-CPU cycles: the transmit alarm puts the waiting byte out and
// keeps the transmitter busy for one character time, the receive alarm polls
// the host device once per character time. Parity and framing errors never
// happen; a byte that arrives while the last one is unread is an overrun.
#include <cstdio>
#include <string>

#include "c64/cpu/maincpu.h"
#include "cart/io/aciacart_internal.h"
#include "framework/core/interrupt.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"
#include "ports/rs232/rs232drv.h"

// CPU accesses and two alarms work on this one shared state, which the cartridge's settings and
// snapshot code also use directly. A data store marks a byte as waiting and starts the transmit
// alarm, which hands it to the host device; the receive alarm fetches bytes for the CPU to read.
// Command and control stores open or close the device, set the lines and recompute the character
// time that both alarms use. Interrupts go through a single flag and whichever CPU line is
// configured. The alarms must be created before either direction can run.
acia_state_t acia;

namespace {

// LOG_DEFAULT also means that the log has not been opened yet.
log_t acia_log = LOG_DEFAULT;

// The interrupt bit, $80, is missing here on purpose: it lives in acia.irq and is merged in when
// the status is read.
enum : uint8_t {
    ST_OVERRUN = 0x04,
    ST_RX_FULL = 0x08,
    ST_TX_EMPTY = 0x10,
    ST_DCD = 0x20,
    ST_DSR = 0x40,
};

enum : uint8_t {
    CMD_DTR = 0x01,
    CMD_RX_IRQ_OFF = 0x02,
    CMD_TX_MASK = 0x0c,
    CMD_TX_IRQ = 0x04,  // transmitter control 01: RTS on, interrupt on
    CMD_PARITY = 0x20,
};

// The index is the low nibble of the control register. The two faster modes double these rates, so
// entry 15 gives 38400 there.
const double kBpsTable[16] = {10,   50,   75,   109.92, 134.58, 150,  300,  600,
                              1200, 1800, 2400, 3600,   4800,   7200, 9600, 19200};
const double kTurboBps[4] = {230400, 115200, 57600, 28800};

uint64_t now(void)
{
    return maincpu_clock;
}

bool tx_irq_enabled(void)
{
    return (acia.cmd & CMD_TX_MASK) == CMD_TX_IRQ;
}

void close_device(void)
{
    if (acia.fd >= 0) {
        rs232drv_close(acia.fd);
        acia.fd = -1;
    }
}

// Type 1 is the NMI, 2 the IRQ, and 0 drives neither line. Before the interrupt source exists this
// does nothing, so resets and setting changes may come early.
void set_line(int type, int asserted)
{
    if (maincpu_int_status == nullptr || acia.int_num < 0) {
        return;
    }
    if (type == 1) {
        interrupt_set_nmi(maincpu_int_status, acia.int_num, asserted, now());
    } else if (type == 2) {
        interrupt_set_irq(maincpu_int_status, acia.int_num, asserted, now());
    }
}

// Transmitter: the waiting byte goes out, then the line stays busy for one
// more character time.
void int_acia_tx(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    // in_tx is 2 while a byte waits, 1 while the line is busy with it and 0 when idle. A byte
    // written at cycle 100 goes out at about 101 and leaves 1; one character time later the alarm
    // brings it to 0.
    if (acia.in_tx == 2 && acia.fd >= 0) {
        rs232drv_putc(acia.fd, (uint8_t)(acia.txdata & acia.word_mask));
        acia.status |= ST_TX_EMPTY;
    }
    if (tx_irq_enabled()) {
        acia_raise_irq();
    }
    if (acia.in_tx > 0) {
        acia.in_tx--;
    }
    // With the transmit interrupt enabled the alarm keeps running even when idle, so the interrupt
    // comes back once per character time.
    if (acia.in_tx != 0 || tx_irq_enabled()) {
        acia_set_alarm_tx(now() + (uint64_t)acia.cycles_per_char);
    } else {
        acia_unset_alarm_tx();
    }
}

void int_acia_rx(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    uint8_t byte = 0;
    if (acia.fd >= 0 && rs232drv_getc(acia.fd, &byte) == 1) {
        // On an overrun the unread byte is kept and the new one is dropped, but the interrupt is
        // still raised.
        if (acia.status & ST_RX_FULL) {
            acia.status |= ST_OVERRUN;
        } else {
            acia.rxdata = (uint8_t)(byte & acia.word_mask);
        }
        if (!(acia.cmd & CMD_RX_IRQ_OFF)) {
            acia_raise_irq();
        }
        acia.status |= ST_RX_FULL;
    }
    // A cleared flag is the request to stop polling; acia_set_output_lines() makes it and this
    // handler carries it out.
    if (!acia.alarm_active_rx) {
        acia_unset_alarm_rx();
    } else {
        acia_set_alarm_rx(now() + (uint64_t)acia.cycles_per_char);
    }
}

void write_command(uint8_t value)
{
    acia.cmd = value;
    // A negative fd means closed, so if opening fails, each later command with DTR set tries
    // again.
    if (acia.fd < 0 && (value & CMD_DTR)) {
        acia.fd = rs232drv_open(acia.device);
        // The flag must be set before the timing update, because that call starts the receive
        // alarm only when the flag is set.
        acia.alarm_active_rx = true;
        acia_update_timing();
        if (tx_irq_enabled()) {
            acia_set_alarm_tx(now() + (uint64_t)acia.cycles_per_char);
        }
        acia.in_tx = 0;
    } else if (acia.fd >= 0 && !(value & CMD_DTR) && !acia_device_is_ip232()) {
        close_device();
        acia_unset_alarm_tx();
    }
    acia_set_output_lines();
}

// Reached by a store to the status register, whatever the value. The top three command bits
// survive, so $6B becomes $60, and the control register with its speed and word length is left
// alone.
void programmed_reset(void)
{
    if (acia.fd >= 0 && !acia_device_is_ip232()) {
        close_device();
    }
    acia.status &= (uint8_t)~ST_OVERRUN;
    acia.cmd &= 0xe0;
    acia.in_tx = 0;
    acia_release_irq();
    acia_unset_alarm_tx();
    acia_set_output_lines();
}

void write_data(uint8_t value)
{
    acia.txdata = value;
    // Without DTR the byte is remembered but not queued for sending.
    if (!(acia.cmd & CMD_DTR)) {
        return;
    }
    if (acia.in_tx == 2) {
        log_message(acia_log, "ACIA: data register written although data has not been sent yet.");
    }
    acia.in_tx = 2;
    // If the alarm is already running, the line may still be busy with the previous character, so
    // the new byte waits for that alarm instead of cutting in.
    if (!acia.alarm_active_tx) {
        acia_set_alarm_tx(now() + 1);
    }
    acia.status &= (uint8_t)~ST_TX_EMPTY;
}

// Only mode 2 decodes eight registers; in the others address 7 is a mirror of register 3.
unsigned int register_mask(void)
{
    return acia.mode == 2 ? 7u : 3u;
}

void store_register(uint16_t addr, uint8_t value)
{
    switch (addr & register_mask()) {
        case 0: write_data(value); break;
        case 1: programmed_reset(); break;
        case 2: write_command(value); break;
        case 3:
            acia.ctrl = value;
            acia_update_timing();
            break;
        case 7:
            // The enhanced speed register accepts a value only while the control register selects
            // speed 0, the one setting that makes acia_get_bps() use it.
            if ((acia.ctrl & 0x0f) == 0) {
                acia.ectrl = value;
                acia_update_timing();
            }
            break;
        default: break;
    }
}

}  // namespace

void acia_alarms_init(void)
{
    if (acia_log == LOG_DEFAULT) {
        acia_log = log_open("Acia1");
    }
    if (maincpu_int_status != nullptr) {
        acia.int_num = interrupt_source_new(maincpu_int_status, "Acia1");
    }
    if (maincpu_alarm_context != nullptr) {
        acia.alarm_tx = alarm_new(maincpu_alarm_context, "Acia1", int_acia_tx, nullptr);
        acia.alarm_rx = alarm_new(maincpu_alarm_context, "Acia1", int_acia_rx, nullptr);
    }
    acia.alarm_active_tx = acia.alarm_active_rx = false;
}

// The active flag and due time are kept even without an alarm object, since the snapshot writer
// computes the remaining cycles from them.
void acia_set_alarm_tx(uint64_t clk)
{
    acia.alarm_active_tx = true;
    acia.alarm_clk_tx = clk;
    if (acia.alarm_tx != nullptr) {
        alarm_set(acia.alarm_tx, clk);
    }
}

void acia_unset_alarm_tx(void)
{
    acia.alarm_active_tx = false;
    if (acia.alarm_tx != nullptr) {
        alarm_unset(acia.alarm_tx);
    }
}

// Unlike the transmit pair, the receive set and unset functions leave alarm_active_rx alone.
// Callers manage it, because it says whether polling should go on, not whether an alarm is
// pending.
void acia_set_alarm_rx(uint64_t clk)
{
    acia.alarm_clk_rx = clk;
    if (acia.alarm_rx != nullptr) {
        alarm_set(acia.alarm_rx, clk);
    }
}

void acia_unset_alarm_rx(void)
{
    if (acia.alarm_rx != nullptr) {
        alarm_unset(acia.alarm_rx);
    }
}

bool acia_device_is_ip232(void)
{
    // Device numbers start at 0 but the setting names at 1, so device 0 looks up RsDevice1ip232.
    // An unknown setting counts as off.
    std::string name = "RsDevice" + std::to_string(acia.device + 1) + "ip232";
    int value = 0;
    return resources_get_int(name.c_str(), &value) == 0 && value != 0;
}

void acia_raise_irq(void)
{
    set_line(acia.irq_type, 1);
    // The flag is set even when no line is configured, so a program polling the status register
    // still sees the interrupt.
    acia.irq = true;
}

void acia_release_irq(void)
{
    set_line(acia.irq_type, 0);
    acia.irq = false;
}

void acia_change_irq_type(int type)
{
    // The old line is released before the type changes; afterwards it could no longer be reached
    // and would stay asserted. A pending interrupt then moves to the new line.
    set_line(acia.irq_type, 0);
    acia.irq_type = type;
    if (acia.irq) {
        set_line(type, 1);
    }
}

double acia_get_bps(void)
{
    unsigned int s = acia.ctrl & 0x0f;
    switch (acia.mode) {
        case 0: return kBpsTable[s];
        case 1: return kBpsTable[s] * 2;
        case 2: return s == 0 ? kTurboBps[acia.ectrl & 3] : kBpsTable[s] * 2;
        default:
            log_message(acia_log, "Invalid acia.mode = %d in get_acia_bps()", acia.mode);
            return 10;
    }
}

void acia_update_timing(void)
{
    int word_length = (acia.ctrl >> 5) & 3;
    // The two-bit field counts the bits taken off eight: 0 keeps 8 bits with mask $FF, 3 leaves 5
    // bits with mask $1F.
    acia.word_mask = (uint8_t)(0xff >> word_length);
    double bps = acia_get_bps();
    // Ten bits are one start, eight data and one stop bit. At 9600 bps and 985248 cycles per
    // second that gives 1026 cycles per character, or 513 in a doubled mode.
    int bits = 10 - word_length + ((acia.cmd & CMD_PARITY) ? 1 : 0) + ((acia.ctrl & 0x80) ? 1 : 0);
    uint64_t cps = machine_get_cycles_per_second();
    if (cps == 0) {
        cps = 985248;  // no machine yet: PAL
    }
    acia.cycles_per_char = (int)(bits * ((double)cps / bps));
    // Polling restarts from now at the new rate; a transmit alarm already pending keeps its old
    // time.
    if (acia.alarm_active_rx) {
        acia_set_alarm_rx(now() + (uint64_t)acia.cycles_per_char);
    }
    if (acia.fd >= 0) {
        rs232drv_set_bps(acia.fd, (unsigned int)bps);
    }
}

void acia_set_output_lines(void)
{
    // Bit 0 of the line word is RTS and bit 1 is DTR. A nonzero transmitter field turns RTS on and
    // starts both alarms if they are not running.
    if (acia.cmd & CMD_TX_MASK) {
        acia.rs232_status_lines |= 1;
        if (!acia.alarm_active_rx) {
            acia.alarm_active_rx = true;
            acia_update_timing();
        }
        if (!acia.alarm_active_tx) {
            acia_set_alarm_tx(now() + (uint64_t)acia.cycles_per_char);
        }
    } else {
        acia.rs232_status_lines &= ~1;
        if (acia.alarm_active_rx) {
            // The receive alarm comes once more and then stops.
            acia.alarm_active_rx = false;
            acia_unset_alarm_tx();
        }
    }
    acia.rs232_status_lines = (acia.rs232_status_lines & ~2) | ((acia.cmd & CMD_DTR) ? 2 : 0);
    if (acia.fd >= 0) {
        rs232drv_set_status(acia.fd, acia.rs232_status_lines);
    }
}

void acia_reset(void)
{
    acia.rs232_status_lines = 0;
    // The lines are dropped while the device is still open, before close_device() below gives up
    // the handle.
    if (acia.fd >= 0) {
        rs232drv_set_status(acia.fd, 0);
    }
    acia.cmd = acia.ctrl = acia.ectrl = 0;
    acia.alarm_active_rx = false;
    acia_update_timing();
    // The DSR bit is kept while transmitter empty and DCD are set; received-full and overrun are
    // cleared.
    acia.status = (uint8_t)((acia.status & ST_DSR) | 0x30);
    acia.in_tx = 0;
    close_device();
    acia_unset_alarm_tx();
    acia_unset_alarm_rx();
    acia_release_irq();
}

// Builds the value from the host's lines without changing the chip's state, so the snapshot writer
// can use it too. With no device open the lines count as 0 and DSR reads as set.
uint8_t acia_status_value(void)
{
    uint8_t status = (uint8_t)(acia.status & ~(ST_DCD | ST_DSR));
    int lines = acia.fd >= 0 ? rs232drv_get_status(acia.fd) : 0;
    // The carrier shows in the DSR position; DCD stays clear.
    if (!(lines & 4) || !(lines & 2)) {
        status |= ST_DSR;
    }
    return (uint8_t)(status | (acia.irq ? 0x80 : 0));
}

void acia_store(uint16_t addr, uint8_t value)
{
    if (maincpu_rmw_active) {
        // The old value goes to the register one cycle before the new one.
        maincpu_rmw_active = 0;
        maincpu_clock--;
        store_register(addr, acia.last_read);
        maincpu_clock++;
    }
    store_register(addr, value);
}

uint8_t acia_read(uint16_t addr)
{
    unsigned int offset = addr & register_mask();
    acia_io_source.io_source_valid = 1;
    uint8_t value = 0;
    switch (offset) {
        case 0:
            // Reading the data clears the low four status bits, including full and overrun, so the
            // receiver can take the next byte.
            acia.status &= 0xf0;
            value = acia.rxdata;
            break;
        case 1:
            value = acia_status_value();
            // The value was taken before the interrupt is released, so the reader sees bit 7 once
            // and the next read finds it clear. Bit 7 is not stored, as acia.irq holds it.
            acia.status = (uint8_t)(value & 0x7f);
            acia_release_irq();
            break;
        case 2: value = acia.cmd; break;
        case 3: value = acia.ctrl; break;
        case 7:
            return (acia.ctrl & 0x0f) == 0 ? (uint8_t)(acia.ectrl + 4) : acia.ectrl;
        default:
            acia_io_source.io_source_valid = 0;
            return 0;
    }
    acia.last_read = value;
    return value;
}

// For the monitor: nothing is acknowledged or cleared, and the line bits are those of the last
// status read, not the host's current ones.
uint8_t acia_peek(uint16_t addr)
{
    if (acia.mode == 2 && (addr & 4)) {
        return (addr & 7) == 7 ? acia.ctrl : 0;
    }
    switch (addr & 3) {
        case 0: return acia.rxdata;
        case 1: return (uint8_t)(acia.status | (acia.irq ? 0x80 : 0));
        case 2: return acia.cmd;
        default: return acia.ctrl;
    }
}

int acia_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    uint8_t st = acia.status;
    monitor_out("Receive Interrupt: %s\n", (acia.cmd & CMD_RX_IRQ_OFF) ? "off" : "on");
    monitor_out("DR Rx: %02x Status: %s\t%s\t%s\t%s\n", acia.rxdata,
                (st & ST_RX_FULL) ? "[Full]" : "[Not Full]", (st & 1) ? "[Parity Error]" : "",
                (st & 2) ? "[Framming Error]" : "", (st & ST_OVERRUN) ? "[Overrun]" : "");
    monitor_out("\nTransmit Interrupt: %s\n", tx_irq_enabled() ? "on" : "off");
    monitor_out("DR Tx: %02x Status: %s\n", acia.txdata,
                (st & ST_TX_EMPTY) ? "[Empty]" : "[Not Empty]");
    monitor_out("\nRTS: %s\tDTR: %s\n", (acia.cmd & CMD_TX_MASK) ? "Low" : "High",
                (acia.cmd & CMD_DTR) ? "Low" : "High");
    monitor_out("DCD: %s\tDSR: %s\n", (st & ST_DCD) ? "High" : "Low", (st & ST_DSR) ? "High" : "Low");
    int word_length = (acia.ctrl >> 5) & 3;
    int data_bits = 8 - word_length;
    bool parity = (acia.cmd & CMD_PARITY) != 0;
    const char *stop = "1";
    if (acia.ctrl & 0x80) {
        if (data_bits == 5 && !parity) {
            stop = "1.5";
        } else if (!(data_bits == 8 && parity)) {
            stop = "2";
        }
    }
    monitor_out("\nSpeed/format: %g bps / %u-%c-%s\n", acia_get_bps(), (unsigned int)data_bits,
                "NONENMNS"[acia.cmd / 32], stop);
    monitor_out("Echo: %s\n", (acia.cmd & 0x10) ? "On" : "Off");
    return 0;
}
