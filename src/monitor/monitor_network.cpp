// The text remote monitor: a listening socket at "MonitorServerAddress"
// while "MonitorServer" is on, and at most one client whose lines are the
// monitor's input and which receives all monitor output.
#include "monitor/monitor_network.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/net/socket.h"
#include "framework/core/util.h"
#include "monitor/mon_internal.h"
#include "monitor/monitor_remote.h"
#include "ui/core/ui.h"

namespace {

const size_t RECEIVE_BUFFER_SIZE = 260;

okra_network_socket_t *listen_socket = nullptr;
okra_network_socket_t *connected_socket = nullptr;
char *server_address = nullptr;
int server_enabled = 0;

char receive_buffer[RECEIVE_BUFFER_SIZE];
size_t bufferpos = 0;
// The line end that closed the last line when it was the last byte
// received: its partner (CR after LF, LF after CR) may still come in the
// next segment and belongs to the same end.
char open_line_end = 0;
// Set by the first failed send: the peer is gone or has read nothing for
// MONITOR_REMOTE_IDLE_SECONDS, and nothing more is sent to it until it is
// closed.
bool send_failed = false;

void close_listener(void)
{
    if (listen_socket) {
        okra_network_socket_close(listen_socket);
        listen_socket = nullptr;
    }
}

void close_client(void)
{
    if (connected_socket) {
        okra_network_socket_close(connected_socket);
        connected_socket = nullptr;
    }
    bufferpos = 0;
    open_line_end = 0;
    send_failed = false;
}

void accept_waiting(void)
{
    if (listen_socket && connected_socket == nullptr && okra_network_select_poll_one(listen_socket) > 0) {
        connected_socket = okra_network_accept(listen_socket);
        if (connected_socket) {
            monitor_remote_limit_send(connected_socket);
        }
        bufferpos = 0;
        open_line_end = 0;
        send_failed = false;
    }
}

int set_server_enabled(int value, void *param)
{
    (void)param;
    int on = value ? 1 : 0;
    if (on && !server_enabled) {
        server_enabled = 1;
        monitor_network_activate();
    } else if (!on && server_enabled) {
        close_listener();
        server_enabled = 0;
    }
    return 0;
}

int set_server_address(const char *value, void *param)
{
    (void)param;
    if (server_address && value && strcmp(server_address, value) == 0) {
        return 0;
    }
    if (server_enabled) {
        close_listener();
    }
    util_string_set(&server_address, value);
    if (server_enabled) {
        monitor_network_activate();
    }
    return 0;
}

const resource_string_t resources_string[] = {
    {"MonitorServerAddress", "ip4://127.0.0.1:6510", RES_SHARING_LOCAL, nullptr, &server_address,
     set_server_address, nullptr},
    RESOURCE_STRING_LIST_END};

const resource_int_t resources_int[] = {
    {"MonitorServer", 0, RES_SHARING_LOCAL, 0, &server_enabled, set_server_enabled, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-remotemonitor", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "MonitorServer",
     (resource_value_t)1, nullptr, "Enable remote monitor", nullptr},
    {"+remotemonitor", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "MonitorServer",
     (resource_value_t)0, nullptr, "Disable remote monitor", nullptr},
    {"-remotemonitoraddress", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "MonitorServerAddress",
     nullptr, "<Name>", "The local address the remote monitor should bind to", nullptr},
    CMDLINE_LIST_END};

void drop_partner_of_open_end(void)
{
    if (open_line_end && bufferpos > 0) {
        char partner = open_line_end == '\r' ? '\n' : '\r';
        if (receive_buffer[0] == partner) {
            memmove(receive_buffer, receive_buffer + 1, --bufferpos);
        }
        open_line_end = 0;
    }
}

// The first line end in the buffer: its offset and the count of bytes it
// takes (CR LF or LF CR count as one end); false when there is none.
bool find_line_end(size_t *at, size_t *width)
{
    drop_partner_of_open_end();
    for (size_t i = 0; i < bufferpos; ++i) {
        char c = receive_buffer[i];
        if (c == '\r' || c == '\n') {
            *at = i;
            *width = 1;
            if (i + 1 < bufferpos) {
                char d = receive_buffer[i + 1];
                if ((c == '\r' && d == '\n') || (c == '\n' && d == '\r')) {
                    *width = 2;
                }
            }
            return true;
        }
    }
    return false;
}

// A whole line (or a full buffer) is waiting: the client sent several lines
// in one segment, and the rest comes from the buffer, not from the socket.
bool line_buffered(void)
{
    size_t at = 0, width = 0;
    // The line end first: it drops the partner of a line end that closed
    // the last segment, which may leave the buffer no longer full.
    return find_line_end(&at, &width) || bufferpos == RECEIVE_BUFFER_SIZE;
}

}  // namespace

int monitor_network_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int) < 0 ? -1 : 0;
}

int monitor_network_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void monitor_network_activate(void)
{
    if (server_address == nullptr || *server_address == '\0') {
        log_error(LOG_DEFAULT, "monitor_network_activate(): monitor server address not set");
        return;
    }
    okra_network_socket_address_t *address = okra_network_address_generate(server_address, 0);
    if (address == nullptr) {
        log_error(LOG_DEFAULT, "monitor_network_activate(): could not generate monitor server address?");
        return;
    }
    listen_socket = okra_network_server(address);
    if (listen_socket == nullptr) {
        log_error(LOG_DEFAULT, "monitor_network_activate(): could not initialize listening socket");
    } else {
        monitor_remote_warn_if_public("remote monitor", address);
    }
    okra_network_address_close(address);
}

void monitor_network_poll(void)
{
    if (connected_socket) {
        if (line_buffered() || okra_network_select_poll_one(connected_socket) > 0) {
            monitor_request_entry();
        }
    } else {
        accept_waiting();
    }
}

ssize_t monitor_network_receive(char *buffer, size_t size)
{
    if (connected_socket == nullptr) {
        return -1;
    }
    ssize_t n = okra_network_receive(connected_socket, buffer, size, 0);
    if (n < 0) {
        log_message(LOG_DEFAULT, "monitor_network_receive(): okra_network_receive() returned -1, breaking connection");
        close_client();
    }
    return n;
}

int monitor_network_read_line(char **line)
{
    *line = nullptr;
    if (connected_socket == nullptr) {
        accept_waiting();
        return 1;
    }
    size_t at = 0, width = 0;
    bool complete = line_buffered();
    if (!complete && okra_network_select_poll_one(connected_socket) <= 0) {
        return 1;
    }
    while (!complete) {
        ssize_t n = monitor_network_receive(receive_buffer + bufferpos, RECEIVE_BUFFER_SIZE - bufferpos);
        if (n <= 0) {
            close_client();
            return 0;
        }
        bufferpos += static_cast<size_t>(n);
        ui_dispatch_events();
        complete = line_buffered();
        if (!complete && okra_network_select_poll_one(connected_socket) <= 0) {
            // The rest of the line has not come yet: keep what arrived.
            return 1;
        }
    }
    if (!find_line_end(&at, &width)) {
        at = bufferpos;  // a full buffer without an end is one line
        width = 0;
    }
    *line = static_cast<char *>(lib_malloc(at + 1));
    memcpy(*line, receive_buffer, at);
    (*line)[at] = '\0';
    size_t used = at + width;
    open_line_end = (width == 1 && used == bufferpos) ? receive_buffer[at] : 0;
    memmove(receive_buffer, receive_buffer + used, bufferpos - used);
    bufferpos -= used;
    return 1;
}

int monitor_network_send(const char *data, size_t length)
{
    if (connected_socket == nullptr) {
        return 0;
    }
    if (send_failed) {
        return -1;
    }
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = okra_network_send(connected_socket, data + sent, length - sent, 0);
        if (n <= 0) {
            send_failed = true;
            return -1;
        }
        sent += static_cast<size_t>(n);
    }
    return static_cast<int>(length);
}

bool monitor_network_is_connected(void)
{
    return connected_socket != nullptr;
}

bool monitor_network_line_waiting(void)
{
    return connected_socket != nullptr && line_buffered();
}

void monitor_network_drop_client(void)
{
    if (connected_socket) {
        log_message(LOG_DEFAULT, "monitor_network_drop_client(): the client does not take output, closing connection");
        close_client();
    }
}

okra_network_socket_t *monitor_network_get_client(void)
{
    return connected_socket;
}

void monitor_network_shutdown(void)
{
    close_listener();
    close_client();
    lib_free(server_address);
    server_address = nullptr;
}

int monitor_network_jam_dialog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    static const char head[] = "An error occurred: ";
    if (connected_socket) {
        monitor_network_send(head, sizeof head - 1);
    }
    if (connected_socket && text) {
        monitor_network_send(text, strlen(text));
    }
    if (connected_socket) {
        monitor_network_send("\n", 1);
    }
    lib_free(text);
    return 2;
}
