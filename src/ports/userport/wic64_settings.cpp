// The WiC64's settings and options, its identity (MAC and internal IP), the
// timezone table with the clock commands and the factory reset.
#include <cctype>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <ctime>
#include <string>

#include "chips/rtc/rtc.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ports/userport/wic64.h"
#include "ports/userport/wic64_internal.h"

// Keeps the modem's configuration and answers the commands that read or change it. Resource
// setters check or clamp each value and store it in wic64_set; wic64_take_identity copies
// timezone, DHCP flag, MAC and address into wic64_id, inventing or probing what is not configured.
// The clock commands compute from wic64_id, not from the settings, so a timezone changed through
// its resource shows up only once the identity is taken again. Command handlers and the factory
// reset write through the resource calls, so their values pass the same setters.
wic64_settings_t wic64_set;
wic64_identity_t wic64_id;

namespace {

// These are the defaults of the settings table and the values a factory reset restores. The MAC
// and IP texts also mean "not chosen yet" in wic64_take_identity, which replaces them.
const char *const FACTORY_SERVER = "http://x.wic64.net/";
const char *const FACTORY_MAC = "FF:FF:FF:FF:FF:FF";
const char *const FACTORY_IP = "255.255.255.255";
const char *const FACTORY_TOKEN = "f3a7c1e90d2b";

// Rows 20, 21, 24 and 28 keep the offsets the modem's firmware has, though
// their names say otherwise.
const tzones_t timezones[] = {
    {0, "Greenwich Mean Time", 0, 0, 1},
    {1, "Greenwich Mean Time", 0, 0, 1},
    {2, "European Central Time", 1, 0, 1},
    {3, "Eastern European Time", 2, 0, 1},
    {4, "Arabic Egypt Time", 2, 0, 1},
    {5, "Arabic Egypt Time", 2, 0, 1},
    {6, "Arabic Egypt Time", 2, 0, 1},
    {7, "Near East Time", 4, 0, 1},
    {8, "India Standard Time", 5, 30, 0},
    {9, "Dont Know Time", 6, 0, 0},
    {10, "Dont Know Time", 7, 0, 0},
    {11, "China Standard Time", 8, 0, 0},
    {12, "Korean Standard Time", 9, 0, 0},
    {13, "Japan Standard Time", 9, 0, 0},
    {14, "Australia Central Time", 9, 30, 0},
    {15, "Australia Eastern Time", 10, 0, 0},
    {16, "Dont Know Time", 11, 0, 0},
    {17, "New Zealand Standart Time", 12, 0, 0},
    {18, "Midway Islands Time", -11, 0, 0},
    {19, "Hawaii Standard Time", -10, 0, 0},
    {20, "Alaska Standard Time", -8, 0, 0},
    {21, "Pacific Standard Time", -7, 0, 0},
    {22, "Phoenix Standard Time", -7, 0, 0},
    {23, "Mountain Standard Time", -6, 0, 0},
    {24, "Central Standard Time", -5, 0, 0},
    {25, "Eastern Standard Time", -4, 0, 0},
    {26, "Indiana Eastern Standard Time", -5, 0, 0},
    {27, "Puerto Rico Virg. Island Time", -4, 0, 0},
    {28, "Canada Newfoundland Time", -2, -30, 0},
    {29, "Dont Know Time", -2, 0, 0},
    {30, "Dont Know Time", -1, 0, 0},
    {31, "Dont Know Time", 0, 0, 0},
};
// The size 32 is written out in set_timezone, current_zone, wic64_cmd_set_timezone and
// userport_wic64_get_timezones; a longer or shorter table needs all of them changed.
static_assert(std::size(timezones) == 32);

// LOG_ERR means that the channel is not open yet; factory_reset_option opens it on first use.
log_t option_log = LOG_ERR;

bool parse_mac(const char *text)
{
    unsigned v[6];
    char end = 0;
    // The extra %c catches trailing text: a seventh conversion succeeds for "1:2:3:4:5:6:" and the
    // count is no longer 6.
    if (text == nullptr
        || sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &end)
               != 6) {
        return false;
    }
    // Each field is one or two hexadecimal digits.
    int digits = 0;
    // sscanf alone is too lenient, since %x also skips blanks and takes a sign. This second pass
    // allows only digits and colons, so " 8:d1:f9:1:2:3" fails while the same text without the
    // blank passes.
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == ':') {
            if (digits == 0) {
                return false;
            }
            digits = 0;
        } else if (!isxdigit((unsigned char)*p) || ++digits > 2) {
            return false;
        }
    }
    return digits > 0;
}

// Accepts exactly four decimal fields from 0 to 255 with nothing around them. Leading zeros are
// fine: "010" counts as 10.
bool parse_ip(const char *text)
{
    if (text == nullptr) {
        return false;
    }
    int fields = 0;
    const char *p = text;
    while (true) {
        int digits = 0, value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            // The digit limit also keeps `value` from overflowing on a long run of digits.
            if (++digits > 3) {
                return false;
            }
            p++;
        }
        // An empty field, as in "1..2.3", has no digits and fails here, as does 256.
        if (digits == 0 || value > 255) {
            return false;
        }
        fields++;
        if (*p == '\0') {
            return fields == 4;
        }
        // A dot after the fourth field is refused, so "1.2.3.4." is not an address.
        if (*p != '.' || fields == 4) {
            return false;
        }
        p++;
    }
}

int set_server(const char *v, void *)
{
    // A null value is stored as an empty text.
    util_string_set(&wic64_set.server, v != nullptr ? v : "");
    return 0;
}

int set_mac(const char *v, void *)
{
    // A refused text leaves the former MAC in place, and the caller sees -1. An accepted one is
    // stored as typed, not normalised.
    if (!parse_mac(v)) {
        return -1;
    }
    util_string_set(&wic64_set.mac, v);
    return 0;
}

int set_ip(const char *v, void *)
{
    if (!parse_ip(v)) {
        return -1;
    }
    util_string_set(&wic64_set.ip, v);
    return 0;
}

// The token goes into URLs, never into the log.
int set_token(const char *v, void *)
{
    util_string_set(&wic64_set.token, v != nullptr ? v : "");
    log_set_secret("WIC64SecToken", wic64_set.token);
    return 0;
}

// Refuses an index outside the table, unlike the log level, reset and time-out setters, which pull
// a value into range.
int set_timezone(int v, void *)
{
    if (v < 0 || v > 31) {
        return -1;
    }
    wic64_set.timezone = v;
    return 0;
}

// Stores without a range check at the address that the setting's table row passes as `param`.
int set_int(int v, void *param)
{
    *static_cast<int *>(param) = v;
    return 0;
}

// Also switches tracing on or off: 7 is stored as 4 with tracing on, and 0 or less turns it off.
int set_log_level(int v, void *)
{
    v = v < 0 ? 0 : (v > 4 ? 4 : v);
    wic64_set.log_level = v;
    wic64_set.log_enabled = v > 0;
    wic64_trace(0, WIC64_NONE, "setting log level to %d", v);
    return 0;
}

int set_reset_user(int v, void *)
{
    wic64_set.reset_user = v < 0 ? 0 : (v > 32767 ? 32767 : v);
    return 0;
}

int set_remote_timeout(int v, void *)
{
    // At least one second, so 0 becomes 1 and 300 becomes 255.
    wic64_set.remote_timeout = v < 1 ? 1 : (v > 255 ? 255 : v);
    return 0;
}

// Each row ties a name and default to the field in wic64_set and to its setter; other code reads
// the fields directly.
const resource_string_t string_settings[] = {
    {"WIC64DefaultServer", FACTORY_SERVER, RES_SHARING_LOCAL, nullptr, &wic64_set.server, set_server,
     nullptr},
    {"WIC64MACAddress", FACTORY_MAC, RES_SHARING_LOCAL, nullptr, &wic64_set.mac, set_mac, nullptr},
    {"WIC64IPAddress", FACTORY_IP, RES_SHARING_LOCAL, nullptr, &wic64_set.ip, set_ip, nullptr},
    {"WIC64SecToken", FACTORY_TOKEN, RES_SHARING_LOCAL, nullptr, &wic64_set.token, set_token,
     nullptr},
    RESOURCE_STRING_LIST_END,
};

const resource_int_t int_settings[] = {
    {"WIC64Timezone", 2, RES_SHARING_LOCAL, 0, &wic64_set.timezone, set_timezone, nullptr},
    {"WIC64DHCP", 1, RES_SHARING_LOCAL, 0, &wic64_set.dhcp, set_int, &wic64_set.dhcp},
    {"WIC64Logenabled", 0, RES_SHARING_LOCAL, 0, &wic64_set.log_enabled, set_int,
     &wic64_set.log_enabled},
    {"WIC64LogLevel", 0, RES_SHARING_LOCAL, 0, &wic64_set.log_level, set_log_level, nullptr},
    {"WIC64Resetuser", 0, RES_SHARING_LOCAL, 0, &wic64_set.reset_user, set_reset_user, nullptr},
    {"WIC64HexdumpLines", 8, RES_SHARING_LOCAL, 0, &wic64_set.hexdump_lines, set_int,
     &wic64_set.hexdump_lines},
    {"WIC64RemoteTimeout", 5, RES_SHARING_LOCAL, 0, &wic64_set.remote_timeout, set_remote_timeout,
     nullptr},
    RESOURCE_INT_LIST_END,
};

// The result has six two-digit fields, the form that set_mac accepts.
std::string generated_mac(void)
{
    char text[32];
    snprintf(text, sizeof text, "08:d1:f9:%02x:%02x:%02x", lib_unsigned_rand(0, 15),
             lib_unsigned_rand(0, 15), lib_unsigned_rand(0, 15));
    return text;
}

// When the probe is not allowed or finds nothing, makes up an address in 192.168.x.y with x and y
// from 1 to 254. A probe can block for the remote time-out.
std::string internal_ip(bool probe)
{
    std::string ip = probe ? wic64_probe_local_ip(wic64.remote_timeout) : "";
    if (ip.empty()) {
        char text[32];
        snprintf(text, sizeof text, "192.168.%u.%u", lib_unsigned_rand(1, 254),
                 lib_unsigned_rand(1, 254));
        ip = text;
    }
    wic64_trace(0, WIC64_NONE, "WIC64: generated internal IP: %s", ip.c_str());
    return ip;
}

int factory_reset_option(const char *, void *)
{
    if (option_log == LOG_ERR) {
        option_log = log_open("WiC64");
    }
    log_message(option_log, "cmdline option: factory reset");
    // The reset touches MAC and token only while WIC64Resetuser is set, so it is forced to 1 for
    // the call and then put back.
    int previous = wic64_set.reset_user;
    resources_set_int("WIC64Resetuser", 1);
    userport_wic64_factory_reset();
    resources_set_int("WIC64Resetuser", previous);
    return 0;
}

const tzones_t &current_zone(void)
{
    int i = wic64_id.timezone;
    // An index outside the table falls back to row 2, which is also the default setting.
    return timezones[i >= 0 && i < 32 ? i : 2];
}

}  // namespace

int wic64_settings_register(void)
{
    if (resources_register_string(string_settings) < 0 || resources_register_int(int_settings) < 0) {
        return -1;
    }
    return 0;
}

void wic64_settings_shutdown(void)
{
    // The pointers become null here, which is why readers of these settings test for null.
    for (char **s : {&wic64_set.server, &wic64_set.mac, &wic64_set.ip, &wic64_set.token}) {
        lib_free(*s);
        *s = nullptr;
    }
}

// Takes a snapshot of the settings for the running modem. `probe` decides whether the address may
// be worked out, which can mean a blocking network request.
void wic64_take_identity(bool probe)
{
    wic64_id.timezone = wic64_set.timezone;
    wic64_id.dhcp = wic64_set.dhcp;
    const char *mac = wic64_set.mac;
    // An unset or factory MAC is replaced by a generated one. It goes into the settings, so later
    // calls find it there and keep it.
    if (mac != nullptr && mac[0] != '\0' && strcmp(mac, FACTORY_MAC) != 0) {
        wic64_id.mac = mac;
        wic64_trace(2, WIC64_NONE, "WIC64: using saved MAC: %s", mac);
    } else {
        wic64_id.mac = generated_mac();
        resources_set_string("WIC64MACAddress", wic64_id.mac.c_str());
        wic64_trace(0, WIC64_NONE, "WIC64: generated MAC: %s", wic64_id.mac.c_str());
    }
    // The address is only worked out for a modem in use: the probe reaches
    // the default server, and nothing else needs the address.
    if (!probe) {
        wic64_id.ip = wic64_set.ip != nullptr ? wic64_set.ip : FACTORY_IP;
        return;
    }
    // With DHCP on, the stored address is renewed at each call that may probe; without it, a
    // configured address stays.
    if (wic64_id.dhcp) {
        resources_set_string("WIC64IPAddress", internal_ip(true).c_str());
    }
    // Read only now, because the call above may have replaced the string behind the pointer; the
    // branch below reads it again for the same reason.
    const char *ip = wic64_set.ip;
    if (ip == nullptr || ip[0] == '\0' || strcmp(ip, FACTORY_IP) == 0) {
        resources_set_string("WIC64IPAddress", internal_ip(true).c_str());
        ip = wic64_set.ip;
    }
    wic64_id.ip = ip != nullptr ? ip : FACTORY_IP;
}

int userport_wic64_cmdline_options_init(void)
{
    // Builds an option that takes one argument and hands it to the named setting.
    auto param = [](const char *name, const char *setting, const char *label, const char *help) {
        return cmdline_option_t{name, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
                                setting, nullptr, label, help, nullptr};
    };
    // Builds an option without an argument that stores the fixed value `v`: 1 for the enabling
    // form and 0 for the disabling one. The value travels in a pointer-sized field, hence the
    // double cast.
    auto flag = [](const char *name, const char *setting, int v, const char *help) {
        return cmdline_option_t{name, CMDLINE_SET_SETTING, 0, nullptr, nullptr, setting,
                                (resource_value_t)(intptr_t)v, nullptr, help, nullptr};
    };
    const cmdline_option_t rows[] = {
        param("-wic64server", "WIC64DefaultServer", "<URL>", "Specify default server URL"),
        param("-wic64timezone", "WIC64Timezone", "<0..31>",
              "Specify default timezone index, e.g. 2: European Central Time"),
        param("-wic64ipaddress", "WIC64IPAddress", "<IP>", "Specify WiC64 IP"),
        param("-wic64macaddress", "WIC64MACAddress", "<MAC>", "Specify WiC64 MAC"),
        param("-wic64token", "WIC64SecToken", "<token>", "Specify WiC64 security token"),
        flag("-wic64dhcp", "WIC64DHCP", 1, "Enable WiC64 DHCP"),
        flag("+wic64DHCP", "WIC64DHCP", 0, "Disable WiC64 DHCP"),
        flag("-wic64trace", "WIC64Logenabled", 1, "Enable WiC64 tracing"),
        flag("+wic64trace", "WIC64Logenabled", 0, "Disable WiC64 tracing"),
        param("-wic64tracelevel", "WIC64LogLevel", "<0..4>",
              "Set WiC64 tracing level (0: off, 1: cmd-level, >2: debug-level), implicitly "
              "turns on/off WiC64 tracing"),
        {"-wic64reset", CMDLINE_CALL_HANDLER, 0, factory_reset_option, nullptr, nullptr, nullptr,
         nullptr, "Reset WiC64 to factory defaults", nullptr},
        param("-wic64hexdumplines", "WIC64HexdumpLines", "<value>",
              "Limit WiC64 hexdump lines (0: unlimited)"),
        param("-wic64remotetimeout", "WIC64RemoteTimeout", "<value>",
              "Set WIC64 remote timeout (1 - 255)"),
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(rows);
}

// The table is static and stays owned by this module. `count` may be null if the caller does not
// need the size.
const tzones_t *userport_wic64_get_timezones(int *count)
{
    if (count != nullptr) {
        *count = 32;
    }
    return timezones;
}

// Timezone, server and time-out are always restored, MAC and token only with WIC64Resetuser set.
// IP address, DHCP and trace settings stay, and so does the identity in use.
void userport_wic64_factory_reset(void)
{
    resources_set_int("WIC64Timezone", 2);
    resources_set_string("WIC64DefaultServer", FACTORY_SERVER);
    resources_set_int("WIC64RemoteTimeout", 5);
    if (wic64_set.reset_user) {
        std::string mac = generated_mac();
        resources_set_string("WIC64MACAddress", mac.c_str());
        wic64_trace(0, WIC64_NONE, "WIC64: generated MAC: %s", mac.c_str());
        resources_set_string("WIC64SecToken", FACTORY_TOKEN);
    }
}

void wic64_cmd_factory_reset(void)
{
    userport_wic64_factory_reset();
}

void wic64_cmd_set_server(void)
{
    // The text ends at the first NUL or at the received length, whichever comes first, so a
    // payload without a NUL is read correctly.
    std::string text(reinterpret_cast<const char *>(wic64.cmd.data()),
                     strnlen(reinterpret_cast<const char *>(wic64.cmd.data()), wic64.received));
    wic64_trace(1, WIC64_NONE, "set default server '%s'", text.c_str());
    resources_set_string("WIC64DefaultServer", text.c_str());
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, "0");
}

void wic64_cmd_get_server(void)
{
    const char *server = wic64_set.server != nullptr ? wic64_set.server : "";
    wic64_trace(1, WIC64_NONE, "get default server '%s'", server);
    // The terminating NUL is sent too, so a server text of 9 characters gives a payload of 10
    // bytes.
    wic64_reply_text(WIC64_SUCCESS, "Success", server, true);
}

void wic64_cmd_get_local_time(void)
{
    time_t t = rtc_get_time(0);
    struct tm local {};
    // The host's local time is needed only for its daylight-saving flag; the clock itself is
    // computed from `t` below.
    if (t < 0 || localtime_r(&t, &local) == nullptr) {
        wic64_send_reply(WIC64_INTERNAL_ERROR, "Could not get local time", nullptr, 0, nullptr);
        return;
    }
    const tzones_t &z = current_zone();
    // The minutes carry their own sign: row 8 gives 5 * 3600 + 30 * 60 = 19800 seconds, and row 28
    // gives -7200 - 1800 = -9000.
    t += z.hour_offs * 3600 + z.min_offs * 60;
    // The extra hour needs both a zone marked for it and daylight saving in force on the host. In
    // row 2, 12:00 UTC then becomes 14:00 instead of 13:00.
    if (z.dst && local.tm_isdst > 0) {
        t += 3600;
    }
    struct tm u {};
    // `t` already includes the zone offset, so it is split as UTC; localtime_r would add the
    // host's zone on top.
    gmtime_r(&t, &u);
    char text[64];
    snprintf(text, sizeof text, "%02d:%02d:%02d %02d-%02d-%04d", u.tm_hour, u.tm_min, u.tm_sec,
             u.tm_mday, u.tm_mon + 1, u.tm_year + 1900);
    wic64_trace(1, WIC64_NONE, "get timezone + time, returning '%s'", text);
    wic64_reply_text(WIC64_SUCCESS, "Success", text, true);
}

void wic64_cmd_set_timezone(void)
{
    wic64_hexdump(1, wic64.cmd.data(), wic64.received);
    // The payload holds two decimal digits as byte values, units first: 8 followed by 2 selects
    // row 28. The bytes are unsigned, so the index cannot be negative.
    int index = wic64.cmd[0] + 10 * wic64.cmd[1];
    if (index >= 32) {
        wic64_trace(0, WIC64_ERROR, "timezone index = %d - out of range", index);
    } else {
        wic64_trace(1, WIC64_NONE, "setting time to %s: %dh:%dm", timezones[index].tz_name,
                    timezones[index].hour_offs, timezones[index].min_offs);
        resources_set_int("WIC64Timezone", index);
        // The identity is updated along with the setting, so the clock commands use the new zone
        // at once and not only after a reset.
        wic64_id.timezone = index;
    }
    // Sent for an index out of range as well, in which case the zone is unchanged.
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, nullptr);
}

void wic64_cmd_get_timezone(void)
{
    wic64_hexdump(1, wic64.cmd.data(), wic64.received);
    const tzones_t &z = current_zone();
    // The offset is in seconds and leaves daylight saving out: row 2 gives "3600" and row 28 gives
    // "-9000".
    std::string text = std::to_string(z.hour_offs * 3600 + z.min_offs * 60);
    wic64_trace(1, WIC64_NONE, "%s: get timezone, returning '%s'", __func__, text.c_str());
    wic64_reply_text(WIC64_SUCCESS, "Success", text, true);
}
