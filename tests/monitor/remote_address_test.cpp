// Where the remote monitors may listen: loopback addresses pass quietly,
// any other address is served with a warning (there is no authentication).
#include <gtest/gtest.h>

#include "framework/net/socket.h"
#include "monitor/monitor_remote.h"
#include "remote_client.h"

TEST(RemoteAddress, LoopbackOrNot)
{
    // The whole 127.x.x.x range counts as loopback, also when written as an IPv4-mapped IPv6
    // address. Wildcard addresses and an empty text do not, since they stand for every interface.
    const struct {
        const char *text;
        bool loopback;
    } cases[] = {
        {"ip4://127.0.0.1:6510", true}, {"ip4://127.9.8.7:1", true},  {"ip6://::1", true},
        {"ip6://::ffff:127.0.0.1", true}, {"ip4://0.0.0.0:6502", false}, {"ip4://10.0.0.1:1", false},
        {"ip6://", false},              {"", false},
    };
    for (const auto &c : cases) {
        okra_network_socket_address_t *a = okra_network_address_generate(c.text, 1);
        ASSERT_NE(a, nullptr) << c.text;
        EXPECT_EQ(monitor_remote_is_loopback(a), c.loopback) << c.text;
        // The generated address belongs to the caller, so each round closes its own.
        okra_network_address_close(a);
    }
}

TEST(RemoteAddress, ServingEveryInterfaceLogsAWarning)
{
    const char *const warning = "listens on a non-loopback address";
    for (bool everywhere : {false, true}) {
        // The two servers run in the same process and need a port each.
        int bport = remote_test::free_port(), tport = remote_test::free_port();
        std::string host = everywhere ? "ip4://0.0.0.0:" : "ip4://127.0.0.1:";
        okra_test::RunResult r = okra_test::run_okra(remote_test::okra_args(
            {"-binarymonitor", "-binarymonitoraddress", host + std::to_string(bport), "-remotemonitor",
             "-remotemonitoraddress", host + std::to_string(tport), "-limitcycles", "1000"}));
        std::string all = r.out + r.err;
        size_t n = 0;
        for (size_t at = all.find(warning); at != std::string::npos; at = all.find(warning, at + 1)) {
            ++n;
        }
        // Each of the two servers logs the warning for its own address, so the wildcard run has
        // two of them and the loopback run none.
        EXPECT_EQ(n, everywhere ? 2u : 0u) << all;
    }
}
