/*
 * Runs okra on a background thread and talks to its servers over loopback TCP, as text or as
 * length-prefixed binary messages. Text reads append to a kept string searched from a cursor,
 * while binary reads hand bytes straight to the caller, so bytes taken by one path are not seen by
 * the other. A connection has to be made first: with no open socket, sends do nothing and reads
 * report failure.
 */
#include "remote_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace remote_test {

std::string address_of(int port)
{
    return "ip4://127.0.0.1:" + std::to_string(port);
}

std::vector<std::string> okra_args(const std::vector<std::string> &extra)
{
    std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

BackgroundOkra::BackgroundOkra(const std::vector<std::string> &args, int timeout_seconds)
    : thread_([this, args, timeout_seconds] { result_ = okra_test::run_okra(args, {}, timeout_seconds); })
{
}

// Blocks until the run ends, because destroying a std::thread that is still joinable terminates
// the process.
BackgroundOkra::~BackgroundOkra()
{
    wait();
}

okra_test::RunResult BackgroundOkra::wait()
{
    // A thread can be joined once only, so later calls, the destructor's included, skip this and
    // use the stored result.
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    return result_;
}

TcpClient::~TcpClient()
{
    close_now();
}

bool TcpClient::connect_to(int port, int timeout_seconds)
{
    close_now();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (std::chrono::steady_clock::now() < until) {
        // A fresh socket for each attempt, since one whose connect failed can't be relied on for
        // another try.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(port));
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0) {
            return true;
        }
        close_now();
        usleep(100000);
    }
    return false;
}

void TcpClient::send_bytes(const bytes &data)
{
    size_t done = 0;
    while (fd_ >= 0 && done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process.
        ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void TcpClient::send_text(const std::string &t)
{
    send_bytes(bytes(t.begin(), t.end()));
}

bytes TcpClient::receive_some(int timeout_ms)
{
    bytes out;
    struct pollfd p {fd_, POLLIN, 0};
    if (fd_ >= 0 && poll(&p, 1, timeout_ms) > 0) {
        uint8_t buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            out.assign(buf, buf + n);
        }
    }
    // Empty stands for timeout, close and error alike; callers can't tell them apart here.
    return out;
}

bool TcpClient::receive_exact(uint8_t *out, size_t n, int timeout_ms)
{
    // One deadline covers all the pieces. On failure, bytes already read stay in out and are lost
    // to later reads.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t got = 0;
    while (got < n) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        struct pollfd p {fd_, POLLIN, 0};
        if (fd_ < 0 || left <= 0 || poll(&p, 1, left) <= 0) {
            return false;
        }
        ssize_t r = recv(fd_, out + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

bool TcpClient::read_until(const std::string &needle, int timeout_ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t at;
    // Searching again from the cursor finds a needle split over two receives. On failure the
    // cursor stays put, so a later call can still match.
    while ((at = text.find(needle, cursor)) == std::string::npos) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            return false;
        }
        bytes b = receive_some(left);
        if (b.empty()) {
            return false;
        }
        text.append(b.begin(), b.end());
    }
    cursor = at + needle.size();
    return true;
}

bool TcpClient::closed_by_peer(int timeout_ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        struct pollfd p {fd_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            // Data that arrives while waiting for the close is discarded, not added to text.
            uint8_t buf[4096];
            ssize_t r = recv(fd_, buf, sizeof buf, 0);
            if (r <= 0) {
                return true;
            }
        }
    }
    return false;
}

void TcpClient::close_now()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // Text left from this connection stays readable but can't satisfy a read_until on the next
    // one.
    cursor = text.size();
}

bytes le16(unsigned int v)
{
    // Low byte first: 0x1234 gives 34 12. Bits above the sixteenth are dropped.
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

bytes le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

bytes BinaryClient::frame(uint8_t command, const bytes &body, uint32_t id, uint8_t version)
{
    // The length counts the body alone. Command 1 with an 8-byte body and id 5 gives 02 02, 08 00
    // 00 00, 05 00 00 00, 01, then the body.
    return cat({{0x02, version}, le32(static_cast<uint32_t>(body.size())), le32(id), {command}, body});
}

void BinaryClient::request(uint8_t command, const bytes &body, uint32_t id, uint8_t version)
{
    send_bytes(frame(command, body, id, version));
}

bool BinaryClient::next(Response &out, int timeout_ms)
{
    // A response header is one byte longer than a request's, as it carries a type and an error
    // where the request has a command.
    uint8_t h[12];
    if (!receive_exact(h, sizeof h, timeout_ms) || h[0] != 0x02 || h[1] != 0x02) {
        return false;
    }
    out.length = static_cast<uint32_t>(h[2] | h[3] << 8 | h[4] << 16 | h[5] << 24);
    out.type = h[6];
    out.error = h[7];
    out.id = static_cast<uint32_t>(h[8] | h[9] << 8 | h[10] << 16 | static_cast<uint32_t>(h[11]) << 24);
    out.body.assign(out.length, 0);
    // The body gets its own full timeout, so one call can take up to twice timeout_ms.
    return out.length == 0 || receive_exact(out.body.data(), out.length, timeout_ms);
}

bool BinaryClient::answer(uint32_t id, Response &out, int timeout_ms)
{
    // The timeout restarts with each message, so a steady stream of events can prolong the wait.
    while (next(out, timeout_ms)) {
        if (out.id == id) {
            return true;
        }
        events.push_back(out);
    }
    return false;
}

}  // namespace remote_test
