// The WiC64's raw TCP connection: a connect-only libcurl handle ("telnet://"
// host:port) read and written from alarms. Each read or write command gets
// exactly one answer.
#include <curl/curl.h>
#include <sys/ioctl.h>

#include <cstring>
#include <string>

#include "framework/core/alarm.h"
#include "ports/userport/wic64_internal.h"

namespace {

// Runs one TCP connection at a time, with the state shared through these file-level variables.
// Opening and closing finish inside the command and reply at once, while a read or write only arms
// an alarm; read_fired or send_fired then does the curl transfer and sends the reply. A null
// handle means there is no connection, and both the commands and the alarm callbacks test for it.
// An open must succeed before a read, write or available query can.
constexpr uint64_t READ_DELAY_CYCLES = 10140;
constexpr uint64_t SEND_POLL_CYCLES = 20280;

CURL *handle = nullptr;
alarm_t *read_alarm = nullptr;
alarm_t *send_alarm = nullptr;
uint8_t read_buf[WIC64_TCP_READ_MAX];
// Bytes at the start of read_buf that the next reply will carry; back to 0 once a read has been
// answered.
size_t pending = 0;
std::vector<uint8_t> send_buf;
// How many bytes of send_buf curl has already taken, kept across alarms so that a partial send
// resumes where it stopped.
size_t send_pos = 0;

void close_handle(void)
{
    if (handle != nullptr) {
        curl_easy_cleanup(handle);
        // Nulling the pointer makes a second call harmless and marks the connection as gone.
        handle = nullptr;
    }
}

void read_fired(void)
{
    wic64_alarm_off(read_alarm);
    // The connection may have been dropped while the alarm was pending; no reply is sent then.
    if (handle == nullptr) {
        return;
    }
    size_t got = 0;
    CURLcode rc = curl_easy_recv(handle, read_buf + pending, WIC64_TCP_READ_MAX - pending, &got);
    // CURLE_OK with zero bytes means the peer has closed. The handle goes, but the read is still
    // answered with success below, and the next read reports the closed connection.
    if (rc == CURLE_OK && got == 0) {
        close_handle();
        wic64_trace(0, WIC64_NONE, "%s: connection closed", __func__);
    } else if (rc != CURLE_OK && rc != CURLE_AGAIN) {
        // CURLE_AGAIN is not an error here: it only means nothing has arrived yet, and the read is
        // answered with success and zero bytes.
        wic64_trace(0, WIC64_ERROR, "%s: curl_easy_recv: %s", __func__, curl_easy_strerror(rc));
        pending = 0;
        wic64_send_reply(WIC64_NETWORK_ERROR, "TCP connection closed", nullptr, 0, "!E");
        return;
    } else if (rc == CURLE_OK) {
        pending += got;
        wic64_trace(1, WIC64_NONE, "%s: nread = %lu, total_read = %lu", __func__,
                    (unsigned long)got, (unsigned long)pending);
    }
    wic64.big_loader = 0;
    wic64_send_reply(WIC64_SUCCESS, "Success", read_buf, pending, nullptr);
    pending = 0;
}

void send_fired(void)
{
    wic64_alarm_off(send_alarm);
    if (handle == nullptr) {
        return;
    }
    CURLcode rc = CURLE_OK;
    // curl may take fewer bytes than offered, so the loop goes on from send_pos. If 600 of 1000
    // bytes go out before CURLE_AGAIN, the next alarm starts at byte 600.
    while (send_pos < send_buf.size()) {
        size_t sent = 0;
        rc = curl_easy_send(handle, send_buf.data() + send_pos, send_buf.size() - send_pos, &sent);
        if (rc != CURLE_OK) {
            break;
        }
        send_pos += sent;
    }
    if (rc == CURLE_AGAIN) {
        wic64_alarm_in(send_alarm, SEND_POLL_CYCLES);
        // No reply yet: the buffer and position stay as they are until a later alarm finishes or
        // fails the write.
        return;
    }
    send_pos = 0;
    send_buf.clear();
    if (rc != CURLE_OK) {
        wic64_trace(0, WIC64_ERROR, "%s: curl_easy_send: %s", __func__, curl_easy_strerror(rc));
        wic64_send_reply(WIC64_NETWORK_ERROR, "Failed to write TCP data", nullptr, 0, "!E");
        return;
    }
    wic64_trace(1, WIC64_NONE, "%s: tcp sent successfully", __func__);
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, "0");
}

}  // namespace

void wic64_cmd_tcp_open(void)
{
    wic64_hexdump(1, wic64.cmd.data(), wic64.received);
    // The target ends at the first NUL or after the received bytes, whichever comes first.
    std::string target(reinterpret_cast<const char *>(wic64.cmd.data()),
                       strnlen(reinterpret_cast<const char *>(wic64.cmd.data()), wic64.received));
    if (target.empty()) {
        wic64_send_reply(WIC64_CLIENT_ERROR, "No URL specified", nullptr, 0, "!0");
        return;
    }
    // Alarms left from the previous connection must not fire on the new handle.
    wic64_tcp_unset_alarms();
    close_handle();
    pending = 0;
    // With the fake network no handle is made, so rc keeps CURLE_FAILED_INIT and the open is
    // answered as failed.
    handle = wic64_fake_network ? nullptr : curl_easy_init();
    CURLcode rc = CURLE_FAILED_INIT;
    if (handle != nullptr) {
        std::string url = "telnet://" + target;
        curl_easy_setopt(handle, CURLOPT_VERBOSE, wic64_set.log_level > 1 ? 1L : 0L);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "telnet");
        // With connect-only set, curl_easy_perform returns once connected and leaves the socket to
        // curl_easy_send and curl_easy_recv. It blocks until then, with remote_timeout in seconds
        // as the limit for connecting.
        curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, (long)wic64.remote_timeout);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        rc = curl_easy_perform(handle);
        wic64_trace(1, WIC64_NONE, "%s: curl_easy_perform: %s", __func__, curl_easy_strerror(rc));
    }
    if (rc != CURLE_OK) {
        close_handle();
        wic64_send_reply(WIC64_NETWORK_ERROR, "Could not open connection", nullptr, 0, "!E");
        return;
    }
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, "0");
}

void wic64_cmd_tcp_read(void)
{
    if (handle == nullptr) {
        wic64_trace(0, WIC64_ERROR, "%s: connection lost", __func__);
        wic64_send_reply(WIC64_NETWORK_ERROR, "TCP connection closed", nullptr, 0, "!E");
        return;
    }
    wic64_alarm_in(wic64_alarm(&read_alarm, "TCPGetAlarm", read_fired), READ_DELAY_CYCLES);
}

void wic64_cmd_tcp_write(void)
{
    if (handle == nullptr) {
        wic64_trace(0, WIC64_ERROR, "%s: connection lost", __func__);
        wic64_send_reply(WIC64_CONNECTION_ERROR, "Can't execute TCP command", nullptr, 0, "!0");
        return;
    }
    // The payload is copied because the send happens later, from the alarm; received must not
    // exceed the size of cmd.
    send_buf.assign(wic64.cmd.begin(), wic64.cmd.begin() + wic64.received);
    send_pos = 0;
    wic64_alarm_in(wic64_alarm(&send_alarm, "TCPSendAlarm", send_fired), SEND_POLL_CYCLES);
}

void wic64_cmd_tcp_available(void)
{
    if (handle == nullptr) {
        wic64_send_reply(WIC64_NETWORK_ERROR, "NO CONNECTION", nullptr, 0, nullptr);
        return;
    }
    curl_socket_t fd = CURL_SOCKET_BAD;
    int n = 0;
    // FIONREAD asks the socket how many bytes wait unread, without consuming them.
    if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD
        || ioctl(fd, FIONREAD, &n) < 0) {
        wic64_send_reply(WIC64_NETWORK_ERROR, "NETWORK ERROR", nullptr, 0, nullptr);
        return;
    }
    wic64_trace(1, WIC64_NONE, "%s: bytes_available = %d", __func__, n);
    // Low byte first: 300 waiting bytes are sent as 0x2c, 0x01.
    const uint8_t count[2] = {(uint8_t)n, (uint8_t)(n >> 8)};
    wic64_send_reply(WIC64_SUCCESS, "Success", count, 2, nullptr);
}

void wic64_cmd_tcp_close(void)
{
    // Closing without a connection is also answered with success.
    close_handle();
    wic64_tcp_unset_alarms();
    send_buf.clear();
    pending = 0;
    wic64_send_reply(WIC64_SUCCESS, "Success", nullptr, 0, "0");
}

void wic64_tcp_unset_alarms(void)
{
    wic64_alarm_off(read_alarm);
    wic64_alarm_off(send_alarm);
}

void wic64_tcp_destroy_alarms(void)
{
    for (alarm_t **a : {&read_alarm, &send_alarm}) {
        if (*a != nullptr) {
            alarm_destroy(*a);
            *a = nullptr;
        }
    }
}

void wic64_tcp_close_handle(void)
{
    // Sends no reply and leaves the alarms armed; one that fires afterwards finds a null handle
    // and returns.
    close_handle();
    send_buf.clear();
    send_buf.shrink_to_fit();
    pending = 0;
}
