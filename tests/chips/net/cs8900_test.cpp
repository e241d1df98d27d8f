// The CS8900a in-process on the fake capture library: the PacketPage and its
// write rules, the transmit handshake, the receive poll on RxEvent, the
// destination filter and side-effect-free peeks.
#include <gtest/gtest.h>

#include <vector>

#include "chips/net/cs8900.h"
#include "framework/core/crc32.h"
#include "framework/net/rawnet.h"
#include "framework/settings/resources.h"
#include "support/fake_pcap.h"

namespace {

using okra_test::FakePcap;

const std::vector<uint8_t> kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

class Cs8900 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("ETHERNET_DRIVER")) {
            if (!resources_exists("LogLimit")) {
                resources_init("C64");
            }
            ASSERT_EQ(rawnet_resources_init(), 0);
        }
        fake = &FakePcap::install();
        ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
        ASSERT_EQ(cs8900_init(), 0);
        ASSERT_EQ(cs8900_activate("fake0"), 0);
    }
    void TearDown() override
    {
        cs8900_deactivate();
        FakePcap::uninstall();
    }

    static void store16(uint16_t port, uint16_t value)
    {
        cs8900_store(port, (uint8_t)value);
        cs8900_store((uint16_t)(port + 1), (uint8_t)(value >> 8));
    }
    static uint16_t read16(uint16_t port)
    {
        uint8_t lo = cs8900_read(port);
        return (uint16_t)(lo | (cs8900_read((uint16_t)(port + 1)) << 8));
    }
    static void pp_write(uint16_t offset, uint16_t value)
    {
        store16(0xa, offset);
        store16(0xc, value);
    }
    static uint16_t pp_read(uint16_t offset)
    {
        store16(0xa, offset);
        return read16(0xc);
    }
    void set_mac(void)
    {
        for (int i = 0; i < 6; i += 2) {
            pp_write((uint16_t)(0x0158 + i), (uint16_t)(kMac[i] | (kMac[i + 1] << 8)));
        }
    }
    // Receiver and transmitter on, the MAC set, RxCTL as given.
    void line_up(uint16_t rxctl)
    {
        set_mac();
        pp_write(0x0104, rxctl);
        pp_write(0x0112, 0x00c0);
    }
    // The bytes the 64 reads from the receive data port: RxStatus and
    // RxLength high byte first, then the frame.
    static std::vector<uint8_t> read_frame(void)
    {
        std::vector<uint8_t> got;
        uint16_t status = (uint16_t)(cs8900_read(1) << 8);
        status |= cs8900_read(0);
        uint16_t length = (uint16_t)(cs8900_read(1) << 8);
        length |= cs8900_read(0);
        EXPECT_NE(status & 0x0100, 0);
        for (unsigned int i = 0; i < length; i += 2) {
            got.push_back(cs8900_read(0));
            got.push_back(cs8900_read(1));
        }
        got.resize(length);
        return got;
    }
    static std::vector<uint8_t> frame_to(const std::vector<uint8_t> &dest, size_t size)
    {
        std::vector<uint8_t> f(size);
        for (size_t i = 0; i < size; i++) {
            f[i] = (uint8_t)(i * 7 + 3);
        }
        std::copy(dest.begin(), dest.end(), f.begin());
        return f;
    }

    FakePcap *fake = nullptr;
};

TEST_F(Cs8900, ResetValuesAndReadRules)
{
    struct Case {
        uint16_t offset;
        uint16_t value;
    };
    const Case cases[] = {
        {0x0000, 0x630e}, {0x0002, 0x0900},  // product id 0E 63 00 09
        {0x0020, 0x0300}, {0x0022, 0x0004}, {0x0024, 0x0003}, {0x0104, 0x0005},
        {0x0112, 0x0013}, {0x0134, 0x1294},  // LineST: link up
        {0x0136, 0x0896}, {0x0138, 0x0018}, {0x0144, 0x0009},
        {0x0004, 0x0300}, {0x0110, 0x0300}, {0x0142, 0x0300}, {0x0200, 0x0300},  // reserved
        {0x0400, 0x0000}, {0x0404, 0x0000}, {0x0a00, 0x0000},  // frame areas read 0
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pp_read(c.offset), c.value) << std::hex << c.offset;
    }
    // the pointer reads back with bits 12 and 13 set
    store16(0xa, 0x0104);
    EXPECT_EQ(read16(0xa), 0x3104);
    cs8900_dump();
}

TEST_F(Cs8900, WriteRulesKeepRegisterIds)
{
    struct Case {
        uint16_t offset;
        uint16_t written;
        uint16_t read;
    };
    const Case cases[] = {
        {0x0104, 0x0000, 0x0005},  // RxCTL: the id stays in bits 0-5
        {0x0104, 0x0d00, 0x0d05}, {0x0104, 0x0d05, 0x0d05},
        {0x0106, 0xffc0, 0xffc7},  // TxCFG
        {0x0144, 0xffc0, 0x33c9},  // TxCMD masked, id ORed in
        {0x0146, 0xf123, 0x0123},  // TxLength: 12 bits
        {0x0022, 0x1234, 0x1234}, {0x0026, 0x1234, 0x0000}, {0x0028, 0x1234, 0x0000},
        {0x0124, 0x1234, 0x0004},  // events are read-only
        {0x0000, 0x1234, 0x630e},
    };
    for (const Case &c : cases) {
        pp_write(c.offset, c.written);
        EXPECT_EQ(pp_read(c.offset), c.read) << std::hex << c.offset << " " << c.written;
    }
    // a byte written to port 4 is combined with the other byte of the pair
    store16(0x4, 0x00c9);
    cs8900_store(0x5, 0x03);
    EXPECT_EQ(pp_read(0x0144), 0x03c9);
}

TEST_F(Cs8900, AutoIncrementWalksThePacketPage)
{
    store16(0xa, 0x8158);
    for (int i = 0; i < 6; i++) {
        cs8900_store((uint16_t)(0xc + (i & 1)), kMac[i]);
    }
    EXPECT_EQ(read16(0xa) & 0x0fff, 0x015e);
    store16(0xa, 0x8158);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(cs8900_read((uint16_t)(0xc + (i & 1))), kMac[i]);
    }
    // the MAC survives a reset by SelfCTL bit 6
    pp_write(0x0114, 0x0040);
    EXPECT_EQ(pp_read(0x0158), kMac[0] | (kMac[1] << 8));
    EXPECT_EQ(pp_read(0x0104), 0x0005);
}

TEST_F(Cs8900, TransmitHandsTheFrameToTheDriver)
{
    line_up(0x0d05);
    for (size_t size : {60u, 61u}) {
        std::vector<uint8_t> frame = frame_to({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, size);
        store16(0x4, 0x00c9);
        store16(0x6, (uint16_t)size);
        EXPECT_EQ(pp_read(0x0138) & 0x0100, 0x0100);  // Rdy4TxNOW, high byte read last
        for (size_t i = 0; i < size; i++) {
            cs8900_store((uint16_t)(i & 1), frame[i]);
        }
        ASSERT_FALSE(fake->sent.empty());
        EXPECT_EQ(fake->sent.back(), frame);
        EXPECT_EQ(pp_read(0x0138) & 0x0180, 0);
    }
    EXPECT_EQ(fake->sent.size(), 2u);
}

TEST_F(Cs8900, TxLengthLimits)
{
    line_up(0x0d05);
    struct Case {
        uint16_t length;
        bool inhibit_crc;
        uint16_t busst;  // bits 7 and 8 after the length
        bool fills;      // the frame is taken
    };
    const Case cases[] = {
        {1514, false, 0x0100, true},  {1515, false, 0x0080, false}, {1516, false, 0x0080, false},
        {1516, true, 0x0100, true},   {1518, true, 0x0100, true},   {1519, true, 0x0080, false},
        {3, false, 0x0100, false},    {4, false, 0x0100, true},
    };
    for (const Case &c : cases) {
        size_t before = fake->sent.size();
        store16(0x4, c.inhibit_crc ? 0x10c9 : 0x00c9);
        store16(0x6, c.length);
        EXPECT_EQ(pp_read(0x0138) & 0x0180, c.busst) << c.length;
        for (unsigned int i = 0; i < c.length; i++) {
            cs8900_store((uint16_t)(i & 1), (uint8_t)i);
        }
        EXPECT_EQ(fake->sent.size(), before + (c.fills ? 1 : 0)) << c.length;
    }
}

// A program may write the data ports in any pattern: only the odd port moves
// the position, so writes to it alone run twice as fast as the count. Every
// byte stays inside the frame, and the frame goes out at its length.
TEST_F(Cs8900, DataPortPatternsStayInsideTheFrame)
{
    struct Case {
        const char *what;
        uint16_t length;
        bool inhibit_crc;
        uint16_t (*port)(unsigned int i);
    };
    const Case cases[] = {
        {"odd port only", 1514, false, [](unsigned int) -> uint16_t { return 1; }},
        {"odd port only, longest frame", 1518, true, [](unsigned int) -> uint16_t { return 3; }},
        {"even port only", 1514, false, [](unsigned int) -> uint16_t { return 0; }},
        {"odd twice per even", 999, false,
         [](unsigned int i) -> uint16_t { return i % 3 == 0 ? 2 : 1; }},
    };
    for (const Case &c : cases) {
        pp_write(0x0114, 0x0040);  // reset: the frame area is zero again
        line_up(0x0d05);
        store16(0x4, c.inhibit_crc ? 0x10c9 : 0x00c9);
        store16(0x6, c.length);
        ASSERT_EQ(pp_read(0x0138) & 0x0100, 0x0100) << c.what;
        // Where the chip puts each byte: the pair's position, +1 at an odd port.
        std::vector<uint8_t> expected(c.length, 0);
        unsigned int pos = 0;
        for (unsigned int i = 0; i < c.length; i++) {
            uint16_t port = c.port(i);
            uint8_t value = (uint8_t)(i * 5 + 1);
            unsigned int at = pos + (port & 1);
            if (at < c.length) {
                expected[at] = value;
            }
            pos += (port & 1) ? 2 : 0;
            cs8900_store(port, value);
        }
        ASSERT_EQ(fake->sent.size(), 1u) << c.what;
        EXPECT_EQ(fake->sent.back(), expected) << c.what;
        fake->sent.clear();
        // The chip goes on working: the identification and a short frame.
        EXPECT_EQ(pp_read(0x0000), 0x630e) << c.what;
        store16(0x4, 0x00c9);
        store16(0x6, 60);
        pp_read(0x0138);
        for (unsigned int i = 0; i < 60; i++) {
            cs8900_store((uint16_t)(i & 1), 0x11);
        }
        ASSERT_EQ(fake->sent.size(), 1u) << c.what;
        EXPECT_EQ(fake->sent.back(), std::vector<uint8_t>(60, 0x11)) << c.what;
        fake->sent.clear();
    }
}

// Reads of the even receive port alone run ahead of the frame the same way;
// they end with the frame and stay inside the chip's memory.
TEST_F(Cs8900, EvenReceivePortReadsEndWithTheFrame)
{
    line_up(0x0505);
    std::vector<uint8_t> mine = frame_to(kMac, 1518);
    fake->incoming.push_back(mine);
    ASSERT_EQ(pp_read(0x0124) & 0x0100, 0x0100);
    for (unsigned int i = 0; i < 1518 + 4; i++) {
        cs8900_read(0);
    }
    EXPECT_EQ(cs8900_read(0), 0);  // no frame left
    EXPECT_EQ(cs8900_read(1), 0);
}

TEST_F(Cs8900, TransmitterOffSendsNothing)
{
    set_mac();
    store16(0x4, 0x00c9);
    store16(0x6, 60);
    pp_read(0x0138);
    for (int i = 0; i < 60; i++) {
        cs8900_store((uint16_t)(i & 1), 0x55);
    }
    EXPECT_TRUE(fake->sent.empty());
}

TEST_F(Cs8900, ReceivesTheFrameForItsMacAndDropsOthers)
{
    line_up(0x0505);  // IndividualA, RxOKA; not promiscuous
    std::vector<uint8_t> mine = frame_to(kMac, 61);
    fake->incoming.push_back(frame_to({0x02, 0, 0, 0, 0, 9}, 80));
    fake->incoming.push_back(mine);
    EXPECT_EQ(pp_read(0x0124), 0x2504);  // RxOK, IndividualAdr, shorter than 64 bytes
    std::vector<uint8_t> got = read_frame();
    mine.push_back(0);  // padded to an even length
    EXPECT_EQ(got, mine);
    EXPECT_EQ(cs8900_read(0), 0);  // nothing left
    EXPECT_TRUE(fake->incoming.empty());

    fake->incoming.push_back(frame_to({0x02, 0, 0, 0, 0, 9}, 80));
    EXPECT_EQ(pp_read(0x0124), 0x0004);  // dropped
    EXPECT_EQ(pp_read(0x0400), 0x0000);
}

TEST_F(Cs8900, RxEventPollsOncePerPairOfBytes)
{
    line_up(0x0505);
    int before = fake->dispatches;
    store16(0xa, 0x0124);
    cs8900_read(0xc);
    cs8900_read(0xd);
    EXPECT_EQ(fake->dispatches, before + 1);  // at the low byte
    cs8900_read(0xc);
    cs8900_read(0xc);
    EXPECT_EQ(fake->dispatches, before + 3);  // the same byte twice polls twice
    // with the receiver off nothing is fetched
    pp_write(0x0112, 0x0080);
    cs8900_read(0xc);
    cs8900_read(0xc);
    EXPECT_EQ(fake->dispatches, before + 3);
}

TEST_F(Cs8900, PeekNeitherConsumesNorPolls)
{
    line_up(0x0505);
    std::vector<uint8_t> mine = frame_to(kMac, 64);
    fake->incoming.push_back(mine);
    pp_read(0x0124);
    int polls = fake->dispatches;
    store16(0xa, 0x8124);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(cs8900_peek(0xc), 0x04);
        EXPECT_EQ(cs8900_peek(0xd), 0x05);
        EXPECT_EQ(cs8900_peek(1), 0x05);  // RxStatus high byte, not taken
    }
    EXPECT_EQ(fake->dispatches, polls);
    EXPECT_EQ(cs8900_peek(0xa), 0x24);  // no auto-increment either
    store16(0xa, 0x0000);
    EXPECT_EQ(read_frame(), mine);
}

TEST_F(Cs8900, DestinationFilter)
{
    const std::vector<uint8_t> other = {0x02, 0x99, 0x88, 0x77, 0x66, 0x55};
    const std::vector<uint8_t> group = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    const std::vector<uint8_t> all = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    auto hash_of = [](const std::vector<uint8_t> &d) { return (~crc32_buf(d.data(), 6)) >> 26; };
    struct Case {
        const std::vector<uint8_t> *dest;
        uint16_t rxctl;
        bool hash_bit;  // the destination's bit set in the logical address filter
        int accept, individual, broadcast, multicast, hashed;
    };
    const Case cases[] = {
        {&kMac, 0x0405, false, 1, 1, 0, 0, 0},   // IndividualA
        {&kMac, 0x0005, false, 0, 1, 0, 0, 0},
        {&kMac, 0x0085, false, 1, 1, 0, 0, 0},   // PromiscuousA
        {&all, 0x0805, false, 1, 0, 1, 0, 0},    // BroadcastA
        {&all, 0x0405, false, 0, 0, 1, 0, 0},
        {&other, 0x0c05, false, 0, 0, 0, 0, 0},
        {&other, 0x0085, false, 1, 0, 0, 0, 0},
        {&other, 0x0045, true, 1, 0, 0, 0, 1},   // IAHashA
        {&other, 0x0005, true, 0, 0, 0, 0, 1},
        {&group, 0x0205, true, 1, 0, 0, 1, 0},   // MulticastA
        {&group, 0x0045, true, 0, 0, 0, 1, 0},
    };
    set_mac();
    for (const Case &c : cases) {
        pp_write(0x0104, c.rxctl);
        unsigned int h = hash_of(*c.dest);
        for (uint16_t o = 0x0150; o < 0x0158; o += 2) {
            pp_write(o, 0);
        }
        if (c.hash_bit) {
            uint16_t o = (uint16_t)(0x0150 + (h / 16) * 2);
            pp_write(o, (uint16_t)(1u << (h % 16)));
        }
        int hashed = -1, index = -1, individual = -1, broadcast = -1, multicast = -1;
        std::vector<uint8_t> frame = frame_to(*c.dest, 64);
        int accept = cs8900_should_accept(frame.data(), 64, &hashed, &index, &individual,
                                          &broadcast, &multicast);
        SCOPED_TRACE(testing::Message() << std::hex << (int)(*c.dest)[0] << " rxctl " << c.rxctl);
        EXPECT_EQ(accept, c.accept);
        EXPECT_EQ(individual, c.individual);
        EXPECT_EQ(broadcast, c.broadcast);
        EXPECT_EQ(multicast, c.multicast);
        EXPECT_EQ(hashed, c.hashed);
        if (c.hash_bit) {
            EXPECT_EQ(index, (int)h);
        }
    }
    int out[5];
    EXPECT_EQ(cs8900_should_accept(kMac.data(), 5, &out[0], &out[1], &out[2], &out[3], &out[4]), 0);
}

TEST_F(Cs8900, HashedFrameCarriesItsIndexInRxEvent)
{
    const std::vector<uint8_t> other = {0x02, 0x99, 0x88, 0x77, 0x66, 0x55};
    unsigned int h = (~crc32_buf(other.data(), 6)) >> 26;
    line_up(0x0145);  // IAHashA, RxOKA
    pp_write((uint16_t)(0x0150 + (h / 16) * 2), (uint16_t)(1u << (h % 16)));
    fake->incoming.push_back(frame_to(other, 100));
    EXPECT_EQ(pp_read(0x0124), 0x0004 | 0x0100 | 0x0040 | (h << 9));
}

TEST(Cs8900Inactive, FailedActivationLeavesItInactive)
{
    if (!resources_exists("ETHERNET_DRIVER")) {
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
        }
        ASSERT_EQ(rawnet_resources_init(), 0);
    }
    FakePcap &fake = FakePcap::install();
    ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
    fake.refuse_open = true;
    EXPECT_EQ(cs8900_activate("fake0"), -2);
    EXPECT_FALSE(cs8900_is_active());
    EXPECT_EQ(cs8900_read(0xc), 0);
    cs8900_store(0xc, 1);  // no buffers: nothing happens
    fake.refuse_open = false;
    fake.link_type = 105;  // not Ethernet
    EXPECT_EQ(cs8900_activate("fake0"), -2);
    EXPECT_FALSE(fake.is_open());
    FakePcap::uninstall();
}

}  // namespace
