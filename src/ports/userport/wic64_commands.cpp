// The WiC64's command set: names by opcode and what each command answers.
// Network commands are in wic64_http.cpp and wic64_tcp.cpp, the clock and
// the settings in wic64_settings.cpp.
#include <array>
#include <cstring>
#include <string>

#include "framework/settings/resources.h"
#include "ports/userport/wic64_internal.h"

namespace {

// Maps each known opcode to the function that answers it and holds the answers that need no
// network, many of them fixed text. wic64_do_command runs from the cycle alarm once the payload is
// complete: it looks up the opcode, calls the handler and then returns the receiver to its idle
// state. Handlers take no arguments; they read wic64.cmd and wic64.received and answer through
// wic64_send_reply or wic64_reply_text. The payload must be used or copied before the handler
// returns, because it is wiped right after.
struct command_row_t {
    uint8_t opcode;
    const char *name;
    void (*run)(void);
};

// Indexed directly by opcode; 256 entries cover every uint8_t, so lookups need no range check.
// Entry 0xff doubles as the sign that the table has been filled.
const char *names[256];

uint8_t first_byte(void)
{
    // An absent payload reads as 0, so callers that must tell it from a real 0 byte check
    // wic64.received themselves.
    return wic64.received > 0 ? wic64.cmd[0] : 0;
}

void success(const char *text, bool with_nul)
{
    wic64_reply_text(WIC64_SUCCESS, "Success", text, with_nul);
}

bool legacy(void)
{
    return wic64.protocol == 'W';
}

void get_version_string(void)
{
    success(WIC64_VERSION_TEXT, true);
}

void wifi_changed(void)
{
    // Shared by opcodes 0x02, 0x0d and 0x2c. The "0" reaches legacy hosts only; the others get the
    // status and an empty payload.
    wic64_send_reply(WIC64_SUCCESS, "wifi config changed", nullptr, 0, "0");
}

void get_ip(void)
{
    success(wic64_id.ip.c_str(), true);
}

void scan_wifi(void)
{
    // Builds one network entry of three fields, each followed by the separator: 20 bytes for
    // legacy hosts, and 21 for the others, whose list ends with 0xff.
    uint8_t sep = legacy() ? 0x01 : 0x00;
    std::string t = "0";
    t += (char)sep;
    t += "okra-emulation";
    t += (char)sep;
    t += "65";
    t += (char)sep;
    if (!legacy()) {
        t += (char)0xff;
    }
    // Sent with an explicit size because the separator is NUL outside the legacy protocol; as a C
    // string the entry would end after its first character.
    wic64_send_reply(WIC64_SUCCESS, "Success", reinterpret_cast<const uint8_t *>(t.data()),
                     t.size(), nullptr);
}

void get_ssid(void)
{
    success("okra-emulation", !legacy());
}

void get_rssi(void)
{
    success("-65dBm", !legacy());
}

void get_mac(void)
{
    success(wic64_id.mac.c_str(), true);
}

void get_version_numbers(void)
{
    // A local array is enough here, since wic64_send_reply copies the bytes into the reply.
    const uint8_t v[4] = {2, 1, 0, 0};
    wic64_send_reply(WIC64_SUCCESS, "Success", v, 4, nullptr);
}

void update_firmware(void)
{
    wic64_send_reply(WIC64_SUCCESS, "OK", nullptr, 0, nullptr);
}

void reboot(void)
{
    wic64_trace(0, WIC64_NONE, "%s: arming for reboot", __func__);
    // No reply is sent; the reset follows after 3 seconds. The cycle alarm is free to be booked
    // because cycle_fired switches it off before it runs the command.
    wic64_sleep_cycles(3 * wic64_cycles_per_second(), userport_wic64_reset);
}

// Swaps the letter ranges and leaves other bytes alone: 'a' to 'z' become 0x41 to 0x5a, 'A' to 'Z'
// become 0xc1 to 0xda. "Ok" turns into 0xcf 0x4b.
uint8_t ascii_to_petscii(uint8_t c)
{
    if (c >= 'a' && c <= 'z') {
        return (uint8_t)(c - 'a' + 0x41);
    }
    if (c >= 'A' && c <= 'Z') {
        return (uint8_t)(c - 'A' + 0xc1);
    }
    return c;
}

std::string petscii(const std::string &ascii, bool upper_first)
{
    std::string out;
    for (char ch : ascii) {
        uint8_t c = (uint8_t)ch;
        // Applies to every lower-case letter, not just the first of the text: they are raised
        // before the conversion, so all letters end up in 0xc1 to 0xda and "Ok" gives 0xcf 0xcb.
        if (upper_first && c >= 'a' && c <= 'z') {
            c = (uint8_t)(c - 'a' + 'A');
        }
        out += (char)ascii_to_petscii(c);
    }
    return out;
}

void get_status_message(void)
{
    // The text has to be taken before success is called, which replaces the stored status with
    // "Success". The host thus reads the status of the previous command, and asking again yields
    // "Success".
    std::string text = petscii(wic64.status, first_byte() != 0);
    success(text.c_str(), true);
}

void is_configured(void)
{
    const uint8_t zero = 0;
    wic64_send_reply(WIC64_SUCCESS, "Success", &zero, 1, nullptr);
}

void is_hardware(void)
{
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, nullptr);
}

void set_timeout_value(bool remote)
{
    // A missing value and a value of 0 are refused with different messages, and neither changes a
    // setting. Accepted values run from 1 to 255 seconds, as only the first payload byte counts.
    if (wic64.received == 0) {
        wic64_send_reply(WIC64_CLIENT_ERROR, "Timeout value not specified", nullptr, 0, nullptr);
        return;
    }
    uint8_t seconds = first_byte();
    if (seconds == 0) {
        wic64_send_reply(WIC64_CLIENT_ERROR, "Timeout must be >= 1 second", nullptr, 0, nullptr);
        return;
    }
    if (remote) {
        wic64_trace(0, WIC64_NONE, "setting remote timeout to %ds", seconds);
        // Lasts until the next modem reset, which restores the configured value.
        wic64.remote_timeout = seconds;
    } else {
        wic64_trace(0, WIC64_NONE, "setting transfer timeout to %ds", seconds);
        // Takes effect at once: the reply sent below already arms the command time-out with it in
        // the revised and extended protocols.
        wic64.transfer_timeout = seconds;
    }
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, nullptr);
}

void set_timeout(void)
{
    set_timeout_value(false);
}

void set_remote_timeout(void)
{
    set_timeout_value(true);
}

void force_timeout(void)
{
    // Sends no reply, so the host is left waiting; without a payload the delay is 1 second.
    wic64_force_timeout(wic64.received > 0 ? first_byte() : 1);
}

void force_error(void)
{
    wic64_trace(0, WIC64_ERROR, "forcing error...");
    wic64_send_reply(WIC64_INTERNAL_ERROR, "Test error", nullptr, 0, nullptr);
}

void echo(void)
{
    if (wic64.protocol == 'E') {
        wic64_send_reply(WIC64_CLIENT_ERROR, "", nullptr, 0, nullptr);
    } else {
        // The received bytes are copied straight into the reply. Extended requests are answered
        // with a client error and no payload instead.
        wic64_send_reply(WIC64_SUCCESS, "", wic64.cmd.data(), wic64.received, nullptr);
    }
}

void http_get(void)
{
    // Clears what big_loader sets; otherwise a plain get after it would still answer legacy hosts
    // with a four-byte length.
    wic64.big_loader = 0;
    wic64_cmd_http_get();
}

void big_loader(void)
{
    wic64.big_loader = 1;
    wic64_cmd_http_get();
}

// --- deprecated commands, all answered with "LEGACY" ---

void legacy_plain(void)
{
    wic64_send_reply(WIC64_SUCCESS, "LEGACY", nullptr, 0, nullptr);
}

void legacy_ok(void)
{
    wic64_send_reply(WIC64_SUCCESS, "LEGACY", nullptr, 0, "OK");
}

void legacy_zero(void)
{
    wic64_send_reply(WIC64_SUCCESS, "LEGACY", nullptr, 0, "0");
}

void get_stats(void)
{
    std::string text = petscii("Nov  1 2026 23:13:51", false);
    wic64_reply_text(WIC64_SUCCESS, "LEGACY", text, false);
}

void log_to_console(void)
{
    // Goes through the resource instead of writing the setting directly; each use of the command
    // raises the log level by one.
    resources_set_int("WIC64LogLevel", wic64_set.log_level + 1);
    wic64_send_reply(WIC64_SUCCESS, "LEGACY", nullptr, 0, nullptr);
}

void get_udp(void)
{
    wic64_trace(0, WIC64_NONE, "get udp/tcp package, not implemented");
    wic64_send_reply(WIC64_INTERNAL_ERROR, "LEGACY", nullptr, 0, "");
}

void send_udp(void)
{
    wic64_trace(0, WIC64_NONE, "send udp/tcp package, not implemented");
    wic64_send_reply(WIC64_INTERNAL_ERROR, "LEGACY", nullptr, 0, nullptr);
}

int port_number(void)
{
    // Low byte first: 0x39 0x30 gives 0x3039, which is 12345. A single byte is taken as the whole
    // number, and no payload gives 0. The callers only log the result.
    return wic64.received >= 2 ? wic64.cmd[0] | (wic64.cmd[1] << 8) : first_byte();
}

void set_udp_port(void)
{
    wic64_trace(0, WIC64_NONE, "set udp port to %d", port_number());
    legacy_plain();
}

void set_tcp_port(void)
{
    wic64_trace(0, WIC64_NONE, "set tcp port to %d", port_number());
    legacy_plain();
}

void get_external_ip(void)
{
    char text[32];
    snprintf(text, sizeof text, "%d.%d.%d.%d", 0, 0, 0, 0);
    wic64_trace(0, WIC64_NONE, "get external IP address, returning %s", text);
    wic64_reply_text(WIC64_SUCCESS, "LEGACY", text, false);
}

void get_prefs(void)
{
    wic64_trace(0, WIC64_NONE, "read prefs not implemented, returning '%s'", "okra");
    wic64_reply_text(WIC64_INTERNAL_ERROR, "LEGACY", "okra", false);
}

void set_prefs(void)
{
    wic64_trace(0, WIC64_NONE, "write prefs not implemented");
    wic64_send_reply(WIC64_INTERNAL_ERROR, "LEGACY", nullptr, 0, "");
}

void legacy_post(void)
{
    wic64_trace(0, WIC64_NONE, "httppost - not implemented");
    wic64_send_reply(WIC64_INTERNAL_ERROR, "LEGACY", nullptr, 0, "!E");
}

void factory_reset(void)
{
    userport_wic64_reset();
    wic64_cmd_factory_reset();
    legacy_plain();
}

// Row order is free, because find scans the whole table, but each opcode should appear once: find
// takes the first match while the name table keeps the last. Opcode 0xff must stay unused, as its
// name entry is overwritten with "unknown". Gaps such as 0x1b to 0x1d end in unsupported.
const command_row_t commands[] = {
    {0x00, "WIC64_CMD_GET_VERSION_STRING", get_version_string},
    {0x01, "WIC64_CMD_HTTP_GET", http_get},
    {0x02, "WIC64_CMD_CONNECT_WITH_SSID_STRING", wifi_changed},
    {0x03, "WIC64_CMD_DEPRECATED_UPDATE_FIRMWARE_03", legacy_plain},
    {0x04, "WIC64_CMD_DEPRECATED_UPDATE_FIRMWARE_04", legacy_ok},
    {0x05, "WIC64_CMD_DEPRECATED_UPDATE_FIRMWARE_05", legacy_plain},
    {0x06, "WIC64_CMD_GET_IP", get_ip},
    {0x07, "WIC64_CMD_DEPRECATED_GET_STATS_07", get_stats},
    {0x08, "WIC64_CMD_SET_SERVER", wic64_cmd_set_server},
    {0x09, "WIC64_CMD_DEPRECATED_LOG_TO_SERIAL_CONSOLE_09", log_to_console},
    {0x0a, "WIC64_CMD_DEPRECATED_GET_UPD_0A", get_udp},
    {0x0b, "WIC64_CMD_DEPRECATED_SEND_UPD_0B", send_udp},
    {0x0c, "WIC64_CMD_SCAN_WIFI_NETWORKS", scan_wifi},
    {0x0d, "WIC64_CMD_CONNECT_WITH_SSID_INDEX", wifi_changed},
    {0x0e, "WIC64_CMD_DEPRECATED_SET_UPD_PORT_0E", set_udp_port},
    {0x0f, "WIC64_CMD_HTTP_GET_ENCODED", wic64_cmd_http_get_encoded},
    {0x10, "WIC64_CMD_GET_SSID", get_ssid},
    {0x11, "WIC64_CMD_GET_RSSI", get_rssi},
    {0x12, "WIC64_CMD_GET_SERVER", wic64_cmd_get_server},
    {0x13, "WIC64_CMD_DEPRECATED_GET_EXTERNAL_IP_13", get_external_ip},
    {0x14, "WIC64_CMD_GET_MAC", get_mac},
    {0x15, "WIC64_CMD_GET_LOCAL_TIME", wic64_cmd_get_local_time},
    {0x16, "WIC64_CMD_SET_TIMEZONE", wic64_cmd_set_timezone},
    {0x17, "WIC64_CMD_GET_TIMEZONE", wic64_cmd_get_timezone},
    {0x18, "WIC64_CMD_DEPRECATED_FIRMWARE_UPDATE_REQUIRED_18", legacy_zero},
    {0x19, "WIC64_CMD_DEPRECATED_GET_PREFERENCES_19", get_prefs},
    {0x1a, "WIC64_CMD_DEPRECATED_SET_PREFERENCES_1A", set_prefs},
    {0x1e, "WIC64_CMD_DEPRECATED_GET_UPD_DUPLICATE_1E", get_udp},
    {0x1f, "WIC64_CMD_DEPRECATED_SEND_UPD_DUPLICATE_1F", send_udp},
    {0x20, "WIC64_CMD_DEPRECATED_SET_TCP_PORT_20", set_tcp_port},
    {0x21, "WIC64_CMD_TCP_OPEN", wic64_cmd_tcp_open},
    {0x22, "WIC64_CMD_TCP_READ", wic64_cmd_tcp_read},
    {0x23, "WIC64_CMD_TCP_WRITE", wic64_cmd_tcp_write},
    {0x24, "WIC64_CMD_DEPRECATED_LEGACY_HTTP_POST_24", legacy_post},
    {0x25, "WIC64_CMD_DEPRECATED_BIG_LOADER_25", big_loader},
    {0x26, "WIC64_CMD_GET_VERSION_NUMBERS", get_version_numbers},
    {0x27, "WIC64_CMD_UPDATE_FIRMWARE", update_firmware},
    {0x28, "WIC64_CMD_HTTP_POST_URL", wic64_cmd_http_post_url},
    {0x29, "WIC64_CMD_REBOOT", reboot},
    {0x2a, "WIC64_CMD_GET_STATUS_MESSAGE", get_status_message},
    {0x2b, "WIC64_CMD_HTTP_POST_DATA", wic64_cmd_http_post_data},
    {0x2c, "WIC64_CMD_IS_CONNECTED", wifi_changed},
    {0x2d, "WIC64_CMD_SET_TIMEOUT", set_timeout},
    {0x2e, "WIC64_CMD_TCP_CLOSE", wic64_cmd_tcp_close},
    {0x2f, "WIC64_CMD_IS_CONFIGURED", is_configured},
    {0x30, "WIC64_CMD_TCP_AVAILABLE", wic64_cmd_tcp_available},
    {0x31, "WIC64_CMD_IS_HARDWARE", is_hardware},
    {0x32, "WIC64_CMD_SET_REMOTE_TIMEOUT", set_remote_timeout},
    {0x63, "WIC64_CMD_DEPRECATED_FACTORY_RESET_63", factory_reset},
    {0xfc, "WIC64_CMD_FORCE_TIMEOUT", force_timeout},
    {0xfd, "WIC64_CMD_FORCE_ERROR", force_error},
    {0xfe, "WIC64_CMD_ECHO", echo},
};

const command_row_t *find(uint8_t opcode)
{
    for (const command_row_t &c : commands) {
        if (c.opcode == opcode) {
            return &c;
        }
    }
    return nullptr;
}

void unsupported(void)
{
    wic64_trace(0, WIC64_ERROR, "WiC64: unsupported command 0x%02x (len: %d/0x%x)", wic64.command,
                (int)wic64.received, (unsigned)wic64.received);
    wic64.input_state = 0;
    // The text takes 25 characters, so it fits both this buffer and the 39 characters kept as
    // status. Legacy hosts get "!E" in its place.
    char message[40];
    snprintf(message, sizeof message, "Undefined command id 0x%02x", wic64.command);
    wic64_send_reply(WIC64_CLIENT_ERROR, message, nullptr, 0, "!E");
}

const char *protocol_name(void)
{
    switch (wic64.protocol) {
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

}  // namespace

void wic64_fill_command_names(void)
{
    for (const char *&n : names) {
        n = nullptr;
    }
    for (const command_row_t &c : commands) {
        names[c.opcode] = c.name;
    }
    // Set after the table has been copied, so that it wins over any row and marks the names as
    // ready.
    names[0xff] = "unknown";
}

const char *wic64_command_name(uint8_t cmd)
{
    // Fills the table on first use, so names can be asked for before the modem has ever been
    // enabled.
    if (names[0xff] == nullptr) {
        wic64_fill_command_names();
    }
    return names[cmd] != nullptr ? names[cmd] : "(none)";
}

void wic64_do_command(void)
{
    wic64_trace(1, WIC64_HOST, "command %s (len=%d/0x%x, using %s protocol)",
                wic64_command_name(wic64.command), (int)wic64.received, (unsigned)wic64.received,
                protocol_name());
    const command_row_t *c = find(wic64.command);
    if (c != nullptr) {
        c->run();
    } else {
        unsupported();
    }
    // Stops the time-out armed with the last received byte, and also the one a reply armed if the
    // handler has already sent it.
    if (wic64.protocol != 'W') {
        wic64_cancel_cmd_timeout();
    }
    if (!wic64.cmd.empty()) {
        // The extra byte covers the terminator that store_payload writes behind the payload; the
        // minimum keeps the wipe inside the buffer. Leftovers of a long command can thus not show
        // up behind a shorter one.
        memset(wic64.cmd.data(), 0, std::min<size_t>(wic64.received + 1, wic64.cmd.size()));
    }
    // The receiver goes idle only after the handler has run, since handlers read the length and
    // the opcode from here. The next byte is then taken as a protocol letter.
    wic64.expected = 0;
    wic64.input_state = 0;
    wic64.received = 0;
    wic64.command = 0xff;
}
