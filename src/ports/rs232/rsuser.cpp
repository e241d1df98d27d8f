// The user-port RS232 interface. Received bytes come from the RS232 device
// chosen by "RsUserDev": the start bit's edge reaches CIA2's FLAG and PB0
// shows the start bit and eight data bits for nine bit times; transmitted
// bits are sampled from PA2 in the middle of each bit time and framed into
// bytes. In UP9600 mode whole bytes go through the CIAs' serial ports.
#include "ports/rs232/rsuser.h"

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ports/rs232/rs232drv.h"
#include "ports/userport/userport.h"

namespace {

// Emulates a serial line for the user port, turning port stores and reads into the byte stream of
// rs232drv and back. A port store with DTR active opens the line and starts the alarm, which
// rearms itself, fetches received bytes and collects overdue transmit samples. A port read works
// out the receive bit from the time since the byte began, so no event per bit is needed. Transmit
// bits, sampled from PA2 or taken eight at a time from the serial port, meet in one shift register
// that frame_search empties. The reversed table, filled by rsuser_init, must exist before any byte
// is decoded.
enum { RX_IDLE, RX_BYTE, RX_PAUSED };

struct settings_t {
    int up9600 = 0, baud = 2400, device = 0;
    int rts_inv = 0, cts_inv = 0, dsr_inv = 0, dcd_inv = 0, dtr_inv = 0, ri_inv = 0;
};
settings_t set;

struct state_t {
    int enabled = 0;
    int fd = -1;
    uint64_t clock_rate = 985248;
    // bit_time_x10 spans a ten-bit frame and bit_time one bit, both in CPU cycles. The longer
    // figure keeps the fraction: 985248 Hz at 2400 baud gives 4105 and 410, where ten single bits
    // would make only 4100.
    int bit_time_x10 = 21111, bit_time = 2111;
    int rx_state = RX_IDLE;
    uint8_t rx_byte = 0;
    // Cycle at which the start bit began; 0 means no byte is on the line and PB0 reads 1.
    uint64_t rx_start = 0;
    uint8_t last_rts = 0, last_pb7 = 0;
    int clock_edges = 0;
    // tx_next is the cycle of the next PA2 sample, and 0 between frames.
    uint64_t tx_start = 0, tx_next = 0, tx_end = 0;
    uint8_t txd = 4;
    uint32_t shift = 0xffffffff;
    // Number of undecoded bits at the low end of shift. frame_search leaves at most 9 and a
    // serial-port byte adds 8, so the count peaks at 17 of the 32 bits.
    int bits = 0;
};
state_t st;

alarm_t *alarm = nullptr;
void (*flag_func)(void) = nullptr;
void (*sdr_func)(uint8_t) = nullptr;
uint8_t reversed[256];
log_t rs_log = LOG_DEFAULT;

// Depends on the clock rate, the baud rate and the enabled state, so a change to any of them must
// be followed by this call.
void compute_bit_times(void)
{
    if (st.enabled && set.baud > 0) {
        st.bit_time_x10 = (int)((double)st.clock_rate * 10.0 / set.baud);
    } else {
        st.bit_time_x10 = 21111;
    }
    st.bit_time = (int)(st.bit_time_x10 / 10.0);
}

// last_rts keeps PB1 in place as 0 or 2, hence the shift before the inversion: 2 is asserted with
// rts_inv 0 and not asserted with rts_inv 1.
bool rts_asserted(void)
{
    return ((st.last_rts >> 1) ^ set.rts_inv) & 1;
}

void close_line(void)
{
    if (st.fd >= 0) {
        rs232drv_close(st.fd);
    }
    st.fd = -1;
}

// Takes complete frames out of the shift register, newest bit at 0.
void frame_search(void)
{
    // Bit i is the candidate start bit and bit i - 9 its stop bit, so nothing is tried with fewer
    // than ten bits left. Leading ones are dropped until a 0 turns up.
    for (int i = st.bits - 1; i >= 9; i--) {
        if ((st.shift >> i) & 1) {
            st.bits = i;  // idle line
            continue;
        }
        if ((st.shift >> (i - 9)) & 1) {
            // The line sends the lowest bit first, so the data sits mirrored in the register. For
            // 0x41 the ten bits are 0100000101; bits 1 to 8 give 0x82, which reverses to 0x41.
            uint8_t b = reversed[(st.shift >> (i - 8)) & 0xff];
            if (st.fd >= 0) {
                rs232drv_putc(st.fd, b);
            }
        } else {
            log_error(rs_log, "rsuser: framing mismatch - outgoing baudrates ok?");
        }
        // A frame with a bad stop bit is also consumed; any later bits stay for the next call.
        st.bits -= 10;
        return;
    }
}

// Catches up on the sample times that have passed, using the level held since the last PA2 store.
// With 410 cycles per bit and a start edge at cycle 0, samples fall at 205, 615 and so on up to
// 3895.
void process_samples(void)
{
    while (st.tx_next != 0 && st.tx_next <= maincpu_clock && st.tx_next < st.tx_end) {
        st.shift = (st.shift << 1) | (st.txd ? 1u : 0u);
        st.bits++;
        if (st.bits >= 10) {
            frame_search();
        }
        st.tx_next += (uint64_t)st.bit_time;
    }
    // The tenth sample moves tx_next onto tx_end, so the frame closes there, halfway through the
    // stop bit, and the next falling edge can start a new one.
    if (st.tx_next != 0 && st.tx_next >= st.tx_end) {
        st.tx_start = st.tx_next = st.tx_end = 0;
    }
}

// Alternates between RX_IDLE, which polls for a byte, and RX_BYTE, which ends it. Sampling comes
// first because PA2 may not change again after the last data bit, and the stop bit would otherwise
// wait.
void receive_alarm(uint64_t offset, void *)
{
    process_samples();
    uint64_t now = maincpu_clock;
    if (st.rx_state == RX_IDLE) {
        uint8_t b = 0;
        if (rts_asserted() && st.fd >= 0 && rs232drv_getc(st.fd, &b) > 0) {
            st.rx_state = RX_BYTE;
            st.rx_byte = b;
            if (flag_func != nullptr) {
                flag_func();
            }
            st.rx_start = now - offset;
        }
        // Nine bit times for the start and data bits; the RX_BYTE pass then adds one for the stop
        // bit. At 4105 and 410 that is 3695 + 410 = 4105 cycles, a full frame.
        alarm_set(alarm, now + (uint64_t)(st.bit_time_x10 - st.bit_time));
        return;
    }
    if (st.rx_state == RX_BYTE) {
        if (set.up9600 && sdr_func != nullptr) {
            // The CIA's serial register shifts the highest bit first, RS232 the lowest, so the
            // byte is mirrored.
            sdr_func(reversed[st.rx_byte]);
        }
        st.rx_state = RX_IDLE;
        st.rx_start = 0;
    }
    alarm_set(alarm, now + (uint64_t)(st.bit_time_x10 / 10));
}

void reset_lines(void)
{
    st.rx_state = RX_IDLE;
    st.rx_start = 0;
    st.tx_start = st.tx_next = st.tx_end = 0;
    st.clock_edges = 0;
}

// Enabling leaves the line closed until store_pbx sees DTR, and presets last_rts so that RTS
// counts as inactive under either polarity. The bit times come last because they depend on
// st.enabled.
int enable(int on)
{
    if (on) {
        st.last_rts = set.rts_inv ? 2 : 0;
        st.fd = -1;
        st.enabled = 1;
    } else {
        close_line();
        if (alarm != nullptr) {
            alarm_unset(alarm);
        }
        st.enabled = 0;
    }
    compute_bit_times();
    return 0;
}

void store_pbx(uint8_t v, int)
{
    if (st.enabled) {
        bool dtr = (((v >> 2) & 1) ^ set.dtr_inv) != 0;
        // Opening happens once, on the first store with DTR active. Dropping DTR later only
        // changes the status passed on; the line stays open.
        if (st.fd < 0 && dtr) {
            reset_lines();
            st.fd = rs232drv_open(set.device);
            if (alarm != nullptr) {
                alarm_set(alarm, maincpu_clock + (uint64_t)(st.bit_time_x10 / 10));
            }
        }
        if (st.fd >= 0) {
            rs232drv_set_status(st.fd, dtr ? 2 : 0);
            // Only a change of RTS moves the state, so repeated stores of the same value do not
            // cut short a byte in RX_BYTE.
            if ((v & 2) != st.last_rts) {
                st.rx_state = (((v >> 1) & 1) ^ set.rts_inv) ? RX_IDLE : RX_PAUSED;
            }
        }
        // Counts rising edges of PB7; the eighth one hands a zero byte to the serial register. The
        // increment stands last so that other stores leave the count alone.
        if (set.up9600 && (v & 0x80) && !st.last_pb7 && ++st.clock_edges == 8) {
            if (sdr_func != nullptr) {
                sdr_func(0);
            }
            st.clock_edges = 0;
        }
    }
    st.last_rts = v & 2;
    st.last_pb7 = v & 0x80;
}

// Also restarts the PB7 edge count, so the eight edges must come without a port read between them.
uint8_t read_pbx(uint8_t orig)
{
    int lines = st.fd >= 0 ? rs232drv_get_status(st.fd) : 3;
    st.clock_edges = 0;
    uint8_t rxd = 1;
    if (st.rx_start != 0) {
        uint64_t e = maincpu_clock - st.rx_start;
        // Slot 0 is the start bit, 1 to 8 the data bits, and later slots read as idle. With 410
        // cycles per bit, 900 cycles after the start gives slot 2, which is bit 1 of the byte.
        uint64_t n = st.bit_time > 0 ? e / (uint64_t)st.bit_time : 9;
        if (n == 0) {
            rxd = 0;
        } else if (n <= 8) {
            rxd = (st.rx_byte >> (n - 1)) & 1;
        }
    }
    uint8_t v = rxd;
    v |= (uint8_t)((((lines >> 3) & 1) ^ set.ri_inv) << 3);
    v |= (uint8_t)((((lines >> 0) & 1) ^ set.cts_inv) << 6);
    if (!set.up9600) {
        v |= (uint8_t)((((lines >> 2) & 1) ^ set.dcd_inv) << 4);
        v |= (uint8_t)((((lines >> 1) & 1) ^ set.dsr_inv) << 7);
    }
    return orig & v;
}

void store_pa2(uint8_t level)
{
    if (st.fd < 0 || set.up9600) {
        st.tx_start = 0;
        return;
    }
    // Samples already due belong to the old level, so they are taken before txd changes.
    process_samples();
    st.txd = (uint8_t)((level & 1) * 4);
    if ((level & 1) == 0 && st.tx_next == 0) {
        // A falling edge outside a frame is a start bit; the half bit time puts each sample
        // mid-bit. Edges within a frame only change the level.
        st.tx_start = maincpu_clock + (uint64_t)(st.bit_time / 2);
        st.tx_next = st.tx_start;
        st.tx_end = st.tx_start + 10 * (uint64_t)st.bit_time;
    }
}

// Frames need not line up with the bytes: 0x41 arrives as 0x41, 0x7f, and the six spare ones are
// later skipped as idle line.
void store_sp1(uint8_t b)
{
    if (!set.up9600) {
        return;
    }
    st.shift = (st.shift << 8) | b;
    st.bits += 8;
    if (st.bits >= 10) {
        frame_search();
    }
}

void reset(void)
{
    reset_lines();
    close_line();
    if (alarm != nullptr) {
        alarm_unset(alarm);
    }
}

// --- settings ---

int set_up9600(int v, void *)
{
    set.up9600 = v < 0 ? 0 : v;
    if (set.up9600 == 1) {
        st.last_pb7 = 0;
        st.clock_edges = 0;
    }
    return 0;
}

int set_baud(int v, void *)
{
    if (v <= 0) {
        return -1;
    }
    set.baud = v;
    compute_bit_times();
    return 0;
}

int set_device(int v, void *)
{
    if (v < 0 || v > 3) {
        return -1;
    }
    set.device = v;
    if (st.fd >= 0) {
        close_line();
        st.fd = rs232drv_open(set.device);
    }
    return 0;
}

// Unpausing is enough, since the RX_IDLE pass checks RTS again under the new polarity before it
// fetches anything.
int set_rts_inv(int v, void *)
{
    set.rts_inv = v != 0;
    if (st.rx_state == RX_PAUSED) {
        st.rx_state = RX_IDLE;
    }
    return 0;
}

int set_flag(int v, void *param)
{
    *static_cast<int *>(param) = v != 0;
    return 0;
}

}  // namespace

void rsuser_init(long cycles_per_sec, void (*start_bit_trigger)(void),
                 void (*byte_rx_func)(uint8_t byte))
{
    rs_log = log_open("RSUser");
    if (alarm == nullptr) {
        alarm = alarm_new(maincpu_alarm_context, "RSUser", receive_alarm, nullptr);
    }
    flag_func = start_bit_trigger;
    sdr_func = byte_rx_func;
    for (int i = 0; i < 256; i++) {
        uint8_t r = 0;
        for (int b = 0; b < 8; b++) {
            r |= (uint8_t)(((i >> b) & 1) << (7 - b));
        }
        reversed[i] = r;
    }
    rsuser_change_timing(cycles_per_sec);
}

void rsuser_change_timing(long cycles_per_sec)
{
    st.clock_rate = cycles_per_sec > 0 ? (uint64_t)cycles_per_sec : 985248;
    compute_bit_times();
}

// The local descriptor may go out of scope because userport_device_register copies it.
int rsuser_resources_init(void)
{
    userport_device_t d{};
    d.name = "Userport RS232/Modem";
    d.device_type = 2;
    d.enable = enable;
    d.read_pbx = read_pbx;
    d.store_pbx = store_pbx;
    d.store_pa2 = store_pa2;
    d.store_sp1 = store_sp1;
    d.reset = reset;
    const resource_int_t rows[] = {
        {"RsUserUP9600", 0, RES_SHARING_LOCAL, 0, &set.up9600, set_up9600, nullptr},
        {"RsUserBaud", 2400, RES_SHARING_LOCAL, 0, &set.baud, set_baud, nullptr},
        {"RsUserDev", 0, RES_SHARING_LOCAL, 0, &set.device, set_device, nullptr},
        {"RsUserRTSInv", 0, RES_SHARING_LOCAL, 0, &set.rts_inv, set_rts_inv, nullptr},
        {"RsUserCTSInv", 0, RES_SHARING_LOCAL, 0, &set.cts_inv, set_flag, &set.cts_inv},
        {"RsUserDSRInv", 0, RES_SHARING_LOCAL, 0, &set.dsr_inv, set_flag, &set.dsr_inv},
        {"RsUserDCDInv", 0, RES_SHARING_LOCAL, 0, &set.dcd_inv, set_flag, &set.dcd_inv},
        {"RsUserDTRInv", 0, RES_SHARING_LOCAL, 0, &set.dtr_inv, set_flag, &set.dtr_inv},
        {"RsUserRIInv", 0, RES_SHARING_LOCAL, 0, &set.ri_inv, set_flag, &set.ri_inv},
        {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    };
    if (userport_device_register(USERPORT_DEVICE_RS232_MODEM, &d) < 0) {
        return -1;
    }
    return resources_register_int(rows);
}

int rsuser_cmdline_options_init(void)
{
    auto flag = [](const char *name, const char *setting, int v, const char *help) {
        return cmdline_option_t{name, CMDLINE_SET_SETTING, 0, nullptr, nullptr, setting,
                                (resource_value_t)(intptr_t)v, nullptr, help, nullptr};
    };
    const cmdline_option_t rows[] = {
        flag("-rsuserup9600", "RsUserUP9600", 1, "Enable UP9600 interface emulation."),
        flag("+rsuserup9600", "RsUserUP9600", 0, "Disable UP9600 interface emulation."),
        {"-rsuserbaud", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "RsUserBaud",
         nullptr, "<baud>", "Set the baud rate of the RS232 userport emulation.", nullptr},
        {"-rsuserdev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "RsUserDev",
         nullptr, "<0-3>", "Specify OKRA RS232 device for userport", nullptr},
        flag("-rsuserrtsinv", "RsUserRTSInv", 1, "Invert RS232 userport emulation RTS line"),
        flag("+rsuserrtsinv", "RsUserRTSInv", 0, "Do not invert RS232 userport emulation RTS line"),
        flag("-rsuserctsinv", "RsUserCTSInv", 1, "Invert RS232 userport emulation CTS line"),
        flag("+rsuserctsinv", "RsUserCTSInv", 0, "Do not invert RS232 userport emulation CTS line"),
        flag("-rsuserdsrinv", "RsUserDSRInv", 1, "Invert RS232 userport emulation DSR line"),
        flag("+rsuserdsrinv", "RsUserDSRInv", 0, "Do not invert RS232 userport emulation DSR line"),
        flag("-rsuserdcdinv", "RsUserDCDInv", 1, "Invert RS232 userport emulation DCD line"),
        flag("+rsuserdcdinv", "RsUserDCDInv", 0, "Do not invert RS232 userport emulation DCD line"),
        flag("-rsuserdtrinv", "RsUserDTRInv", 1, "Invert RS232 userport emulation DTR line"),
        flag("+rsuserdtrinv", "RsUserDTRInv", 0, "Do not invert RS232 userport emulation DTR line"),
        flag("-rsuserriinv", "RsUserRIInv", 1, "Invert RS232 userport emulation RI line"),
        flag("+rsuserriinv", "RsUserRIInv", 0, "Do not invert RS232 userport emulation RI line"),
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(rows);
}
