// The WiC64's modules share this: the protocol engine (wic64.cpp), the
// command table (wic64_commands.cpp), the trace output (wic64_trace.cpp), the
// URL and body helpers (wic64_url.cpp), HTTP and TCP (wic64_http.cpp,
// wic64_tcp.cpp) and the settings with the clock commands (wic64_settings.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define WIC64_VERSION_TEXT "2.1.0 (okra; 3.10)"
#define WIC64_USER_AGENT "WiC64/" WIC64_VERSION_TEXT
#define WIC64_LEGACY_USER_AGENT "ESP32HTTPClient"

enum {
    WIC64_SUCCESS = 0,
    WIC64_INTERNAL_ERROR = 1,
    WIC64_CLIENT_ERROR = 2,
    WIC64_CONNECTION_ERROR = 3,
    WIC64_NETWORK_ERROR = 4,
    WIC64_SERVER_ERROR = 5,
};

// 16 MiB: the largest HTTP body; 1 MiB + 16: the command buffer.
#define WIC64_HTTP_MAX 0x1000000u
#define WIC64_CMD_MAX 0x100010u
#define WIC64_URL_MAX 8192u
#define WIC64_TCP_READ_MAX 240u

// The receiver and the reply being sent. The command payload is followed by a
// NUL; `reply` holds the framed reply, its size is the reply length.
struct wic64_state_t {
    char protocol = 'U';
    uint8_t input_state = 0;
    uint32_t expected = 0;
    uint32_t received = 0;
    uint8_t command = 0xff;
    uint8_t direction = 1;
    uint8_t output = 0;
    std::vector<uint8_t> reply;
    uint32_t reply_pos = 0;
    int big_loader = 0;
    int prg = 0;
    uint8_t transfer_timeout = 1;
    int remote_timeout = 5;
    std::string status;
    std::vector<uint8_t> cmd;  // WIC64_CMD_MAX bytes while enabled
    bool overflow = false;
    bool enabled = false;
};
extern wic64_state_t wic64;

// The settings (wic64_settings.cpp).
struct wic64_settings_t {
    char *server = nullptr;
    char *mac = nullptr;
    char *ip = nullptr;
    char *token = nullptr;
    int timezone = 2;
    int dhcp = 1;
    int log_enabled = 0;
    int log_level = 0;
    int reset_user = 0;
    int hexdump_lines = 8;
    int remote_timeout = 5;
};
extern wic64_settings_t wic64_set;

// Identity taken at reset.
struct wic64_identity_t {
    int timezone = 2;
    int dhcp = 1;
    std::string mac;
    std::string ip;
};
extern wic64_identity_t wic64_id;

// --- trace output ---
enum { WIC64_NONE = 0, WIC64_HOST = 1, WIC64_DEVICE = 2, WIC64_ERROR = 3 };
// A line at `level` (0: always while tracing) in a colour; the security
// token never appears in clear.
void wic64_trace(int level, int colour, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void wic64_hexdump(int level, const uint8_t *data, size_t len);
// `text` with every occurrence of the security token masked.
std::string wic64_mask(const std::string &text);
bool wic64_tracing(int level);
// A line on the "WiC64" channel whether tracing is on or not.
void wic64_log_message(const char *text);

// --- protocol engine ---
// status, message (NULL: keep the status message), payload, legacy text
// (NULL: none).
void wic64_send_reply(int status, const char *message, const uint8_t *payload, size_t len,
                      const char *legacy);
inline void wic64_reply_text(int status, const char *message, const std::string &text,
                             bool with_nul)
{
    wic64_send_reply(status, message, reinterpret_cast<const uint8_t *>(text.c_str()),
                     text.size() + (with_nul ? 1 : 0), nullptr);
}
void wic64_handshake(void);
// Runs `f` `cycles` later, unless one is pending already.
void wic64_sleep_cycles(uint64_t cycles, void (*f)(void));
void wic64_arm_cmd_timeout(void);
void wic64_cancel_cmd_timeout(void);
void wic64_force_timeout(int seconds);
const char *wic64_command_name(uint8_t cmd);
void wic64_fill_command_names(void);
void wic64_do_command(void);
void userport_wic64_reset(void);
uint64_t wic64_cycles_per_second(void);
// A named alarm on the main CPU, made on first use.
struct alarm_s *wic64_alarm(struct alarm_s **slot, const char *name, void (*f)(void));
void wic64_alarm_in(struct alarm_s *a, uint64_t cycles);
void wic64_alarm_off(struct alarm_s *a);

// --- URL and body helpers (no network) ---
struct wic64_url_t {
    std::string url;
    std::string error;   // the reply message on failure
    std::string legacy;  // its legacy text
    std::vector<std::string> traces;
};
// Builds the URL from a command payload; false with error set on failure.
bool wic64_expand_url(const uint8_t *payload, size_t len, const std::string &server,
                      const std::string &mac, const std::string &token, wic64_url_t *out);
// The payload of an encoded GET: every "<$", length (2 bytes) and that many
// bytes become the bytes in lower-case hexadecimal.
std::vector<uint8_t> wic64_encode_escapes(const uint8_t *payload, size_t len);
struct wic64_prefs_t {
    std::string key, value, ret;
};
wic64_prefs_t wic64_parse_prefs(const uint8_t *body, size_t len);

// --- HTTP and TCP ---
// For the fuzz targets: no network; a GET answers with its URL as the body
// (status 201, 404 or 200 by the URL's end), POST with its payload, and a
// TCP open fails.
extern bool wic64_fake_network;
// The preferences answer of an HTTP 201 with this body.
void wic64_update_prefs(const uint8_t *data, size_t len);
void wic64_cmd_http_get(void);
void wic64_cmd_http_get_encoded(void);
void wic64_cmd_http_post_url(void);
void wic64_cmd_http_post_data(void);
void wic64_cmd_tcp_open(void);
void wic64_cmd_tcp_read(void);
void wic64_cmd_tcp_write(void);
void wic64_cmd_tcp_available(void);
void wic64_cmd_tcp_close(void);
// Reset and disable: transfers stopped, handles closed.
void wic64_net_reset(void);
void wic64_net_shutdown(void);
// Handles and buffers freed, alarms left as they are (program exit).
void wic64_net_close(void);
void wic64_net_unset_alarms(void);
void wic64_tcp_unset_alarms(void);
void wic64_tcp_destroy_alarms(void);
void wic64_tcp_close_handle(void);
// The local address of a connection to the default server, "" when none.
std::string wic64_probe_local_ip(int timeout_seconds);
// Session-token name known from a 201 reply.
void wic64_clear_session_token(void);

// --- settings and clock ---
int wic64_settings_register(void);
void wic64_settings_shutdown(void);
// MAC and internal IP from the settings; `probe` allows the request for the IP.
void wic64_take_identity(bool probe);
void wic64_cmd_get_local_time(void);
void wic64_cmd_set_timezone(void);
void wic64_cmd_get_timezone(void);
void wic64_cmd_set_server(void);
void wic64_cmd_get_server(void);
void wic64_cmd_factory_reset(void);
