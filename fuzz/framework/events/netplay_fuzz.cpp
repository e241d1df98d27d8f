// Network play's socket layer on the client side: a server on 127.0.0.1
// (this target) sends a start snapshot made once at start-up, then the
// input, and hangs up. The client takes the snapshot, the settings frame,
// the delay probes and the delay, and then one frame list per frame (an
// empty frame: the peer paused) until the connection ends or drops.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/events/event.h"
#include "framework/core/interrupt.h"
#include "framework/machine/machine.h"
#include "framework/events/network.h"
#include "framework/events/network_internal.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "fuzz_support.h"

namespace {

int listener = -1;
std::vector<uint8_t> start_frame;  // length and snapshot

void put_frame(std::string &out, const std::vector<uint8_t> &body)
{
    uint8_t len[4];
    util_dword_to_le_buf(len, (uint32_t)body.size());
    out.append(reinterpret_cast<const char *>(len), 4);
    out.append(body.begin(), body.end());
}

// A frame of the given records and the end record.
std::vector<uint8_t> list_body(const std::vector<std::pair<unsigned int, std::string>> &records)
{
    event_list_t list{nullptr, nullptr};
    event_list_init(&list);
    for (const auto &[type, data] : records) {
        event_record_in_list(&list, type, const_cast<char *>(data.data()), (unsigned int)data.size());
    }
    event_record_in_list(&list, EVENT_REC_LIST_END, nullptr, 0);
    std::vector<uint8_t> body = network_list_body(&list);
    event_clear_list(&list);
    return body;
}

// With OKRA_FUZZ_MAKE_SEEDS set: what a healthy server sends after the
// snapshot, also with a pause and with a key and a joystick in its frames.
void make_seeds(const char *dir)
{
    std::string head;
    put_frame(head, list_body({}));
    head.append(50 * 100, '\x11');  // the delay probes
    head.push_back(5);              // frames of delay
    std::string plain = head, paused = head, keys = head;
    for (int frame = 0; frame < 8; ++frame) {
        put_frame(plain, list_body({}));
        if (frame == 2) {
            put_frame(paused, {});
        }
        put_frame(paused, list_body({}));
        put_frame(keys, list_body({{EVENT_REC_JOYSTICK_VALUE, std::string("\x01\x00\x00\x00\x10\x00", 6)},
                                   {EVENT_REC_KEYBOARD_MATRIX, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8)}}));
    }
    for (const auto &[name, bytes] : {std::pair{"plain", plain}, {"paused", paused}, {"keys", keys}}) {
        FILE *f = fopen((std::string(dir) + "/" + name).c_str(), "wb");
        if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
            exit(1);
        }
    }
    exit(0);
}

// The server's side of one connection.
void serve(const uint8_t *data, size_t size)
{
    pollfd p{listener, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, 5000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return;
    }
    int fd;
    do {
        fd = accept(listener, nullptr, nullptr);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return;
    }
    if (okra_fuzz::send_all(fd, start_frame.data(), start_frame.size())) {
        okra_fuzz::send_all(fd, data, size);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    if (const char *dir = getenv("OKRA_FUZZ_MAKE_SEEDS")) {
        make_seeds(dir);
    }
    std::string snap = okra_fuzz::scratch_dir() + "/start.vsf";
    if (machine_write_snapshot(snap.c_str(), 0, 0, 0) < 0) {
        abort();
    }
    std::vector<uint8_t> bytes = okra_fuzz::read_file(snap);
    if (bytes.empty()) {
        abort();
    }
    start_frame.resize(4);
    util_dword_to_le_buf(start_frame.data(), (uint32_t)bytes.size());
    start_frame.insert(start_frame.end(), bytes.begin(), bytes.end());

    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 4) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        abort();
    }
    resources_set_string("NetworkServerName", "127.0.0.1");
    resources_set_int("NetworkServerPort", ntohs(a.sin_port));
    network_set_timeout_ms(2000);
    // Every start snapshot read restarts the sound: no device to open.
    resources_set_string("SoundDeviceName", "dummy");
    // The frames of the last connection stay until the program ends.
    atexit([] { network_shutdown(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536) {
        return 0;
    }
    std::thread server(serve, data, size);
    if (network_connect_client() == 0) {
        // The start snapshot is taken between two instructions, as is the
        // record of each frame's registers.
        interrupt_run_traps(maincpu_int_status, 0);
        for (int frame = 0; frame < 32 && network_connected(); ++frame) {
            network_hook();
            interrupt_run_traps(maincpu_int_status, 0);
        }
    }
    if (network_get_mode() != 0) {
        network_disconnect();
    }
    server.join();
    return 0;
}
