// Clients of the two remote monitors for the tests: the okra program run
// in the background with its servers on free loopback ports, a TCP client,
// and the binary protocol's framing.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace remote_test {

typedef std::vector<uint8_t> bytes;

using okra_test::free_port;
std::string address_of(int port);

// okra run on its own thread until it ends.
class BackgroundOkra {
public:
    explicit BackgroundOkra(const std::vector<std::string> &args, int timeout_seconds = 100);
    ~BackgroundOkra();
    okra_test::RunResult wait();

private:
    std::thread thread_;
    okra_test::RunResult result_;
    bool joined_ = false;
};

// "-console -default -directory ROMS" and the given options.
std::vector<std::string> okra_args(const std::vector<std::string> &extra);

class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;
    // Retries until the server listens (or the time is up).
    bool connect_to(int port, int timeout_seconds = 30);
    void send_bytes(const bytes &data);
    void send_text(const std::string &text);
    // Whatever arrives within the time; empty when nothing did.
    bytes receive_some(int timeout_ms);
    // Exactly n bytes, or false when the peer closed or the time ran out.
    bool receive_exact(uint8_t *out, size_t n, int timeout_ms);
    // Reads until `needle` is in the received text past the cursor (the
    // text is kept); the cursor moves past it.
    bool read_until(const std::string &needle, int timeout_ms);
    // True when the server closes the connection within the time.
    bool closed_by_peer(int timeout_ms);
    void close_now();
    std::string text;  // everything read_until received
    size_t cursor = 0;

private:
    int fd_ = -1;
};

struct Response {
    uint8_t type = 0;
    uint8_t error = 0;
    uint32_t id = 0;
    bytes body;
    uint32_t length = 0;  // the length field
};

class BinaryClient : public TcpClient {
public:
    void request(uint8_t command, const bytes &body, uint32_t id, uint8_t version = 2);
    static bytes frame(uint8_t command, const bytes &body, uint32_t id, uint8_t version = 2);
    // The next message, event or response; false on timeout or close.
    bool next(Response &out, int timeout_ms = 20000);
    // The next message with this request id; events met on the way are kept.
    bool answer(uint32_t id, Response &out, int timeout_ms = 20000);
    std::vector<Response> events;
};

bytes le16(unsigned int v);
bytes le32(uint32_t v);
bytes cat(std::initializer_list<bytes> parts);

}  // namespace remote_test
