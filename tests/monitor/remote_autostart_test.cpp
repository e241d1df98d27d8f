// The binary remote monitor's autostart ($DD) works as the text command:
// "image:PROGRAM" starts that program of the image, and an autostarted
// snapshot comes back to the monitor once it is restored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "remote_client.h"

using namespace remote_test;

namespace {

const uint32_t EVENT = 0xffffffffu;

bytes named(const std::string &s)
{
    return cat({{static_cast<uint8_t>(s.size())}, bytes(s.begin(), s.end())});
}

// "10 POKE 49152,<value>" as a BASIC program file.
std::string poke_program(const std::string &value)
{
    std::string line = std::string("\x97") + "49152," + value;
    unsigned int next = 0x0801 + 4 + static_cast<unsigned int>(line.size()) + 1;
    std::string prg = {'\x01', '\x08', static_cast<char>(next & 0xff), static_cast<char>(next >> 8), '\x0a', '\0'};
    return prg + line + std::string(3, '\0');
}

struct Session {
    int port = free_port();
    BackgroundOkra okra{okra_args({"-binarymonitor", "-binarymonitoraddress", address_of(port), "-warp",
                                   "-limitcycles", "400000000"})};
    BinaryClient client;
    uint32_t next_id = 1;

    Response ask(uint8_t command, const bytes &body)
    {
        uint32_t id = next_id++;
        client.request(command, body, id);
        Response r;
        EXPECT_TRUE(client.answer(id, r)) << "no answer to command " << int(command);
        return r;
    }
    // The byte at $C000, looked at every half second while the machine runs.
    bool c000_becomes(uint8_t value)
    {
        for (int i = 0; i < 120; ++i) {
            Response m;
            client.request(0x01, cat({{0}, le16(0xc000), le16(0xc000), {0}, le16(1)}), next_id);
            if (!client.answer(next_id++, m)) {
                return false;
            }
            if (m.body.size() == 3 && m.body[2] == value) {
                return true;
            }
            ask(0xaa, {});
            usleep(500000);
        }
        return false;
    }
};

}  // namespace

TEST(BinaryAutostart, ProgramOfAnImageAndSnapshotReturnToTheMonitor)
{
    std::string dir = okra_test::make_temp_dir("binauto");
    okra_test::write_file(dir + "/first.prg", poke_program("1"));
    okra_test::write_file(dir + "/second.prg", poke_program("42"));
    std::string d64 = dir + "/disk.d64";
    ASSERT_EQ(std::system(("cc1541 -q -n AUTO -f FIRST -w '" + dir + "/first.prg' -f SECOND -w '" + dir +
                           "/second.prg' '" + d64 + "' >/dev/null")
                              .c_str()),
              0);
    Session s;
    ASSERT_TRUE(s.client.connect_to(s.port));
    ASSERT_EQ(s.ask(0x81, {}).type, 0x81);

    Response started = s.ask(0xdd, cat({{1}, le16(0), named(d64 + ":SECOND")}));
    EXPECT_EQ(started.type, 0xdd);
    EXPECT_EQ(started.error, 0);
    EXPECT_TRUE(s.c000_becomes(42)) << "SECOND did not run";

    // A snapshot of the machine as it is, autostarted: after the reset and
    // the restore the monitor stops the machine again by itself.
    std::string snap = dir + "/s.osf";
    ASSERT_EQ(s.ask(0x41, cat({{0, 0}, named(snap)})).type, 0x41);
    Response restored = s.ask(0xdd, cat({{1}, le16(0), named(snap)}));
    EXPECT_EQ(restored.type, 0xdd);
    EXPECT_EQ(restored.error, 0);
    bool stopped = false;
    Response ev;
    s.client.events.clear();
    while (!stopped && s.client.next(ev, 60000)) {
        stopped = ev.id == EVENT && ev.type == 0x62;
    }
    EXPECT_TRUE(stopped) << "no stop after the snapshot was restored";
    EXPECT_EQ(s.ask(0xbb, {}).type, 0xbb);
    s.okra.wait();
}
