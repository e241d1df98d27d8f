// The WiC64 protocol engine: the device's lines, the receiver for the
// legacy ('W'), revised ('R') and extended ('E') framings, the reply framing,
// the FLAG handshake, the time-outs and the "UPWIC64" snapshot module.
#include "ports/userport/wic64.h"

#include <cstring>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"
#include "ports/userport/userport.h"
#include "ports/userport/wic64_internal.h"

// Bytes from the user port are gathered into a command, and the queued reply is handed back one
// strobe at a time, all through the single global state declared here. store_pa2 sets the
// direction, and each strobe in store_pbx then goes to receive_byte or send_byte. A complete block
// starts wic64_do_command from an alarm; answers pass through wic64_send_reply, which fills
// wic64.reply. Transfers are paced by wic64_handshake, whose alarm raises FLAG a few cycles later.
// Strobes have no effect until enable has allocated the command buffer.
wic64_state_t wic64;

namespace {

// wic64_alarm makes these on first use. They can still be null when armed or cancelled, so both go
// through wic64_alarm_in and wic64_alarm_off, which accept null.
alarm_t *flag2_alarm = nullptr;
alarm_t *cmd_timeout_alarm = nullptr;
alarm_t *force_timeout_alarm = nullptr;
alarm_t *cycle_alarm = nullptr;
void (*cycle_func)(void) = nullptr;

void alarm_trampoline(uint64_t, void *data)
{
    // The data pointer is the handler itself, put there by wic64_alarm, so one function of the
    // alarm library's type serves all four alarms.
    reinterpret_cast<void (*)(void)>(data)();
}

void flag2_fired(void)
{
    wic64_alarm_off(flag2_alarm);
    // Another device may have become active since the alarm was armed; its FLAG line must not be
    // driven for the WiC64.
    if (userport_get_active_device() == USERPORT_DEVICE_WIC64) {
        userport_set_flag(1);
    }
}

// Drops both halves of a stalled transfer, the queued reply and the partly received command. The
// expected length may stay, because input state 0 zeroes it with the next byte.
void reset_receiver(void)
{
    wic64.reply.clear();
    wic64.reply_pos = 0;
    wic64.input_state = 0;
    wic64.received = 0;
    wic64.overflow = false;
}

void cmd_timeout_fired(void)
{
    wic64_alarm_off(cmd_timeout_alarm);
    wic64_trace(0, WIC64_ERROR, "timed out - '%s' command", wic64_command_name(wic64.command));
    reset_receiver();
}

void force_timeout_fired(void)
{
    wic64_alarm_off(force_timeout_alarm);
    wic64_trace(0, WIC64_ERROR, "force timeout expired");
    reset_receiver();
}

void cycle_fired(void)
{
    wic64_alarm_off(cycle_alarm);
    // The slot is emptied before the call because f may book the next wait itself: the reboot
    // command, run from wic64_do_command, calls wic64_sleep_cycles. Clearing the slot afterwards
    // would erase that new callback, and an alarm still pending would make the request be refused.
    void (*f)(void) = cycle_func;
    cycle_func = nullptr;
    if (f != nullptr) {
        f();
    }
}

const char *protocol_name(char p)
{
    switch (p) {
        case 'W':
            return "legacy";
        case 'R':
            return "revised";
        case 'E':
            return "extended";
        default:
            return "unknown";
    }
}

void set_protocol(char p)
{
    if (p != wic64.protocol) {
        wic64_trace(2, WIC64_NONE, "using %s protocol", protocol_name(p));
    }
    wic64.protocol = p;
}

// A legacy length counts its four header bytes; a shorter one counts as 4.
uint32_t legacy_payload_length(uint32_t length)
{
    // A length of 10 leaves 6 payload bytes; a length of 2 gives 0, where a plain subtraction
    // would wrap to a huge unsigned value.
    return length < 4 ? 0 : length - 4;
}

void store_payload(uint8_t b)
{
    // Bytes beyond the announced length are ignored. After an overflow so are all further payload
    // bytes, until reset_receiver or a modem reset clears the flag.
    if (wic64.overflow || wic64.received >= wic64.expected) {
        return;
    }
    wic64.cmd[wic64.received] = b;
    wic64.received++;
    // Keeps the payload NUL-terminated after each byte. The count stops at WIC64_CMD_MAX - 1, so
    // the terminator's highest index is still inside the buffer that enable sized to
    // WIC64_CMD_MAX.
    wic64.cmd[wic64.received] = 0;
    if (wic64.received == WIC64_CMD_MAX - 1) {
        wic64_trace(0, WIC64_ERROR, "command %s exceeds maxlength, forcing timeout",
                    wic64_command_name(wic64.command));
        wic64_hexdump(0, wic64.cmd.data(), 64);
        wic64.cmd[0] = 1;
        wic64.overflow = true;
        wic64_force_timeout(1);
    }
}

// Takes one byte through the header states. Revised blocks pass 0, 1, 2, 3, 6 and extended ones
// add 4 and 5 for the upper length bytes; legacy blocks send the length before the opcode, so they
// pass 0, 2, 3, 1, 6. For example 'R' 0x2d 0x01 0x00 0x05 and 'W' 0x05 0x00 0x2d 0x05 both give
// command 0x2d with the single payload byte 5.
void receive_byte(uint8_t b)
{
    wic64_trace(3, WIC64_HOST, "input state %d, byte 0x%02x", wic64.input_state, b);
    switch (wic64.input_state) {
        case 0:
            wic64.expected = 0;
            wic64.received = 0;
            if (b == 'W' || b == 'R' || b == 'E') {
                set_protocol((char)b);
                wic64.input_state = b == 'W' ? 2 : 1;
            } else {
                wic64_trace(0, WIC64_ERROR, "unknown protocol '%c'/0x%02x.",
                            b >= 0x20 && b < 0x7f ? b : '.', b);
                // The input state stays 0, so the next byte is again tried as a protocol letter.
                // Until one is accepted, read_pbx answers 0xff instead of the output latch.
                set_protocol('U');
            }
            break;
        case 1:
            wic64.command = b;
            wic64.input_state = wic64.protocol == 'W' ? 6 : 2;
            break;
        case 2:
            wic64.expected = b;
            wic64.input_state = 3;
            break;
        case 3:
            wic64.expected += (uint32_t)b << 8;
            if (wic64.protocol == 'W') {
                wic64.expected = legacy_payload_length(wic64.expected);
                wic64.input_state = 1;
            } else {
                wic64.input_state = wic64.protocol == 'E' ? 4 : 6;
            }
            break;
        case 4:
            wic64.expected += (uint32_t)b << 16;
            wic64.input_state = 5;
            break;
        case 5:
            wic64.expected += (uint32_t)b << 24;
            wic64.input_state = 6;
            break;
        case 6:
            store_payload(b);
            break;
        default:
            wic64_trace(0, WIC64_ERROR, "unknown input state %d", wic64.input_state);
            break;
    }
    wic64_handshake();
    wic64_arm_cmd_timeout();
    // Also true right after the header of a command without payload, where both counts are 0. The
    // handshake above is due in 3 cycles and the command in 4, so the last byte's FLAG comes
    // first; a reply made sooner would re-time that same alarm.
    if (wic64.input_state == 6 && !wic64.overflow && wic64.received == wic64.expected) {
        wic64_sleep_cycles(4, wic64_do_command);
    }
}

// Loads the next reply byte into the latch that read_pbx returns, then signals FLAG. Fetching the
// last byte empties the reply but leaves the latch alone, so the host can still read it; later
// strobes are acknowledged with the latch unchanged.
void send_byte(void)
{
    if (!wic64.reply.empty() && wic64.reply_pos < wic64.reply.size()) {
        wic64.output = wic64.reply[wic64.reply_pos++];
        wic64_trace(3, WIC64_DEVICE, "output 0x%02x", wic64.output);
        if (wic64.reply_pos < wic64.reply.size()) {
            wic64_handshake();
            return;
        }
    }
    wic64.reply.clear();
    wic64.reply_pos = 0;
    wic64_handshake();
}

int enable(int on)
{
    // Acts only on a change of state, so enabling twice does not wipe a command in progress.
    if (on && !wic64.enabled) {
        wic64.cmd.assign(WIC64_CMD_MAX, 0);
        wic64_trace(2, WIC64_NONE, "%s: httpreplybuffer allocated 0x%xkB", __func__,
                    WIC64_HTTP_MAX / 1024);
        wic64_trace(2, WIC64_NONE, "%s: replybuffer allocated 0x%xkB", __func__,
                    (WIC64_HTTP_MAX + 16) / 1024);
        wic64_trace(2, WIC64_NONE, "%s: encoded_helper allocated 0x%xkB", __func__,
                    WIC64_CMD_MAX / 1024);
        wic64_trace(2, WIC64_NONE, "%s: commandbuffer allocated 0x%xkB", __func__,
                    WIC64_CMD_MAX / 1024);
        wic64_trace(2, WIC64_NONE, "%s: curl_send_buf allocated 0x%xkB", __func__,
                    WIC64_CMD_MAX / 1024);
        wic64.status.clear();
        // Must be set before the reset below, which signals FLAG and asks for the network identity
        // only for an enabled modem.
        wic64.enabled = true;
        wic64_log_message("WiC64 enabled");
        wic64_fill_command_names();
        userport_wic64_reset();
    } else if (!on && wic64.enabled) {
        wic64_net_shutdown();
        // Each slot is nulled after its alarm is destroyed, so that wic64_alarm builds a new one
        // when the modem is enabled again.
        for (alarm_t **a : {&flag2_alarm, &cmd_timeout_alarm, &force_timeout_alarm, &cycle_alarm}) {
            if (*a != nullptr) {
                alarm_destroy(*a);
                *a = nullptr;
            }
        }
        cycle_func = nullptr;
        wic64.cmd.clear();
        wic64.cmd.shrink_to_fit();
        wic64.reply.clear();
        wic64.reply.shrink_to_fit();
        wic64.enabled = false;
        wic64_trace(0, WIC64_NONE, "%s: several WiC64 dynamic buffers freed", __func__);
        wic64_log_message("WiC64 disabled");
    }
    return 0;
}

void store_pa2(uint8_t value)
{
    value &= 1;
    // PA2 went low with a reply queued: FLAG tells the host that it is ready, but no byte is
    // fetched until the first strobe reaches send_byte. With no reply yet, only the direction
    // changes, and wic64_send_reply signals once there is one.
    if (value == 0 && wic64.direction == 1 && !wic64.reply.empty()) {
        wic64_trace(4, WIC64_NONE, "userport_wic64_store_pa2 val:%02x (host %s - rl = %u)", value,
                    "receives", (unsigned)wic64.reply.size());
        wic64_handshake();
        wic64.direction = 0;
        return;
    }
    wic64.direction = value;
    if (value) {
        if (!wic64.reply.empty() && wic64.reply_pos > 0) {
            // The byte last put into the latch is counted as unsent too. With 10 reply bytes and a
            // position of 4, the position goes back to 3 and 7 bytes are reported.
            wic64.reply_pos--;
            size_t left = wic64.reply.size() - wic64.reply_pos;
            wic64_trace(0, WIC64_ERROR, "discarding %d bytes, which were not sent to host", (int)left);
            wic64_hexdump(0, wic64.reply.data() + wic64.reply_pos, left);
        }
        wic64.reply.clear();
        wic64.reply_pos = 0;
    }
}

void store_pbx(uint8_t value, int pulse)
{
    // The command buffer is empty while the modem is off, so the enabled test also keeps
    // store_payload from writing to it.
    if (!pulse || !wic64.enabled) {
        return;
    }
    if (wic64.direction == 0) {
        send_byte();
    } else {
        receive_byte(value);
    }
}

uint8_t read_pbx(uint8_t)
{
    // A read shows that the host is taking the reply, so the time-out is dropped. The legacy
    // protocol arms none.
    if (wic64.protocol != 'W') {
        wic64_cancel_cmd_timeout();
    }
    return wic64.protocol == 'U' ? 0xff : wic64.output;
}

int snapshot_write(snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "UPWIC64", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, wic64.input_state) < 0
        || snapshot_module_write_byte(m, wic64.command) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int snapshot_read(snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, "UPWIC64", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    uint8_t state = 0, command = 0;
    int rc = snapshot_module_read_byte(m, &state) < 0 || snapshot_module_read_byte(m, &command) < 0
                 ? -1
                 : 0;
    snapshot_module_close(m);
    // States above 6 have no case in receive_byte, so such a module is refused as incompatible.
    // The globals are written only after both checks, which leaves the receiver as it was on
    // failure.
    if (rc < 0 || state > 6) {
        if (rc == 0) {
            snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        }
        return -1;
    }
    wic64.input_state = state;
    wic64.command = command;
    return 0;
}

}  // namespace

uint64_t wic64_cycles_per_second(void)
{
    uint64_t cps = machine_get_cycles_per_second();
    // The fallback keeps time-outs from shrinking to 0 cycles when the machine reports no clock
    // rate.
    return cps != 0 ? cps : 985248;
}

alarm_t *wic64_alarm(alarm_t **slot, const char *name, void (*f)(void))
{
    if (*slot == nullptr && maincpu_alarm_context != nullptr) {
        *slot = alarm_new(maincpu_alarm_context, name, alarm_trampoline,
                          reinterpret_cast<void *>(f));
    }
    return *slot;
}

void wic64_alarm_in(alarm_t *a, uint64_t cycles)
{
    if (a != nullptr) {
        alarm_set(a, maincpu_clock + cycles);
    }
}

void wic64_alarm_off(alarm_t *a)
{
    if (a != nullptr) {
        alarm_unset(a);
    }
}

void wic64_handshake(void)
{
    wic64_trace(4, WIC64_NONE, "handshake flag2");
    wic64_alarm_in(wic64_alarm(&flag2_alarm, "FLAG2Alarm", flag2_fired), 3);
}

// Runs f once after the given cycles. There is one callback slot: if an earlier wait is pending,
// or no alarm can be made, f is dropped, neither queued nor called at once.
void wic64_sleep_cycles(uint64_t cycles, void (*f)(void))
{
    alarm_t *a = wic64_alarm(&cycle_alarm, "CycleAlarm", cycle_fired);
    if (a == nullptr) {
        return;
    }
    if (alarm_is_pending(a)) {
        wic64_trace(0, WIC64_ERROR, "%s: refusing to re-arm pending cycle alarm", __func__);
        return;
    }
    cycle_func = f;
    wic64_alarm_in(a, cycles);
}

void wic64_arm_cmd_timeout(void)
{
    if (wic64.protocol == 'W') {
        return;
    }
    // Each received byte sets the alarm anew, so the limit applies to the pause between bytes, not
    // to the whole transfer.
    wic64_alarm_in(wic64_alarm(&cmd_timeout_alarm, "CMDTimoutAlarm", cmd_timeout_fired),
                   wic64.transfer_timeout * wic64_cycles_per_second());
}

void wic64_cancel_cmd_timeout(void)
{
    wic64_alarm_off(cmd_timeout_alarm);
}

void wic64_force_timeout(int seconds)
{
    if (wic64.protocol == 'W') {
        return;
    }
    wic64_trace(0, WIC64_ERROR, "forcing timeout after %ds", seconds);
    wic64_alarm_in(wic64_alarm(&force_timeout_alarm, "CMDForceTimoutAlarm", force_timeout_fired),
                   (uint64_t)seconds * wic64_cycles_per_second());
}

void wic64_send_reply(int status, const char *message, const uint8_t *payload, size_t len,
                      const char *legacy)
{
    // A null message keeps the previous text for the status command; a longer one is cut to 39
    // characters.
    if (message != nullptr) {
        wic64.status.assign(message, strnlen(message, 39));
    }
    std::vector<uint8_t> &r = wic64.reply;
    r.clear();
    wic64.reply_pos = 0;
    if (wic64.protocol == 'W') {
        // Leaves the reply empty and skips the handshake, so the host gets no FLAG for this
        // answer.
        if (payload != nullptr && len > 0 && legacy != nullptr) {
            wic64_trace(0, WIC64_ERROR,
                        "protocol error: can't send both payload and legacy message: '%s' discarded.",
                        legacy);
            return;
        }
        if (legacy != nullptr) {
            payload = reinterpret_cast<const uint8_t *>(legacy);
            len = strlen(legacy);
        }
        if (!wic64.big_loader && len > 0xffff) {
            len = 0xffff;
        }
        // With prg set, the announced length leaves out two bytes although all of them are still
        // appended: 1002 bytes are announced as 1000. Testing for len >= 2 keeps the subtraction
        // from wrapping.
        size_t reported = wic64.prg && len >= 2 ? len - 2 : len;
        if (wic64.big_loader) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                r.push_back((uint8_t)(reported >> shift));
            }
        } else {
            // Legacy lengths go high byte first, 0x1234 as 0x12 0x34; the other protocols send the
            // low byte first.
            r.push_back((uint8_t)(reported >> 8));
            r.push_back((uint8_t)reported);
        }
        if (len > 0) {
            wic64_trace(1, WIC64_DEVICE, "sends %d/0x%x bytes...", (int)len, (unsigned)len);
            wic64_hexdump(1, payload, len);
        } else {
            wic64_trace(1, WIC64_DEVICE, "handshake flag2");
        }
    } else {
        // Two length bytes cannot announce more: the rest is not sent.
        if (wic64.protocol != 'E' && len > 0xffff) {
            len = 0xffff;
        }
        wic64_trace(1, status != 0 ? WIC64_ERROR : WIC64_DEVICE, "replies %s",
                    wic64.status.c_str());
        r.push_back((uint8_t)status);
        int bytes = wic64.protocol == 'E' ? 4 : 2;
        for (int i = 0; i < bytes; i++) {
            r.push_back((uint8_t)(len >> (8 * i)));
        }
        wic64_trace(2, WIC64_DEVICE, "sends header...");
        wic64_hexdump(2, r.data(), r.size());
        wic64_trace(1, WIC64_DEVICE, "sends payload %d/0x%x bytes...", (int)len, (unsigned)len);
        wic64_hexdump(1, payload, len);
        wic64_arm_cmd_timeout();
    }
    if (payload != nullptr && len > 0) {
        // The payload is copied, so callers may pass local buffers or wic64.cmd, which is wiped
        // once the command returns.
        r.insert(r.end(), payload, payload + len);
    }
    wic64_handshake();
}

void userport_wic64_reset(void)
{
    wic64_trace(0, WIC64_NONE, "%s", "userport_wic64_reset");
    wic64.expected = 0;
    wic64.input_state = 0;
    wic64.received = 0;
    wic64.overflow = false;
    // The idle value: no row of the command table uses 0xff, and its name is "unknown".
    wic64.command = 0xff;
    wic64.direction = 1;
    wic64_clear_session_token();
    wic64_net_unset_alarms();
    wic64_alarm_off(cmd_timeout_alarm);
    wic64_alarm_off(force_timeout_alarm);
    // Undoes a value the host chose with the remote time-out command.
    wic64.remote_timeout = wic64_set.remote_timeout;
    wic64_net_reset();
    // Only a plugged-in modem of a running machine asks the network for its
    // address: not at registration, nor while the settings and options are
    // still being applied (the machine's first reset comes after them).
    wic64_take_identity(wic64.enabled && machine_init_finished());
    wic64_trace(0, WIC64_HOST, "cyan color: host -> WiC64 communication");
    wic64_trace(0, WIC64_DEVICE, "green color: WiC64 -> host communication");
    wic64_trace(0, WIC64_ERROR, "red color: some error");
    wic64_trace(0, WIC64_NONE, "no color: other information");
    if (wic64.enabled) {
        wic64_handshake();
    }
}

int userport_wic64_resources_init(void)
{
    if (wic64_settings_register() < 0) {
        return -1;
    }
    // Has to follow the registration of the settings, since the reset copies the remote time-out
    // from them.
    userport_wic64_reset();
    userport_device_t d{};
    d.name = "Userport WiC64";
    d.device_type = 8;
    d.enable = enable;
    d.read_pbx = read_pbx;
    d.store_pbx = store_pbx;
    d.store_pa2 = store_pa2;
    d.reset = userport_wic64_reset;
    d.snapshot_write = snapshot_write;
    d.snapshot_read = snapshot_read;
    return userport_device_register(USERPORT_DEVICE_WIC64, &d);
}

void userport_wic64_resources_shutdown(void)
{
    // The alarm context may be gone already: alarms are left alone here.
    wic64_trace(0, WIC64_NONE, "%s: shutting down wic64", __func__);
    wic64_net_close();
    wic64.cmd.clear();
    wic64.cmd.shrink_to_fit();
    wic64.reply.clear();
    wic64.reply.shrink_to_fit();
    // From here on store_pbx ignores strobes, so nothing is stored into the freed command buffer.
    wic64.enabled = false;
    wic64_settings_shutdown();
}
