// PPI core: control words, port C halves, reads and peeks.
#include <gtest/gtest.h>

#include <string>

#include "chips/io/i8255a.h"

namespace {

// Records every slot call as "A=xx/p" (set) or "a/p" (get).
struct PpiRig {
    i8255a_state_t ppi{};
    std::string log;
    uint8_t pins = 0x5a;

    static PpiRig *of(i8255a_state_t *s) { return static_cast<PpiRig *>(s->owner); }
    static void put(i8255a_state_t *s, char what, uint8_t v, int port)
    {
        char buf[16];
        snprintf(buf, sizeof buf, "%c=%02x/%d ", what, v, port);
        of(s)->log += buf;
    }
    static uint8_t get(i8255a_state_t *s, char what, int port)
    {
        of(s)->log += std::string(1, what) + "/" + std::to_string(port) + " ";
        return of(s)->pins;
    }

    PpiRig()
    {
        ppi.owner = this;
        ppi.set_pa = [](i8255a_state_t *s, uint8_t v, int p) { put(s, 'A', v, p); };
        ppi.set_pb = [](i8255a_state_t *s, uint8_t v, int p) { put(s, 'B', v, p); };
        ppi.set_pc = [](i8255a_state_t *s, uint8_t v, int p) { put(s, 'C', v, p); };
        ppi.get_pa = [](i8255a_state_t *s, int p) { return get(s, 'a', p); };
        ppi.get_pb = [](i8255a_state_t *s, int p) { return get(s, 'b', p); };
        ppi.get_pc = [](i8255a_state_t *s, int p) { return get(s, 'c', p); };
        i8255a_reset(&ppi);
    }
};

TEST(I8255a, ResetPassesThePinsThrough)
{
    PpiRig rig;
    EXPECT_EQ(rig.log, "a/0 A=5a/0 b/1 B=5a/1 c/2 C=5a/2 ");
    EXPECT_EQ(i8255a_peek(&rig.ppi, 3), 0x1b);
}

TEST(I8255a, ControlWords)
{
    const struct {
        uint8_t control;
        const char *log;
        uint8_t stored;
    } rows[] = {
        {0x80, "A=11/3 B=22/3 C=33/3 ", 0x80},              // all outputs drive the latches
        {0x0f, "", 0x1b},                                    // bit set/reset: ignored
        {0x9b, "a/3 A=5a/3 b/3 B=5a/3 c/3 C=5a/3 ", 0x9b},  // all inputs
        {0x81, "A=11/3 B=22/3 c/3 C=3a/3 ", 0x81},          // PC lower half input
        {0xa0, "A=11/3 B=22/3 C=33/3 ", 0xa0},              // mode 1: used as mode 0
    };
    for (const auto &row : rows) {
        PpiRig rig;
        i8255a_store(&rig.ppi, 0, 0x11);
        i8255a_store(&rig.ppi, 1, 0x22);
        i8255a_store(&rig.ppi, 2, 0x33);
        rig.log.clear();
        i8255a_store(&rig.ppi, 3, row.control);
        EXPECT_EQ(rig.log, row.log) << std::hex << (int)row.control;
        EXPECT_EQ(i8255a_peek(&rig.ppi, 3), row.stored);
        EXPECT_EQ(i8255a_read(&rig.ppi, 3), 0xff);
    }
}

TEST(I8255a, PortCHalvesAndReads)
{
    PpiRig rig;
    i8255a_store(&rig.ppi, 3, 0x81);  // PC lower input, upper output
    rig.log.clear();
    i8255a_store(&rig.ppi, 2, 0xc3);
    EXPECT_EQ(rig.log, "c/2 C=ca/2 ");
    rig.log.clear();
    EXPECT_EQ(i8255a_read(&rig.ppi, 2), 0xca);
    EXPECT_EQ(i8255a_peek(&rig.ppi, 2), 0xca);
    EXPECT_EQ(rig.log, "c/2 c/6 ");
    // Outputs read back their latches; inputs the pins, peeks with port + 4.
    i8255a_store(&rig.ppi, 0, 0x77);
    EXPECT_EQ(i8255a_read(&rig.ppi, 0), 0x77);
    i8255a_store(&rig.ppi, 3, 0x9b);
    rig.log.clear();
    EXPECT_EQ(i8255a_peek(&rig.ppi, 1), 0x5a);
    i8255a_store(&rig.ppi, 2, 0x00);  // all inputs: no output
    EXPECT_EQ(rig.log, "b/5 ");
    EXPECT_EQ(i8255a_peek(&rig.ppi, 7), 0x9b);
}

}  // namespace
