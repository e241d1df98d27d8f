// Network play: two instances run one machine. The server sends the client
// its snapshot and shared settings; then both sides send the input of every
// frame as an event list and apply both lists, the server's first, N - 1
// frames later. Every record from the peer is checked against the peer's
// rights and against what its consumer reads; a peer that sends a frame
// that does not parse, or stays silent without a suspend marker, is dropped.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "c64/cpu/maincpu.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/events/event.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/core/mainlock.h"
#include "framework/events/network.h"
#include "framework/events/network_internal.h"
#include "framework/settings/resources.h"
#include "framework/net/socket.h"
#include "framework/core/util.h"
#include "framework/core/vsync.h"
#include "sound/sound.h"
#include "ui/core/ui.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// MODE_SERVER listens without a peer. server_connect_trap raises it to MODE_SERVER_ACTIVE once the
// snapshot has gone out, and network_disconnect lowers it again so that another client can be
// accepted. A client stays in MODE_IDLE while it receives the snapshot and becomes MODE_CLIENT in
// client_connect_trap.
enum { MODE_IDLE = 0, MODE_SERVER = 1, MODE_SERVER_ACTIVE = 2, MODE_CLIENT = 3 };

// State shared by the connection traps, the per-frame hook and the control calls.
// network_disconnect leaves the frame lists in place, so code that records has to ask
// network_connected() as well as test frames for being empty.
struct network_state_t {
    int mode = MODE_IDLE;
    okra_network_socket_t *listen_socket = nullptr;
    okra_network_socket_t *socket = nullptr;
    // Number of slots in frames. test_delay keeps it within 5 to 255, so the modulo in
    // network_hook never meets zero.
    unsigned int frame_delta = 5;
    // Ring of this side's own lists, sent but not yet applied. The peer's lists are not kept here;
    // each is read from the socket when it is due.
    std::vector<event_list_t> frames;
    unsigned int current_frame = 0;
    // Slot to be applied next, one past current_frame in the ring and therefore the oldest.
    unsigned int read_frame = 0;
    // Set once the last slot has been sent for the first time. Until then no peer list is read,
    // which is what creates the delay.
    bool pipeline_full = false;
    // Set by network_suspend it means that this side has sent its marker; set in receive_peer_list
    // it means that the peer has. network_hook clears it after each frame it sends, which keeps
    // the two apart.
    bool suspended = false;
    // Temporary file handed from network_connect_client to client_connect_trap, which deletes it;
    // network_shutdown does so if the trap did not run.
    std::string snapshot_file;
    // Limit for each single wait, so a transfer that keeps moving may take longer in total.
    int timeout_ms = 15000;
    // Test builds: frames sent on this connection, and after how many of
    // them it is shut as if the peer had vanished there (0 never).
    int frames_sent = 0;
    int cut_after_frames = 0;
    log_t log = LOG_DEFAULT;
    // settings
    char *server_name = nullptr;
    char *bind_address = nullptr;
    int port = 6502;
    // The low byte holds the server's rights, the next byte the client's. 797 is 0x31D: the
    // server's 0x1D grants keyboard, joystick 2, devices and settings, the client's 0x03 keyboard
    // and joystick 1.
    int control = 797;
};

network_state_t nw;

// Both ends need the same count and block size, because the client echoes fixed blocks and then
// expects the delay byte. test_delay reads times[5], so at least six probes are required.
constexpr int PROBES = 50;
// Marks a peer record that is dropped before the list is applied.
constexpr uint32_t IGNORED = 0xffffffffu;
constexpr int PROBE_SIZE = 100;

// An empty text wipes an earlier message from the status bar and leaves no log entry.
void status(const char *text, bool fade)
{
    ui_display_statustext(text, fade);
    if (text[0] != '\0') {
        log_message(nw.log, "%s", text);
    }
}

// ---------------------------------------------------------------------------
// Settings and options.

int set_server_name(const char *val, void *param)
{
    (void)param;
    util_string_set(&nw.server_name, val != nullptr ? val : "");
    return 0;
}

int set_bind_address(const char *val, void *param)
{
    (void)param;
    util_string_set(&nw.bind_address, val != nullptr ? val : "");
    return 0;
}

int set_port(int val, void *param)
{
    (void)param;
    // A refused value leaves the old port in place. The upper limit also makes the later casts to
    // uint16_t lossless.
    if (val < 1024 || val > 65535) {
        return -1;
    }
    nw.port = val;
    return 0;
}

int set_control(int val, void *param)
{
    (void)param;
    // Bit 16 is the server's settings right, which this setter forces on: 0 is stored as 16, while
    // 797 already has the bit and stays 797.
    nw.control = val | 16;
    return 0;
}

const resource_string_t resources_string[] = {
    {"NetworkServerName", "127.0.0.1", RES_SHARING_LOCAL, nullptr, &nw.server_name,
     set_server_name, nullptr},
    {"NetworkServerBindAddress", "", RES_SHARING_LOCAL, nullptr, &nw.bind_address,
     set_bind_address, nullptr},
    RESOURCE_STRING_LIST_END,
};

// NetworkControl is declared shared, so it can pass filter_peer_list and both ends can work from
// one mask. The port is local to each instance.
const resource_int_t resources_int[] = {
    {"NetworkServerPort", 6502, RES_SHARING_LOCAL, 0, &nw.port, set_port, nullptr},
    {"NetworkControl", 797, RES_SHARING_SHARED, 0, &nw.control, set_control, nullptr},
    RESOURCE_INT_LIST_END,
};

int cmdline_control(const char *param, void *extra)
{
    (void)extra;
    int mask = network_control_mask(param);
    if (mask < 0) {
        return -1;
    }
    nw.control = mask;
    return 0;
}

const cmdline_option_t cmdline_options[] = {
    {"-netplayserver", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "NetworkServerName", nullptr, "<hostname>", "Set the netplay server hostname", nullptr},
    {"-netplaybind", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "NetworkServerBindAddress", nullptr, "<hostname>", "Set the netplay binding address",
     nullptr},
    {"-netplayport", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "NetworkServerPort", nullptr, "<port>", "Set the netplay port", nullptr},
    {"-netplayctrl", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, cmdline_control, nullptr,
     nullptr, nullptr, "<key,joy1,joy2,dev,rsrc>",
     "Set the netplay rights (0 none, 1 server, 2 client, 3 both; settings 0 to 2)", nullptr},
    CMDLINE_LIST_END,
};

// ---------------------------------------------------------------------------
// Moving bytes with a time-out.

// Waits until the socket is readable (or writable); false after ms.
bool wait_socket(int events, int ms)
{
    // A disconnect by the user clears the socket; callers then see an ordinary failed wait.
    if (nw.socket == nullptr) {
        return false;
    }
    struct pollfd p {nw.socket->sockfd, (short)events, 0};
    for (;;) {
        int r = poll(&p, 1, ms);
        // A signal restarts the wait with the full time. A hang-up reported by poll counts as
        // ready, so the send or receive that follows is what discovers it.
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r > 0;
    }
}

bool send_all(const void *data, size_t n)
{
    // One call may move only part of the data, hence the loop. After a failure some bytes may
    // already be out, so the stream cannot be resumed at a frame boundary.
    const uint8_t *p = (const uint8_t *)data;
    while (n > 0) {
        if (!wait_socket(POLLOUT, nw.timeout_ms)) {
            return false;
        }
        ssize_t k = okra_network_send(nw.socket, p, n, 0);
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= (size_t)k;
    }
    return true;
}

bool recv_all(void *data, size_t n)
{
    uint8_t *p = (uint8_t *)data;
    while (n > 0) {
        if (!wait_socket(POLLIN, nw.timeout_ms)) {
            return false;
        }
        ssize_t k = okra_network_receive(nw.socket, p, n, 0);
        // Zero means that the peer closed the connection, which is as final here as an error.
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= (size_t)k;
    }
    return true;
}

bool send_frame(const std::vector<uint8_t> &body)
{
    // On the wire a frame is a 32-bit little-endian length and then the body. A list closed by
    // network_hook has at least its 12-byte end record, which leaves length 0 free as the suspend
    // marker during play.
    uint8_t len[4];
    util_dword_to_le_buf(len, (uint32_t)body.size());
    if (!send_all(len, 4) || !(body.empty() || send_all(body.data(), body.size()))) {
        return false;
    }
    // The count is raised before the comparison, so a limit of 0 does not match. With a limit of 2
    // the server is cut right after the snapshot and the settings.
    if (++nw.frames_sent == nw.cut_after_frames) {
        shutdown(nw.socket->sockfd, SHUT_RDWR);
    }
    return true;
}

bool recv_length(uint32_t *len)
{
    uint8_t b[4];
    if (!recv_all(b, 4)) {
        return false;
    }
    *len = util_le_buf_to_dword(b);
    return true;
}

// Receives one non-empty frame; false on failure or an oversized length.
bool recv_frame(std::vector<uint8_t> &body)
{
    uint32_t len = 0;
    // The length is checked before the resize, so a peer cannot make this side allocate more than
    // NETWORK_FRAME_LIMIT bytes.
    if (!recv_length(&len) || len > NETWORK_FRAME_LIMIT) {
        return false;
    }
    body.resize(len);
    return len == 0 || recv_all(body.data(), len);
}

// ---------------------------------------------------------------------------
// Frame lists.

unsigned int own_rights(void)
{
    // With 797 a client gets 0x03 and a server 0x1D. peer_rights mirrors this choice, so what one
    // side lets itself record is what the other accepts, as long as both hold the same mask.
    return nw.mode == MODE_CLIENT ? (unsigned int)(nw.control >> 8) & 0xff
                                  : (unsigned int)nw.control & 0xff;
}

unsigned int peer_rights(void)
{
    return nw.mode == MODE_CLIENT ? (unsigned int)nw.control & 0xff
                                  : (unsigned int)(nw.control >> 8) & 0xff;
}

void free_frames(void)
{
    // The lists are emptied before the vector lets go of their heads, after which the records
    // could no longer be reached.
    for (event_list_t &l : nw.frames) {
        event_clear_list(&l);
    }
    nw.frames.clear();
}

void record_sync_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    if (nw.frames.empty()) {
        return;
    }
    // Five 32-bit values in a fixed byte order make 20 bytes that sync_differs can compare with
    // memcmp, whatever the byte order of the two hosts.
    uint8_t regs[20];
    util_dword_to_le_buf(regs, maincpu_get_pc());
    util_dword_to_le_buf(regs + 4, maincpu_get_a());
    util_dword_to_le_buf(regs + 8, maincpu_get_x());
    util_dword_to_le_buf(regs + 12, maincpu_get_y());
    util_dword_to_le_buf(regs + 16, maincpu_get_sp());
    event_record_in_list(&nw.frames[nw.current_frame], EVENT_REC_SYNC_TEST, regs, sizeof regs);
}

// Checks every record of the peer's list: false drops the peer (a record
// its consumer cannot read); a record the peer has no right to, or a
// setting that does not travel, is removed from the list and logged.
bool filter_peer_list(event_list_t *list, bool during_play)
{
    unsigned int rights = peer_rights();
    for (event_record_t *r = list->base; r != nullptr && r->type != EVENT_REC_LIST_END;
         r = r->next) {
        // This comes first because the lines below read the payload as a port number or a setting
        // name.
        if (!event_payload_valid(r->type, r->data, r->size, true)) {
            return false;
        }
        bool right = network_record_allowed(r->type, r->data, r->size, rights);
        // Before play only shared settings survive, whatever the rights say, since the server is
        // handing over its configuration. During play a setting needs both the settings right and
        // the shared flag; other records need just their right.
        bool keep = during_play && right;
        bool shared = true;
        if (r->type == EVENT_REC_RESOURCE) {
            shared = resources_query_sharing((const char *)r->data) == RES_SHARING_SHARED;
            keep = (!during_play || right) && shared;
        }
        if (!shared) {
            log_warning(nw.log, "Peer setting '%s' is not shared in network play; ignored.",
                        (const char *)r->data);
        } else if (!keep) {
            log_warning(nw.log, "Peer event of type %u is not allowed; ignored.", r->type);
        }
        if (!keep) {
            // The record is emptied and marked but stays linked, so that the walk can still follow
            // r->next. drop_ignored has to unlink it before playback.
            lib_free(r->data);
            r->data = nullptr;
            r->size = 0;
            r->type = IGNORED;
        }
    }
    return true;
}

void drop_ignored(event_list_t *list)
{
    // link addresses the pointer that leads to the current record, so removing the head needs no
    // special case. filter_peer_list stops at the end record without marking it, so the tail of a
    // parsed list stays in place.
    event_record_t **link = &list->base;
    while (*link != nullptr) {
        event_record_t *r = *link;
        if (r->type == IGNORED) {
            *link = r->next;
            delete r;
        } else {
            link = &r->next;
        }
    }
}

bool sync_differs(const event_list_t *a, const event_list_t *b)
{
    // Only the first record of each list is compared, which is where record_sync_trap is meant to
    // put the registers. If either list starts with anything else, the two count as in step.
    const event_record_t *x = a->base;
    const event_record_t *y = b->base;
    if (x == nullptr || y == nullptr || x->type != EVENT_REC_SYNC_TEST
        || y->type != EVENT_REC_SYNC_TEST || x->size < 20 || y->size < 20) {
        return false;
    }
    return memcmp(x->data, y->data, 20) != 0;
}

void remote_disconnected(void)
{
    status("Remote host disconnected.", true);
    network_disconnect();
}

// ---------------------------------------------------------------------------
// Delay test.

unsigned int clamp_delay(double frames)
{
    // The negated comparison also turns NaN into 0.
    if (!(frames >= 0.0)) {
        frames = 0.0;
    }
    // Five frames are added as a reserve and the fraction is cut off: 2.5 frames give 7, and 300
    // give 255, the largest value that fits the single byte sent to the client.
    double n = frames + 5.0;
    return n > 255.0 ? 255u : (unsigned int)n;
}

// Both ends run this after the settings frame, and the mode must be set by then because it selects
// the role: the server times the echoes and sends the result, the client echoes and takes it over.
// The ring is built even if the test fails.
int test_delay(void)
{
    status("Testing best frame delay...", false);
    int result = 0;
    unsigned int delta = 5;
    if (nw.mode == MODE_SERVER_ACTIVE) {
        std::vector<tick_t> times;
        uint8_t buf[PROBE_SIZE] = {0};
        for (int i = 0; i < PROBES && result == 0; ++i) {
            tick_t t = tick_now();
            util_dword_to_le_buf(buf, (uint32_t)t);
            if (!send_all(buf, PROBE_SIZE) || !recv_all(buf, PROBE_SIZE)) {
                result = -1;
                break;
            }
            times.push_back(tick_now_delta(t));
        }
        if (result == 0) {
            // Descending order puts the sixth-slowest of the 50 probes at index 5, so five
            // outliers are left out. At 50 frames per second a round trip of 40 ms is 2 frames,
            // which clamp_delay turns into 7.
            std::sort(times.begin(), times.end(), std::greater<tick_t>());
            double rtt = (double)times[5];
            delta = clamp_delay(rtt * vsync_get_refresh_frequency() / (double)tick_per_second());
            uint8_t n = (uint8_t)delta;
            if (!send_all(&n, 1)) {
                result = -1;
            }
        }
    } else {
        uint8_t buf[PROBE_SIZE];
        for (int i = 0; i < PROBES && result == 0; ++i) {
            if (!recv_all(buf, PROBE_SIZE) || !send_all(buf, PROBE_SIZE)) {
                result = -1;
            }
        }
        uint8_t n = 5;
        if (result == 0 && recv_all(&n, 1)) {
            // Same lower limit as in clamp_delay; a delay of 0 would break the ring arithmetic in
            // network_hook.
            delta = n < 5 ? 5 : n;
        }
    }
    // Lists left over from an earlier connection have to go before the slots are initialised
    // again.
    free_frames();
    event_image_list_destroy();
    nw.frame_delta = delta;
    nw.frames.resize(delta);
    for (event_list_t &l : nw.frames) {
        event_list_init(&l);
    }
    nw.current_frame = 0;
    nw.pipeline_full = false;
    event_image_list_init();
    // Gives the first frame its register dump; later frames get theirs from the trap armed at the
    // end of network_hook.
    interrupt_maincpu_trigger_trap(record_sync_trap, nullptr);
    char text[64];
    snprintf(text, sizeof text, "Using %u frames delay.", delta);
    status(text, true);
    log_debug(nw.log, "netplay connected with %u frames delta.", delta);
    return result;
}

// ---------------------------------------------------------------------------
// Connection traps.

void close_connection(void)
{
    if (nw.socket != nullptr) {
        okra_network_socket_close(nw.socket);
        // The null pointer makes later waits fail at once and tells network_hook that the
        // connection is already closed. The mode is left to the caller.
        nw.socket = nullptr;
    }
}

// Runs as a CPU trap after network_hook has accepted a client. A failure up to the sending of the
// snapshot just closes the socket and leaves MODE_SERVER, so the listener goes on accepting.
void server_connect_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    vsync_suspend_speed_eval();
    sound_suspend();
    char *name = archdep_private_tmpnam("netplay.osf");
    if (name == nullptr) {
        ui_error("Cannot create snapshot file %s", "");
        close_connection();
        return;
    }
    std::string path = name;
    lib_free(name);
    if (machine_write_snapshot(path.c_str(), 1, 1, 0) < 0) {
        ui_error("Cannot create snapshot file %s", path.c_str());
        archdep_private_tmpnam_remove(path.c_str());
        close_connection();
        return;
    }
    FILE *f = fopen(path.c_str(), "rb");
    // The name is removed before f is tested, so neither outcome leaves a file behind; the open
    // stream keeps the data readable.
    archdep_private_tmpnam_remove(path.c_str());
    if (f == nullptr) {
        ui_error("Cannot load snapshot file for transfer");
        close_connection();
        return;
    }
    std::vector<uint8_t> snap;
    int64_t size = archdep_file_size(f);
    if (size > 0 && size <= (int64_t)NETWORK_FRAME_LIMIT) {
        snap.resize((size_t)size);
        if (fread(snap.data(), 1, snap.size(), f) != snap.size()) {
            log_debug(nw.log, "network_server_connect_trap read failed.");
        }
    }
    fclose(f);
    status("Sending snapshot to client...", false);
    if (!send_frame(snap)) {
        ui_error("Cannot send snapshot to client");
        status("", false);
        close_connection();
        return;
    }
    nw.mode = MODE_SERVER_ACTIVE;
    event_list_t settings{nullptr, nullptr};
    event_list_init(&settings);
    resources_record_event_list(&settings);
    bool sent = send_frame(network_list_body(&settings));
    event_clear_list(&settings);
    // The delay test runs whether or not the settings went: it makes the
    // frame lists, and the next frame's send then finds a vanished client
    // and disconnects, where empty lists would leave the server "connected"
    // for good, dropping all local input.
    int delay = test_delay();
    if (!sent || delay < 0) {
        log_error(nw.log, "network_test_delay failed");
    }
}

// Finishes what network_connect_client began, in the order of the server's sends: first the
// settings frame, then the delay test. The snapshot already lies in the file.
void client_connect_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    vsync_suspend_speed_eval();
    sound_suspend();
    if (resources_set_event_safe() < 0) {
        ui_error("Warning! Failed to set netplay-safe settings.");
    }
    std::string path = nw.snapshot_file;
    nw.snapshot_file.clear();
    std::vector<uint8_t> body;
    // Null heads allow event_clear_list to run even if recv_frame fails before network_parse_body
    // has initialised the list.
    event_list_t settings{nullptr, nullptr};
    if (!recv_frame(body) || network_parse_body(body.data(), body.size(), &settings) < 0) {
        event_clear_list(&settings);
        close_connection();
        unlink(path.c_str());
        remote_disconnected();
        return;
    }
    if (!filter_peer_list(&settings, false)) {
        event_clear_list(&settings);
        unlink(path.c_str());
        remote_disconnected();
        return;
    }
    drop_ignored(&settings);
    // The settings are applied before the snapshot is read, so the machine is configured by the
    // time its state is loaded.
    event_playback_event_list(&settings);
    event_clear_list(&settings);
    int r = machine_read_snapshot(path.c_str(), 0);
    unlink(path.c_str());
    if (r < 0) {
        ui_error("Cannot open snapshot file %s", path.c_str());
        close_connection();
        return;
    }
    nw.mode = MODE_CLIENT;
    if (test_delay() < 0) {
        log_error(nw.log, "network_test_delay failed");
    }
}

void log_peer(okra_network_socket_t *s)
{
    char text[INET6_ADDRSTRLEN] = "?";
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (getpeername(s->sockfd, (struct sockaddr *)&ss, &len) == 0) {
        if (ss.ss_family == AF_INET) {
            inet_ntop(AF_INET, &((struct sockaddr_in *)&ss)->sin_addr, text, sizeof text);
        } else if (ss.ss_family == AF_INET6) {
            inet_ntop(AF_INET6, &((struct sockaddr_in6 *)&ss)->sin6_addr, text, sizeof text);
        }
    }
    log_message(nw.log, "Netplay client connected from %s.", text);
}

// Receives the peer's next frame list; false drops the peer.
bool receive_peer_list(event_list_t *list)
{
    uint32_t len = 0;
    for (;;) {
        // network_hook clears the flag before it calls, so this branch is taken only after a
        // marker has arrived. Until then recv_length gives the peer timeout_ms to answer.
        if (nw.suspended) {
            // a paused peer may stay away for long: wait in slices, and let
            // the user interface in between to disconnect or quit
            while (!wait_socket(POLLIN, 250)) {
                if (mainlock_is_emu_thread()) {
                    mainlock_yield();
                    mainlock_emu_thread_check_exit();
                }
                // The yield may have let network_disconnect run.
                if (nw.socket == nullptr) {
                    return false;
                }
            }
        }
        if (!recv_length(&len)) {
            return false;
        }
        // A zero length is the marker from network_suspend. The loop goes back to wait for the
        // real frame and skips further markers.
        if (len != 0) {
            break;
        }
        if (!nw.suspended) {
            status("Remote host suspending...", false);
            nw.suspended = true;
            vsync_suspend_speed_eval();
        }
    }
    if (nw.suspended) {
        status("", false);
        log_message(nw.log, "Remote host resumed.");
    }
    if (len > NETWORK_FRAME_LIMIT) {
        return false;
    }
    std::vector<uint8_t> body(len);
    if (!recv_all(body.data(), len)) {
        return false;
    }
    if (network_parse_body(body.data(), body.size(), list) < 0) {
        log_error(nw.log, "Malformed frame from the peer.");
        return false;
    }
    if (!filter_peer_list(list, true)) {
        return false;
    }
    drop_ignored(list);
    return true;
}

}  // namespace

void network_set_timeout_ms(int ms)
{
    // poll takes a negative time as endless and 0 as no wait at all, hence the minimum of 1.
    nw.timeout_ms = ms > 0 ? ms : 1;
}

void network_set_test_cut(int frames)
{
    nw.cut_after_frames = frames > 0 ? frames : 0;
}

int network_resources_init(void)
{
    nw.log = log_open("Network");
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int network_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

int network_start_server(void)
{
    if (nw.mode == MODE_SERVER_ACTIVE) {
        status("Client connected...", true);
        return -1;
    }
    if (nw.mode != MODE_IDLE) {
        return -1;
    }
    // An empty bind address serves this host only.
    const char *bind = nw.bind_address != nullptr && nw.bind_address[0] != '\0' ? nw.bind_address
                                                                               : "127.0.0.1";
    okra_network_socket_address_t *a = okra_network_address_generate(bind, (uint16_t)nw.port);
    if (a == nullptr) {
        return -1;
    }
    nw.listen_socket = okra_network_server(a);
    okra_network_address_close(a);
    if (nw.listen_socket == nullptr) {
        return -1;
    }
    if (resources_set_event_safe() < 0) {
        ui_error("Warning! Failed to set netplay-safe settings.");
    }
    nw.mode = MODE_SERVER;
    vsync_suspend_speed_eval();
    sound_suspend();
    status("Server is waiting for a client...", false);
    return 0;
}

// Connects and receives the snapshot in the caller, then leaves the rest to a CPU trap. A return
// of 0 means that the snapshot has arrived; the mode is still MODE_IDLE and network_connected()
// still false.
int network_connect_client(void)
{
    if (nw.mode != MODE_IDLE) {
        return -1;
    }
    vsync_suspend_speed_eval();
    char *name = nullptr;
    FILE *f = archdep_mkstemp_fd(&name, "wb");
    if (f == nullptr) {
        ui_error("Cannot create snapshot file. Select different history directory!");
        lib_free(name);
        return -1;
    }
    std::string path = name;
    lib_free(name);
    // Common exit while the temporary file is open. It closes f, so it must not be called after
    // the fclose further down.
    auto fail = [&](void) {
        fclose(f);
        unlink(path.c_str());
        return -1;
    };
    const char *server = nw.server_name != nullptr ? nw.server_name : "";
    okra_network_socket_address_t *a = okra_network_address_generate(server, (uint16_t)nw.port);
    if (a == nullptr) {
        ui_error("Cannot resolve %s", server);
        return fail();
    }
    nw.socket = okra_network_client(a);
    nw.frames_sent = 0;
    okra_network_address_close(a);
    if (nw.socket == nullptr) {
        ui_error("Cannot connect to %s (no server running on port %d).", server, nw.port);
        return fail();
    }
    status("Receiving snapshot from server...", false);
    std::vector<uint8_t> snap;
    if (!recv_frame(snap)) {
        close_connection();
        return fail();
    }
    if (fwrite(snap.data(), 1, snap.size(), f) != snap.size()) {
        log_debug(nw.log, "network_connect_client write failed.");
    }
    fclose(f);
    nw.snapshot_file = path;
    interrupt_maincpu_trigger_trap(client_connect_trap, nullptr);
    vsync_suspend_speed_eval();
    return 0;
}

void network_disconnect(void)
{
    close_connection();
    // A connected server drops only its client and keeps listening; a second call, now from
    // MODE_SERVER, closes the listener too.
    if (nw.mode == MODE_SERVER_ACTIVE) {
        nw.mode = MODE_SERVER;
    } else {
        if (nw.listen_socket != nullptr) {
            okra_network_socket_close(nw.listen_socket);
            nw.listen_socket = nullptr;
        }
        nw.mode = MODE_IDLE;
    }
    nw.suspended = false;
    status("Netplay disconnected...", true);
}

void network_shutdown(void)
{
    if (network_connected()) {
        network_disconnect();
    }
    // network_disconnect leaves a connected server's listener open, so it is closed here.
    if (nw.listen_socket != nullptr) {
        okra_network_socket_close(nw.listen_socket);
        nw.listen_socket = nullptr;
    }
    free_frames();
    lib_free(nw.server_name);
    lib_free(nw.bind_address);
    nw.server_name = nw.bind_address = nullptr;
    if (!nw.snapshot_file.empty()) {
        unlink(nw.snapshot_file.c_str());
        nw.snapshot_file.clear();
    }
}

int network_get_mode(void)
{
    return nw.mode;
}

bool network_connected(void)
{
    return nw.mode == MODE_SERVER_ACTIVE || nw.mode == MODE_CLIENT;
}

void network_event_record(unsigned int type, void *data, unsigned int size)
{
    if (!network_connected() || nw.frames.empty()) {
        return;
    }
    // An event without the right is left out at the source. The peer would discard it, and playing
    // it here alone would let the two machines drift apart.
    if (!network_record_allowed(type, (const uint8_t *)data, size, own_rights())) {
        return;
    }
    event_record_in_list(&nw.frames[nw.current_frame], type, data, size);
}

void network_attach_image(unsigned int unit, const char *path)
{
    if (!network_connected() || nw.frames.empty() || (own_rights() & 8) == 0) {
        return;
    }
    event_record_attach_in_list(&nw.frames[nw.current_frame], unit, 0, path, 1);
}

void network_suspend(void)
{
    if (!network_connected() || nw.suspended) {
        return;
    }
    // Four zero bytes are a bare length of 0, which receive_peer_list takes as a pause. The flag
    // stops further markers until network_hook has sent another frame.
    uint8_t zero[4] = {0, 0, 0, 0};
    send_all(zero, 4);
    nw.suspended = true;
}

// One pass closes and sends the current list, reads the peer's list once the ring is full, plays
// both and moves on. With a delta of 5, frames 0 to 3 are only sent; in the pass of frame 4
// read_frame is 0, and both sides play frame 0.
void network_hook(void)
{
    if (nw.mode == MODE_SERVER && nw.listen_socket != nullptr
        && okra_network_select_poll_one(nw.listen_socket) > 0) {
        nw.socket = okra_network_accept(nw.listen_socket);
        nw.frames_sent = 0;
        if (nw.socket != nullptr) {
            log_peer(nw.socket);
            interrupt_maincpu_trigger_trap(server_connect_trap, nullptr);
        }
    }
    if (!network_connected() || nw.frames.empty()) {
        return;
    }
    event_list_t &own = nw.frames[nw.current_frame];
    event_record_in_list(&own, EVENT_REC_LIST_END, nullptr, 0);
    // Sending has to come before receiving: if both sides first waited for the other's list,
    // neither would get one.
    if (!send_frame(network_list_body(&own))) {
        remote_disconnected();
        return;
    }
    nw.suspended = false;
    if (nw.current_frame == nw.frame_delta - 1) {
        nw.pipeline_full = true;
    }
    if (nw.pipeline_full) {
        event_list_t peer;
        // receive_peer_list can fail before the list is initialised, and the clear below then
        // needs null pointers.
        peer.base = peer.current = nullptr;
        // the suspend flag now tells whether the peer paused
        if (!receive_peer_list(&peer)) {
            event_clear_list(&peer);
            if (nw.socket != nullptr) {  // not already disconnected by the user
                remote_disconnected();
            }
            return;
        }
        event_list_t *mine = &nw.frames[nw.read_frame];
        // Each side holds the two lists in opposite roles. Sorting them by server and client gives
        // both instances the same playing order, so conflicting events of one frame end alike.
        event_list_t *server_list = nw.mode == MODE_SERVER_ACTIVE ? mine : &peer;
        event_list_t *client_list = nw.mode == MODE_SERVER_ACTIVE ? &peer : mine;
        // Compared while both lists still hold their records; the peer's is cleared before the
        // result is acted on.
        bool out_of_sync = sync_differs(server_list, client_list);
        event_playback_event_list(server_list);
        event_playback_event_list(client_list);
        event_clear_list(&peer);
        if (out_of_sync) {
            ui_error("Network out of sync - disconnecting.");
            log_message(nw.log, "Network out of sync - disconnecting.");
            network_disconnect();
            return;
        }
    }
    nw.current_frame = (nw.current_frame + 1) % nw.frame_delta;
    nw.read_frame = (nw.current_frame + 1) % nw.frame_delta;
    // Once the ring is full, the new current slot is the one just played, so its records can go.
    // With a delta of 5, frame 4 is followed by current_frame 0 and read_frame 1.
    event_clear_list(&nw.frames[nw.current_frame]);
    event_list_init(&nw.frames[nw.current_frame]);
    interrupt_maincpu_trigger_trap(record_sync_trap, nullptr);
}
