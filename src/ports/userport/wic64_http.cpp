// The WiC64's HTTP commands through libcurl: GET (plain, encoded, big loader)
// on a multi handle polled from an alarm, so that the machine runs on while
// the server answers; POST in two steps, bounded by the remote time-out.
#include <curl/curl.h>

#include <cstring>
#include <optional>
#include <string>

#include "framework/core/alarm.h"
#include "framework/settings/resources.h"
#include "ports/userport/wic64_internal.h"

// Carries out web requests for the command engine and turns their outcome into replies through
// wic64_send_reply. A GET expands its URL, starts a transfer and arms two alarms: get_poll steps
// the transfer until nothing is running, while remote_timeout_fired raises a flag that get_poll
// acts on. get_finished then reads the response code and answer_response chooses the reply,
// treating a 201 body as a preference update. A POST needs its URL stored first; the data command
// blocks inside libcurl and an alarm hands over the collected answer. Handles and buffers are
// file-wide, so a new GET replaces the one before.
bool wic64_fake_network = false;

namespace {

// Machine cycles between two polls of a GET, and also the delay before a finished POST is
// answered.
constexpr uint64_t GET_POLL_CYCLES = 20280;
const char *const BUILTIN_TOKEN_NAME = "okra_session";

// The alarms stay null until wic64_alarm makes them on first use, and become null again in
// wic64_net_shutdown.
alarm_t *get_alarm = nullptr;
alarm_t *remote_timeout_alarm = nullptr;
alarm_t *post_alarm = nullptr;

// Both handles are set while a GET is under way and null otherwise; get_poll takes a null multi as
// a sign that the transfer was dropped.
CURLM *multi = nullptr;
CURL *get_easy = nullptr;
// Holds the GET answer and is also the input of update_prefs, so wic64_update_prefs overwrites
// whatever a GET left here.
std::vector<uint8_t> body;
bool remote_expired = false;
// Chosen by each networked GET and reused by the POST data step, so it has to outlive the command
// that set it.
const char *user_agent = WIC64_USER_AGENT;
// Empty until a POST URL was accepted. It survives a finished POST, so several data commands can
// follow one URL command.
std::optional<std::string> post_url;
std::vector<uint8_t> post_body;
bool post_error = false;
std::string token_name;
bool token_known = false;

// libcurl's own verbose lines go to the trace, masked like every other line.
int debug_cb(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_OUT || type == CURLINFO_HEADER_IN) {
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        wic64_trace(2, WIC64_NONE, "curl: %s", line.c_str());
    }
    return 0;
}

size_t write_cb(char *data, size_t size, size_t n, void *)
{
    size_t bytes = size * n;
    wic64_trace(3, WIC64_NONE, "%s, %dx%d bytes/size", __func__, (int)n, (int)size);
    // The body stays below 16 MiB. Returning a count other than the one received makes libcurl end
    // the transfer with a write error.
    if (body.size() + bytes >= WIC64_HTTP_MAX) {
        wic64_trace(0, WIC64_ERROR, "libcurl reply too long, dropping %zu bytes.\n", bytes);
        return 0;
    }
    body.insert(body.end(), data, data + bytes);
    return bytes;
}

// Without a write callback libcurl would print the body to standard output. Reporting all bytes as
// taken keeps the transfer going.
size_t discard_cb(char *, size_t size, size_t n, void *)
{
    return size * n;
}

size_t post_write_cb(char *data, size_t size, size_t n, void *)
{
    size_t bytes = size * n;
    wic64_trace(1, WIC64_NONE, "http_post returned %d/0x%x bytes, expected len = %d...", (int)bytes,
                (unsigned)bytes, (int)post_body.size());
    // Cannot wrap below zero, because the buffer never grows past WIC64_HTTP_MAX. With 10 bytes of
    // room and 25 arriving, 10 are kept and the error flag is set.
    size_t room = WIC64_HTTP_MAX - post_body.size();
    if (bytes > room) {
        post_error = true;
    }
    size_t keep = std::min(bytes, room);
    wic64_hexdump(2, reinterpret_cast<const uint8_t *>(data), keep);
    post_body.insert(post_body.end(), data, data + keep);
    // All bytes count as taken even when some were dropped, so libcurl finishes the transfer and
    // post_answer can still send the kept part with an error status.
    return bytes;
}

void unset(alarm_t *a)
{
    wic64_alarm_off(a);
}

// The order matters: the easy handle leaves the multi handle before it is freed, and the multi
// handle goes last. Each step tests for null, so this also works on a half-built pair or when
// nothing is open.
void get_cleanup(void)
{
    if (multi != nullptr && get_easy != nullptr) {
        curl_multi_remove_handle(multi, get_easy);
    }
    if (get_easy != nullptr) {
        curl_easy_cleanup(get_easy);
        get_easy = nullptr;
    }
    if (multi != nullptr) {
        curl_multi_cleanup(multi);
        multi = nullptr;
    }
}

// Gives back the buffer, which may have grown to 16 MiB, and leaves post_url in place for the next
// data command.
void post_done(void)
{
    unset(post_alarm);
    post_body.clear();
    post_body.shrink_to_fit();
    post_error = false;
    wic64_trace(1, WIC64_NONE, "http post done");
}

bool build_url(std::string *url)
{
    wic64_hexdump(2, wic64.cmd.data(), wic64.received);
    const uint8_t *p = wic64.cmd.data();
    size_t len = strnlen(reinterpret_cast<const char *>(p), wic64.received);
    if (len == 0) {
        wic64_send_reply(WIC64_CLIENT_ERROR, "URL not specified", nullptr, 0, "!E");
    }
    wic64_url_t u;
    // Settings may be null, and a std::string must not be built from a null pointer, so an empty
    // text stands in.
    bool ok = wic64_expand_url(p, wic64.received, wic64_set.server ? wic64_set.server : "",
                               wic64_id.mac, wic64_set.token ? wic64_set.token : "", &u);
    // Written before the result is tested, so that a rejected URL also shows how far its expansion
    // came.
    for (const std::string &t : u.traces) {
        wic64_trace(2, WIC64_NONE, "%s", t.c_str());
    }
    if (!ok) {
        wic64_send_reply(WIC64_CLIENT_ERROR, u.error.c_str(), nullptr, 0, u.legacy.c_str());
        return false;
    }
    wic64_trace(1, WIC64_NONE, "%s: URL = '%s'", __func__, u.url.c_str());
    *url = u.url;
    return true;
}

// Shared by GET, POST and the address probe, so a change here affects all three.
void common_options(CURL *e)
{
    // Verbose output is requested only from level 2 on, the level at which debug_cb traces.
    curl_easy_setopt(e, CURLOPT_VERBOSE, wic64_set.log_level > 1 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, debug_cb);
    // Since redirects are followed, the effective URL read in get_finished can differ from the one
    // the program sent.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // The limit to web protocols is repeated for redirects, so a server cannot send the transfer
    // on to something like a file URL.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl require that the certificate names the host being contacted.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
}

void reply_body(const uint8_t *data, size_t len)
{
    wic64_send_reply(WIC64_SUCCESS, "Success", data, len, nullptr);
}

void update_prefs(void)
{
    wic64_trace(1, WIC64_NONE, "%s: requested", "update_prefs");
    wic64_hexdump(1, body.data(), body.size());
    if (body.empty()) {
        return;
    }
    wic64_prefs_t p = wic64_parse_prefs(body.data(), body.size());
    // Decided before a new token name is taken in below, so a body that announces the name is
    // judged by the name known until then.
    bool is_token = token_known && p.key == token_name;
    wic64_trace(1, WIC64_NONE, "WiC64: user-pref '%s' = '%s', ret = '%s'", p.key.c_str(),
                is_token ? "****" : p.value.c_str(), p.ret.c_str());
    // The announced name may be empty and would then match an empty key; the second test keeps
    // such a body from overwriting the stored token.
    if (is_token && !p.key.empty()) {
        resources_set_string("WIC64SecToken", p.value.c_str());
        wic64_trace(1, WIC64_NONE, "%s: session id = %s", __func__, "****");
    }
    if (p.key == "sectokenname") {
        token_name = p.value;
        wic64_trace(1, WIC64_NONE, "%s: token = %s", __func__, token_name.c_str());
        // A differing name is only noted in the trace; it is still adopted and later keys are
        // compared with it.
        if (token_name != BUILTIN_TOKEN_NAME) {
            wic64_trace(1, WIC64_NONE, "WiC64: sectoken changed: '%s' - resource won't match",
                        token_name.c_str());
        }
        token_known = true;
    }
    wic64_reply_text(WIC64_SUCCESS, "Success", p.ret, false);
}

// Expects the answer in `body`. Code 200 returns the body, 201 goes to update_prefs, other codes
// up to 300 return a body if there is one, and higher codes give a server error.
void answer_response(long code, const char *effective)
{
    if (code == 200) {
        wic64_trace(1, WIC64_NONE, "%s: got %lu bytes, URL: '%s', http code = %ld", __func__,
                    (unsigned long)body.size(), effective, code);
        // Looks at the text after the last dot, with case: a URL ending in "game.prg" matches,
        // while "game.prg?x=1" or "GAME.PRG" does not.
        const char *dot = strrchr(effective, '.');
        if (wic64.protocol == 'W' && dot != nullptr && strcmp(dot, ".prg") == 0) {
            wic64_trace(1, WIC64_NONE, "prg URL -> reducing reported len by 2");
            wic64.prg = 1;
        }
        reply_body(body.data(), body.size());
        // The mark applies to this one reply and would otherwise carry over to the next command's.
        wic64.prg = 0;
    } else if (code == 201) {
        update_prefs();
    } else if (code <= 300) {
        char text[64];
        std::string full = "Unhandled http response " + std::to_string(code) + ", received "
                           + std::to_string(body.size()) + " bytes";
        snprintf(text, sizeof text, "%s", full.c_str());
        wic64_trace(0, WIC64_ERROR, "%s", text);
        if (!body.empty()) {
            // Such a body is cut to 65535 bytes, so one of 70000 loses its last 4465.
            reply_body(body.data(), std::min<size_t>(body.size(), 0xffff));
        } else {
            wic64_send_reply(WIC64_INTERNAL_ERROR, text, nullptr, 0, "!0");
        }
    } else {
        wic64_trace(0, WIC64_ERROR, "URL '%s' returned %lu bytes (http code: %ld)", effective,
                    (unsigned long)body.size(), code);
        std::string text = "http response: " + std::to_string(code);
        text.resize(std::min<size_t>(text.size(), 30));
        wic64_send_reply(WIC64_SERVER_ERROR, text.c_str(), nullptr, 0, "!0");
    }
}

void get_finished(void)
{
    // The transfer is over, so the time-out must not fire later and raise remote_expired for
    // nothing.
    unset(remote_timeout_alarm);
    // A value that differed from the setting thus ends with this transfer.
    wic64.remote_timeout = wic64_set.remote_timeout;
    int left = 0;
    // The multi handle holds a single transfer, so one message is expected and more than that is
    // merely traced.
    CURLMsg *msg = curl_multi_info_read(multi, &left);
    if (msg == nullptr) {
        wic64_trace(1, WIC64_ERROR, "%s, msgs_left: %d, msg = %p!", __func__, left, (void *)msg);
    } else if (left > 0) {
        wic64_trace(1, WIC64_ERROR, "%s, msgs_left: %d (>0! not handled), msg = %p", __func__,
                    left, (void *)msg);
    }
    // A transfer that failed (no connection, no TLS handshake) has no
    // response: its code reads as 0 and is answered below like any other.
    if (msg != nullptr && msg->msg == CURLMSG_DONE && msg->data.result != CURLE_OK) {
        wic64_trace(0, WIC64_ERROR, "%s: msg: %u, %s", __func__, (unsigned)msg->msg,
                    curl_easy_strerror(msg->data.result));
    }
    long code = -1;
    CURLcode rc = curl_easy_getinfo(get_easy, CURLINFO_RESPONSE_CODE, &code);
    if (rc != CURLE_OK) {
        wic64_trace(0, WIC64_ERROR, "%s: curl_easy_getinfo(...&response failed: %s", __func__,
                    curl_easy_strerror(rc));
        wic64_send_reply(WIC64_NETWORK_ERROR, "Failed to read HTTP response", nullptr, 0, "!0");
        get_cleanup();
        return;
    }
    char *effective = nullptr;
    rc = curl_easy_getinfo(get_easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (rc != CURLE_OK || effective == nullptr) {
        wic64_trace(0, WIC64_ERROR, "%s: curl_easy_getinfo(...&URL failed: %s", __func__,
                    curl_easy_strerror(rc));
        effective = const_cast<char *>("<unknown>");
    }
    // The text belongs to the easy handle and goes away with it, hence the copy.
    std::string url = effective;
    // Must come before get_cleanup, which frees the handle that the response was read from.
    answer_response(code, url.c_str());
    get_cleanup();
}

// One step of a running GET, called from its alarm. Each call either arms the alarm again or ends
// the transfer with a reply and get_cleanup.
void get_poll(void)
{
    unset(get_alarm);
    // The handles may have been closed while the alarm was still pending, for instance by
    // wic64_net_reset.
    if (multi == nullptr) {
        return;
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
        wic64_trace(0, WIC64_ERROR, "%s: curl_multi_perform failed: %s", __func__,
                    curl_multi_strerror(mc));
        wic64_send_reply(WIC64_NETWORK_ERROR, "Failed to read HTTP response", nullptr, 0, "!0");
        unset(remote_timeout_alarm);
        get_cleanup();
        return;
    }
    wic64_trace(3, WIC64_NONE, "%s, running handles: %d, r = %d", __func__, running, (int)mc);
    // Tested after the step and before the running count, so an expired time-out wins even if the
    // transfer finished in this very step.
    if (remote_expired) {
        wic64_trace(0, WIC64_ERROR, "Remote timout expired");
        wic64_send_reply(WIC64_NETWORK_ERROR, "Remote timeout", nullptr, 0, "!0");
        remote_expired = false;
        wic64.remote_timeout = wic64_set.remote_timeout;
        get_cleanup();
        return;
    }
    if (running > 0) {
        // Waits at most one millisecond for network activity, so the emulated machine is hardly
        // held up.
        curl_multi_poll(multi, nullptr, 0, 1, nullptr);
        wic64_alarm_in(get_alarm, GET_POLL_CYCLES);
        return;
    }
    get_finished();
}

// Only raises the flag; the reply and the freeing of the handles are left to the next get_poll.
void remote_timeout_fired(void)
{
    unset(remote_timeout_alarm);
    wic64_trace(0, WIC64_ERROR, "remote time out - '%s' command", wic64_command_name(wic64.command));
    remote_expired = true;
}

void post_answer(void)
{
    unset(post_alarm);
    wic64_trace(1, WIC64_NONE, "%s: post_data_rcvd = %d, expected = %d", __func__,
                (int)post_body.size(), (int)post_body.size());
    size_t len = post_body.size();
    // Protocol 'E' gets the full length; for the others the answer is cut to 65535 bytes.
    if (wic64.protocol != 'E') {
        len = std::min<size_t>(len, 0xffff);
    }
    if (post_error) {
        wic64_send_reply(WIC64_SERVER_ERROR, "Server error", post_body.data(), len, nullptr);
    } else {
        wic64_send_reply(WIC64_SUCCESS, "Success", post_body.data(), len, nullptr);
    }
    post_done();
}

}  // namespace

void wic64_cmd_http_get(void)
{
    std::string url;
    if (!build_url(&url)) {
        return;
    }
    // Drops a GET that is still running, since the file-wide handles can serve only one.
    get_cleanup();
    if (wic64_fake_network) {
        body.assign(url.begin(), url.end());
        // The fake answer is decided by the URL's last three characters: one ending in "/404"
        // takes the error path and one ending in "201" the preference path.
        bool ends_201 = url.size() >= 3 && url.compare(url.size() - 3, 3, "201") == 0;
        bool ends_404 = url.size() >= 3 && url.compare(url.size() - 3, 3, "404") == 0;
        answer_response(ends_201 ? 201 : ends_404 ? 404 : 200, url.c_str());
        return;
    }
    wic64_trace(1, WIC64_NONE, "arming remote timeout with %ds", wic64.remote_timeout);
    wic64_alarm_in(wic64_alarm(&remote_timeout_alarm, "CMDRemoteTimoutAlarm", remote_timeout_fired),
                   (uint64_t)wic64.remote_timeout * wic64_cycles_per_second());
    // Clears an expiry left over from an earlier GET, which would end this one at its first poll.
    remote_expired = false;
    multi = curl_multi_init();
    get_easy = multi != nullptr ? curl_easy_init() : nullptr;
    // Also true when the multi handle could not be made, so one branch covers both failures.
    if (get_easy == nullptr) {
        get_cleanup();
        unset(remote_timeout_alarm);
        wic64_send_reply(WIC64_CONNECTION_ERROR, "Can't send HTTP request", nullptr, 0, "!0");
        return;
    }
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    body.clear();
    user_agent = wic64.protocol == 'W' ? WIC64_LEGACY_USER_AGENT : WIC64_USER_AGENT;
    common_options(get_easy);
    curl_easy_setopt(get_easy, CURLOPT_WRITEFUNCTION, write_cb);
    // libcurl copies string options, so the local `url` may go out of scope while the transfer
    // runs.
    curl_easy_setopt(get_easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(get_easy, CURLOPT_USERAGENT, user_agent);
    curl_multi_add_handle(multi, get_easy);
    int running = 0;
    // Starts the transfer at once. Should it already finish here, get_poll finds nothing running
    // and answers it.
    curl_multi_perform(multi, &running);
    curl_multi_poll(multi, nullptr, 0, 1, nullptr);
    wic64_alarm_in(wic64_alarm(&get_alarm, "HTTPGetAlarm", get_poll), GET_POLL_CYCLES);
}

// Rewrites the command buffer in place and then runs the ordinary GET on it. An escape with 3 data
// bytes, 01 AB FF, becomes the six characters "01abff".
void wic64_cmd_http_get_encoded(void)
{
    std::vector<uint8_t> encoded = wic64_encode_escapes(wic64.cmd.data(), wic64.received);
    // One byte is kept free for the NUL that follows the payload. The buffer must be allocated, as
    // the subtraction would wrap on an empty one.
    size_t n = std::min<size_t>(encoded.size(), wic64.cmd.size() - 1);
    if (n > 0) {
        memcpy(wic64.cmd.data(), encoded.data(), n);
    }
    wic64.cmd[n] = 0;
    wic64.received = (uint32_t)n;
    wic64_trace(1, WIC64_NONE, "URL decoded, proceed with %s",
                reinterpret_cast<const char *>(wic64.cmd.data()));
    wic64.big_loader = 0;
    wic64_cmd_http_get();
}

void wic64_cmd_http_post_url(void)
{
    std::string url;
    if (!build_url(&url)) {
        return;
    }
    // Stored only after the URL was accepted, so a rejected one leaves the earlier URL in force.
    // Nothing is sent yet.
    post_url = url;
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, nullptr);
}

void wic64_cmd_http_post_data(void)
{
    wic64_hexdump(1, wic64.cmd.data(), wic64.received);
    if (!post_url.has_value()) {
        wic64_send_reply(WIC64_CLIENT_ERROR, "URL not specified", nullptr, 0, "!0");
        return;
    }
    if (wic64_fake_network) {
        post_body.assign(wic64.cmd.begin(), wic64.cmd.begin() + wic64.received);
        post_error = false;
        wic64_alarm_in(wic64_alarm(&post_alarm, "HTTPPostAlarm", post_answer), GET_POLL_CYCLES);
        return;
    }
    // A handle of its own, so that an open TCP connection survives the POST.
    CURL *e = curl_easy_init();
    if (e == nullptr) {
        wic64_send_reply(WIC64_NETWORK_ERROR, "Failed to open connection", nullptr, 0, "!0");
        return;
    }
    common_options(e);
    curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(e, CURLOPT_URL, post_url->c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, post_write_cb);
    // Limits both the connection and the whole request, since curl_easy_perform blocks the
    // machine. libcurl reads a total of 0 as no limit; the setting itself is never below 1.
    long seconds = wic64.remote_timeout;
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, seconds);
    // post_write_cb appends, so the buffer has to start empty.
    post_body.clear();
    post_error = false;
    curl_mime *mime = curl_mime_init(e);
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_name(part, "data");
    // The length is passed explicitly, so the payload may contain NUL bytes.
    curl_mime_data(part, reinterpret_cast<const char *>(wic64.cmd.data()), wic64.received);
    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime);
    CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    // Freed only after the easy handle, which refers to it.
    curl_mime_free(mime);
    if (rc != CURLE_OK) {
        wic64_trace(0, WIC64_ERROR, "perform failed: %s", curl_easy_strerror(rc));
        wic64_send_reply(WIC64_NETWORK_ERROR, "Failed to send POST data to server", nullptr, 0, "!0");
        post_done();
        return;
    }
    // The transfer is complete: the alarm hands the answer over.
    wic64_alarm_in(wic64_alarm(&post_alarm, "HTTPPostAlarm", post_answer), GET_POLL_CYCLES);
}

void wic64_update_prefs(const uint8_t *data, size_t len)
{
    body.assign(data, data + len);
    update_prefs();
}

// Forgets the name only; the token value in the settings stays.
void wic64_clear_session_token(void)
{
    token_name.clear();
    token_known = false;
}

void wic64_net_unset_alarms(void)
{
    unset(get_alarm);
    unset(remote_timeout_alarm);
    unset(post_alarm);
    wic64_tcp_unset_alarms();
}

void wic64_net_reset(void)
{
    // The libcurl set-up is done once per process, however often the modem is reset.
    static bool global_done = false;
    get_cleanup();
    wic64_tcp_close_handle();
    if (!global_done) {
        curl_global_init(CURL_GLOBAL_ALL);
        global_done = true;
    }
    // After a reset a POST needs a new URL command first.
    post_url.reset();
    post_body.clear();
    post_body.shrink_to_fit();
    body.clear();
}

void wic64_net_shutdown(void)
{
    wic64_net_unset_alarms();
    // The alarms are stopped above before they are destroyed. Null slots let wic64_alarm make new
    // ones if the modem is enabled again.
    for (alarm_t **a : {&get_alarm, &remote_timeout_alarm, &post_alarm}) {
        if (*a != nullptr) {
            alarm_destroy(*a);
            *a = nullptr;
        }
    }
    wic64_tcp_destroy_alarms();
    wic64_net_close();
}

void wic64_net_close(void)
{
    get_cleanup();
    wic64_tcp_close_handle();
    post_url.reset();
    body.clear();
    body.shrink_to_fit();
    post_body.clear();
    post_body.shrink_to_fit();
}

// Makes a real request to the default server and asks which local address the connection used. It
// blocks for up to `timeout_seconds` and returns an empty text on failure.
std::string wic64_probe_local_ip(int timeout_seconds)
{
    const char *server = wic64_set.server;
    CURL *e = server != nullptr && !wic64_fake_network ? curl_easy_init() : nullptr;
    if (e == nullptr) {
        return "";
    }
    common_options(e);
    curl_easy_setopt(e, CURLOPT_URL, server);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard_cb);
    curl_easy_setopt(e, CURLOPT_USERAGENT, WIC64_USER_AGENT);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, (long)timeout_seconds);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, (long)timeout_seconds);
    std::string ip;
    char *local = nullptr;
    if (curl_easy_perform(e) == CURLE_OK && curl_easy_getinfo(e, CURLINFO_LOCAL_IP, &local) == CURLE_OK
        && local != nullptr) {
        // Copied while the handle exists, because the text belongs to it.
        ip = local;
    }
    curl_easy_reset(e);
    curl_easy_cleanup(e);
    return ip;
}
