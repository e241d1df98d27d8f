// The user-port RS232 glue: the start bit pulls CIA2's FLAG, a received byte
// lands in CIA2's serial data register (only while the port shifts in).
#include <gtest/gtest.h>

#include <cstdint>

#include "c64cia_fixture.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64rsuser.h"

void c64_rsuser_test_handlers(void (**start_bit)(void), void (**byte_rx)(uint8_t));

namespace {

using C64RsUser = C64CiaFixture;

TEST_F(C64RsUser, StartBitAndByteReachCia2)
{
    c64_rsuser_init();
    void (*start_bit)(void) = nullptr;
    void (*byte_rx)(uint8_t) = nullptr;
    c64_rsuser_test_handlers(&start_bit, &byte_rx);
    cia2_read(0xdd0d);  // clear pending sources

    start_bit();
    run(4);
    EXPECT_EQ(cia2_read(0xdd0d) & 0x1f, 0x10) << "FLAG";

    byte_rx(0xa5);
    run(4);
    EXPECT_EQ(cia2_read(0xdd0c), 0xa5);
    EXPECT_EQ(cia2_read(0xdd0d) & 0x1f, 0x08) << "serial port";

    cia2_store(0xdd0e, 0x40);  // serial port as output: nothing shifts in
    run(4);
    cia2_read(0xdd0d);
    byte_rx(0x3c);
    run(4);
    EXPECT_NE(cia2_read(0xdd0c), 0x3c);
    EXPECT_EQ(cia2_read(0xdd0d) & 0x08, 0);
}

}  // namespace
