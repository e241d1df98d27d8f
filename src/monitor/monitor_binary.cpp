// The binary remote monitor: a listening socket at
// "BinaryMonitorServerAddress" while "BinaryMonitorServer" is on, one client
// at a time, the request framing and the events.
//
// A request is STX ($02), API version (1 or 2), body length (4), request id
// (4), command (1) and the body; a response or event is STX, version 2, body
// length (4), type (1), error code (1), request id (4) and the body. All
// numbers are little-endian.
#include "monitor/monitor_binary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "drive/core/drive.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/net/socket.h"
#include "framework/core/util.h"
#include "monitor/mon_internal.h"
#include "monitor/monitor_binary_internal.h"
#include "monitor/monitor_remote.h"

namespace {

// Accepts one client, cuts its byte stream into requests for monitor_binary_dispatch, and writes
// responses and events back on the same stream. When monitor_binary_poll finds bytes waiting it
// only asks for monitor entry; monitor_binary_process then reads and dispatches requests until
// nothing waits. These pointers are the shared state. A null transport means no client, and a
// failed read or send clears it in the middle of a request, so code that goes on after one has to
// test it again. connected_socket is set only for a client accepted from the listener and stays
// null for an attached stream.
okra_network_socket_t *listen_socket = nullptr;
okra_network_socket_t *connected_socket = nullptr;
const monitor_binary_transport_t *transport = nullptr;
char *server_address = nullptr;
int server_enabled = 0;

monitor_binary_filter_t request_filter = nullptr;

// Starting size of the reused request buffer. It grows for longer bodies and keeps that size until
// shutdown.
const size_t INITIAL_BUFFER_SIZE = 300;
std::vector<uint8_t> request_buffer;

// The stream of an accepted socket.
ssize_t socket_receive(void *buffer, size_t size)
{
    return okra_network_receive(connected_socket, buffer, size, 0);
}

ssize_t socket_send(const void *data, size_t size)
{
    return okra_network_send(connected_socket, data, size, 0);
}

// Waits up to 250 ms when asked to, giving the main lock up meanwhile so
// that the user interface goes on while the monitor waits for the client.
int socket_ready(int wait)
{
    if (!wait) {
        return okra_network_select_poll_one(connected_socket) > 0 ? 1 : 0;
    }
    okra_network_socket_t *list[2] = {connected_socket, nullptr};
    // Only the emulation thread gives the lock up. The answer is kept in a variable so that the
    // begin and end calls stay paired.
    bool yield = mainlock_is_emu_thread();
    if (yield) {
        mainlock_yield_begin();
    }
    int r = okra_network_select_multiple(list);
    if (yield) {
        mainlock_yield_end();
    }
    // A negative result counts as not ready, just like a timeout, so receive_exact goes on waiting
    // until its idle limit.
    return r > 0 ? 1 : 0;
}

const monitor_binary_transport_t socket_transport = {socket_receive, socket_send, socket_ready};

// An accepted socket is closed here, while an attached stream is merely forgotten and stays with
// whoever supplied it. Without a client the call changes nothing.
void close_client(void)
{
    if (connected_socket) {
        okra_network_socket_close(connected_socket);
        connected_socket = nullptr;
    }
    transport = nullptr;
}

// Stops new connections only; a client that was already accepted stays connected.
void close_listener(void)
{
    if (listen_socket) {
        okra_network_socket_close(listen_socket);
        listen_socket = nullptr;
    }
}

void accept_waiting(void)
{
    // The test for a null transport is what keeps it to one client at a time. The poll comes first
    // so that accept is called only when a connection is waiting.
    if (listen_socket && transport == nullptr && okra_network_select_poll_one(listen_socket) > 0) {
        connected_socket = okra_network_accept(listen_socket);
        if (connected_socket) {
            monitor_remote_limit_send(connected_socket);
            transport = &socket_transport;
        }
    }
}

// Expects that no listener is open. A failure is logged and leaves listen_socket null, which
// accept_waiting and close_listener both take as having no listener.
void activate(void)
{
    okra_network_socket_address_t *address = okra_network_address_generate(server_address, 0);
    if (address) {
        listen_socket = okra_network_server(address);
    }
    if (listen_socket == nullptr) {
        log_error(LOG_DEFAULT, "monitor_binary_activate(): could not initialize listening socket");
    } else {
        monitor_remote_warn_if_public("binary monitor", address);
    }
    okra_network_address_close(address);
}

// Acts only on a change, so setting the same value twice does not open a second listener. The flag
// becomes 1 even when listening failed, and a later change of address then tries again.
int set_binary_monitor_enabled(int value, void *param)
{
    (void)param;
    if (value && !server_enabled) {
        activate();
        server_enabled = 1;
    } else if (!value && server_enabled) {
        close_listener();
        server_enabled = 0;
    }
    return 0;
}

int set_binary_monitor_address(const char *value, void *param)
{
    (void)param;
    // Setting the address already in use must not close and reopen the listener.
    if (server_address && value && strcmp(server_address, value) == 0) {
        return 0;
    }
    if (server_enabled) {
        close_listener();
    }
    // The string has to change before activate(), which reads server_address. With a null or empty
    // address the server stays enabled but has no listener.
    util_string_set(&server_address, value);
    if (server_enabled && server_address && *server_address) {
        activate();
    }
    return 0;
}

const resource_string_t resources_string[] = {
    {"BinaryMonitorServerAddress", "ip4://127.0.0.1:6502", RES_SHARING_LOCAL, nullptr, &server_address,
     set_binary_monitor_address, nullptr},
    RESOURCE_STRING_LIST_END};

const resource_int_t resources_int[] = {
    {"BinaryMonitorServer", 0, RES_SHARING_LOCAL, 0, &server_enabled, set_binary_monitor_enabled, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-binarymonitor", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "BinaryMonitorServer",
     (resource_value_t)1, nullptr, "Enable binary monitor", nullptr},
    {"+binarymonitor", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "BinaryMonitorServer",
     (resource_value_t)0, nullptr, "Disable binary monitor", nullptr},
    {"-binarymonitoraddress", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "BinaryMonitorServerAddress", nullptr, "<Name>", "The local address the binary monitor should bind to",
     nullptr},
    CMDLINE_LIST_END};

// Receives exactly `size` bytes. A client that sends nothing for
// MONITOR_REMOTE_IDLE_SECONDS in the middle of a request is dropped, so
// that a half request cannot hold the machine for ever.
bool receive_exact(uint8_t *buffer, size_t size)
{
    using clock = std::chrono::steady_clock;
    size_t got = 0;
    // The idle time runs from the last bytes received, not from the start of the request, so a
    // slow client that keeps sending is not dropped. The steady clock is unaffected by changes to
    // the system time.
    clock::time_point last_progress = clock::now();
    while (got < size) {
        if (transport == nullptr) {
            return false;
        }
        if (transport->ready(1) <= 0) {
            if (clock::now() - last_progress >= std::chrono::seconds(MONITOR_REMOTE_IDLE_SECONDS)) {
                log_message(LOG_DEFAULT, "monitor_binary_receive(): no data for %d seconds, breaking connection",
                            MONITOR_REMOTE_IDLE_SECONDS);
                close_client();
                return false;
            }
            continue;
        }
        ssize_t n = transport->receive(buffer + got, size - got);
        // Zero is the end of the stream and a negative value an error; both end the connection.
        if (n <= 0) {
            log_message(LOG_DEFAULT, "monitor_binary_receive(): okra_network_receive() returned %zd, breaking connection",
                        n);
            close_client();
            return false;
        }
        if (static_cast<size_t>(n) < size - got) {
            log_verbose(LOG_DEFAULT, "monitor_binary_receive(): received %zd of %zu", n, size - got);
        }
        got += static_cast<size_t>(n);
        last_progress = clock::now();
    }
    return true;
}

// A client that takes no more output is dropped at the first failed send,
// together with the requests it left queued: answering them would only
// fail again, once for each. A send that moves nothing for
// MONITOR_REMOTE_IDLE_SECONDS fails too (a client that sends requests and
// reads no answers).
void send_all(const uint8_t *data, size_t size)
{
    while (size > 0 && transport) {
        // Cleared because a send that returns 0 need not set errno, and an old EAGAIN would then
        // pick the wrong message.
        errno = 0;
        ssize_t n = transport->send(data, size);
        if (n <= 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                log_message(LOG_DEFAULT, "monitor_binary_send(): the client took no output for %d seconds, "
                            "closing connection", MONITOR_REMOTE_IDLE_SECONDS);
            } else {
                log_message(LOG_DEFAULT, "monitor_binary_send(): the client does not take output, closing connection");
            }
            close_client();
            return;
        }
        // A send may take only part of the data: if 4 of 10 bytes went out, the next round sends
        // the other 6.
        data += n;
        size -= static_cast<size_t>(n);
    }
}

unsigned int computer_pc(void)
{
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[MEMSPACE_COMPUTER];
    return (t && t->register_get) ? t->register_get(MEMSPACE_COMPUTER, e_PC) & 0xffff : 0;
}

// The body is the 16-bit program counter, low byte first: $E5CD goes out as CD E5. The fixed event
// id takes the place of a request id.
void send_pc_event(uint8_t type)
{
    std::vector<uint8_t> body;
    binmon_put16(body, computer_pc());
    monitor_binary_response(type, e_MON_ERR_OK, MONITOR_BINARY_EVENT_ID, body);
}

}  // namespace

int monitor_binary_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int) < 0 ? -1 : 0;
}

int monitor_binary_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void monitor_binary_set_filter(monitor_binary_filter_t filter)
{
    request_filter = filter;
}

// Replaces any present client. The pointer itself is kept, so the structure must outlive the
// connection.
void monitor_binary_attach_transport(const monitor_binary_transport_t *stream)
{
    close_client();
    transport = stream;
}

void monitor_binary_response(uint8_t type, uint8_t error, uint32_t request_id, std::span<const uint8_t> body)
{
    if (transport == nullptr) {
        return;
    }
    // The header is always 12 bytes: 2 + 4 for the length, 1 + 1 for type and error, 4 for the id.
    // The length counts the body alone. If sending the header drops the client, the send_all for
    // the body finds no transport and does nothing.
    std::vector<uint8_t> header = {0x02, 0x02};
    binmon_put32(header, static_cast<uint32_t>(body.size()));
    header.push_back(type);
    header.push_back(error);
    binmon_put32(header, request_id);
    send_all(header.data(), header.size());
    if (!body.empty()) {
        send_all(body.data(), body.size());
    }
}

void monitor_binary_error(uint8_t code, uint32_t request_id)
{
    monitor_binary_response(0x00, code, request_id, {});
}

void monitor_binary_poll(void)
{
    if (transport) {
        if (transport->ready(0) > 0) {
            monitor_request_entry();
        }
    } else {
        accept_waiting();
    }
}

int monitor_binary_process(void)
{
    if (request_buffer.size() < INITIAL_BUFFER_SIZE) {
        request_buffer.assign(INITIAL_BUFFER_SIZE, 0);
    }
    while (transport) {
        // The loop stops only between requests. Once a start byte has been read, receive_exact
        // waits for the rest.
        if (transport->ready(0) <= 0) {
            return 1;
        }
        uint8_t stx = 0;
        if (!receive_exact(&stx, 1)) {
            return 0;
        }
        // Any other byte is skipped singly until a start byte turns up, which brings a stream that
        // lost its place back into step.
        if (stx != 0x02) {
            continue;
        }
        uint8_t head[5];
        if (!receive_exact(head, sizeof head)) {
            return 0;
        }
        // The six bytes read so far are dropped, and the search for a start byte goes on behind
        // them.
        if (head[0] != 1 && head[0] != 2) {
            continue;
        }
        uint32_t length = binmon_le32(head + 1);
        uint8_t id_cmd[5];
        // Tested before the additions below, which a length near 2^32 would make wrap around to a
        // small number.
        if (length > MONITOR_BINARY_MAX_BODY) {
            // No valid request is this long: answer, then drop the client
            // rather than wait for (or allocate) a body that size.
            if (receive_exact(id_cmd, sizeof id_cmd)) {
                // The request id is the first four bytes of id_cmd, so the error can still be
                // matched to its request.
                monitor_binary_error(e_MON_ERR_CMD_INVALID_LENGTH, binmon_le32(id_cmd));
                log_error(LOG_DEFAULT, "monitor_binary_process(): body length %u is above the largest request, "
                          "breaking connection", length);
                close_client();
            }
            return 0;
        }
        if (request_buffer.size() < length + 12) {
            request_buffer.resize(length + 12);
        }
        // Handlers such as check_mem_request read fixed fields before they compare the length.
        // What lies behind a short body must therefore be present and zero, not left over from the
        // request before.
        std::fill(request_buffer.begin(), request_buffer.end(), 0);
        if (!receive_exact(request_buffer.data(), length + 5)) {
            return 0;
        }
        // The body points into request_buffer and holds only until the next request is read, so a
        // handler must copy what it wants to keep.
        binmon_request request{head[0], length, binmon_le32(request_buffer.data()), request_buffer[4],
                               request_buffer.data() + 5};
        // The whole request has been read by now, so skipping it leaves the stream at the start of
        // the next one.
        if (request_filter && !request_filter(request.command, request.body, request.length)) {
            continue;
        }
        // Runs the drive CPUs up to the main CPU's clock, so that the command finds the drives at
        // the same point in time as the computer.
        drive_cpu_execute_all(maincpu_clock);
        monitor_binary_dispatch(request);
        // Requests still waiting stay unread in the stream until the monitor is entered again.
        if (exit_mon || transport == nullptr) {
            return 0;
        }
    }
    // Reached when there was no client, so one can also connect while the monitor is already open.
    accept_waiting();
    return 1;
}

bool monitor_binary_is_connected(void)
{
    return transport != nullptr;
}

okra_network_socket_t *monitor_binary_get_client(void)
{
    return connected_socket;
}

void monitor_binary_event_stopped(void)
{
    if (transport) {
        // The registers go out before the stopped event. Memspace 0 is the computer in the
        // numbering of the protocol.
        monitor_binary_response_registers(MONITOR_BINARY_EVENT_ID, 0);
        send_pc_event(0x62);
    }
}

void monitor_binary_event_resumed(void)
{
    if (transport) {
        send_pc_event(0x63);
    }
}

void monitor_binary_event_checkpoint(int checknum)
{
    if (transport) {
        monitor_binary_response_checkpoint(MONITOR_BINARY_EVENT_ID, checknum, true);
    }
}

// Returns 2 with or without a client. The message is not passed on; the client gets only the
// program counter.
int monitor_binary_jam_dialog(const char *format, ...)
{
    (void)format;
    if (transport) {
        send_pc_event(0x61);
    }
    return 2;
}

void monitor_binary_shutdown(void)
{
    close_listener();
    close_client();
    lib_free(server_address);
    server_address = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(request_buffer);
}
