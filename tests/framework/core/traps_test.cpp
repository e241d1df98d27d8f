/*
 * Checks how traps are patched into memory, taken out again and run, using a 64 KiB array in place
 * of the machine's ROM. Each trap reaches that array through its read and write callbacks, which
 * also count the writes. The TrapDevice resources act as the switch: traps are written while at
 * least one of the devices used here is on. The trap list and the resources outlive a single test,
 * so the fixture turns devices off, refills the array and resets the counters before each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/traps.h"
#include "log_capture.h"

#include "c64/cpu/maincpu.h"

namespace {

uint8_t rom[0x10000];
int rom_writes = 0;
// Returned by handler(): 1 makes the CPU go on at the trap's resume address, 0 asks for the ROM
// instruction instead.
int handler_result = 1;
int handler_calls = 0;

uint8_t rom_read(uint16_t addr)
{
    return rom[addr];
}

void rom_write(uint16_t addr, uint8_t value)
{
    rom[addr] = value;
    rom_writes++;
}

int handler(void)
{
    handler_calls++;
    return handler_result;
}

// After the name come the trapped address, the resume address and the three bytes that must be
// found at the trapped address before it is patched.
const trap_t listen_trap = { "SerialListen", 0xed24, 0xedab, { 0x20, 0x97, 0xee }, handler, rom_read, rom_write };
const trap_t ready_trap = { "SerialReady", 0xeea9, 0xedab, { 0xad, 0x00, 0xdd }, handler, rom_read, rom_write };
// Expects bytes that a patched KERNAL does not have.
const trap_t odd_trap = { "TapeReceive", 0xf8a1, 0xfc93, { 0x20, 0xbd, 0xfc }, handler, rom_read, rom_write };

class TrapsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resources are registered once per process, so this is skipped when an earlier test has
        // already done it.
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        if (!resources_exists("TrapDevice8")) {
            ASSERT_EQ(traps_resources_init(), 0);
        }
        // Devices go off before the array and counters are reset, so a write caused by the switch
        // cannot count in the test.
        for (const char *n : { "TrapDevice1", "TrapDevice2", "TrapDevice4", "TrapDevice5", "TrapDevice6",
                               "TrapDevice7", "TrapDevice8", "TrapDevice9", "TrapDevice10",
                               "TrapDevice11" }) {
            ASSERT_EQ(resources_set_int(n, 0), 0);
        }
        std::memset(rom, 0xea, sizeof(rom));
        std::memcpy(&rom[0xed24], "\x20\x97\xee", 3);
        std::memcpy(&rom[0xeea9], "\xad\x00\xdd", 3);
        // The third byte is $00 where odd_trap expects $FC, so two bytes match and the last does
        // not.
        std::memcpy(&rom[0xf8a1], "\x20\xbd\x00", 3);
        rom_writes = 0;
        handler_calls = 0;
        handler_result = 1;
    }

    void TearDown() override
    {
        for (const char *n : { "TrapDevice8", "TrapDevice9" }) {
            resources_set_int(n, 0);
        }
        traps_shutdown();
    }
};

TEST_F(TrapsTest, AddedWhileDisabledIsListedButMemoryUnchanged)
{
    EXPECT_EQ(traps_add(&listen_trap), 0);
    EXPECT_EQ(traps_checkaddr(0xed24), 1);
    // Only the exact trapped address matches, not the check bytes that follow it.
    EXPECT_EQ(traps_checkaddr(0xed25), 0);
    EXPECT_EQ(rom[0xed24], 0x20);
    EXPECT_EQ(rom_writes, 0);
}

TEST_F(TrapsTest, FirstDeviceInstallsEveryTrapAndLastOneRestores)
{
    traps_add(&listen_trap);
    traps_add(&ready_trap);

    ASSERT_EQ(resources_set_int("TrapDevice8", 1), 0);
    EXPECT_EQ(rom[0xed24], TRAP_OPCODE);
    EXPECT_EQ(rom[0xeea9], TRAP_OPCODE);
    // One write per trap: only the first of the three bytes is replaced.
    EXPECT_EQ(rom_writes, 2);

    // A second device changes nothing in memory.
    ASSERT_EQ(resources_set_int("TrapDevice9", 1), 0);
    EXPECT_EQ(rom_writes, 2);

    ASSERT_EQ(resources_set_int("TrapDevice8", 0), 0);
    EXPECT_EQ(rom[0xed24], TRAP_OPCODE);
    ASSERT_EQ(resources_set_int("TrapDevice9", 0), 0);
    EXPECT_EQ(rom[0xed24], 0x20);
    EXPECT_EQ(rom[0xeea9], 0xad);
    // Two writes to install and two to restore. Turning device 9 on and device 8 off added none.
    EXPECT_EQ(rom_writes, 4);
}

TEST_F(TrapsTest, WrongCheckBytesLeaveTheTrapOut)
{
    ASSERT_EQ(resources_set_int("TrapDevice8", 1), 0);
    okra_test::LogCapture capture;
    // With a device already on, the check bytes are compared during the add itself.
    traps_add(&odd_trap);
    EXPECT_NE(capture.text().find("Incorrect checkbyte for trap `TapeReceive'.  Not installed."),
              std::string::npos);
    EXPECT_EQ(rom[0xf8a1], 0x20);
    EXPECT_EQ(rom_writes, 0);
}

TEST_F(TrapsTest, AddAndRemoveWhileEnabled)
{
    ASSERT_EQ(resources_set_int("TrapDevice8", 1), 0);
    traps_add(&ready_trap);
    EXPECT_EQ(rom[0xeea9], TRAP_OPCODE);
    EXPECT_EQ(traps_remove(&ready_trap), 0);
    EXPECT_EQ(rom[0xeea9], 0xad);
    EXPECT_EQ(traps_checkaddr(0xeea9), 0);

    okra_test::LogCapture capture;
    EXPECT_EQ(traps_remove(&ready_trap), -1);
    EXPECT_NE(capture.text().find("Trap `SerialReady' not found."), std::string::npos);
}

TEST_F(TrapsTest, HandlerResumesOrHandsBackTheRomInstruction)
{
    traps_add(&listen_trap);
    ASSERT_EQ(resources_set_int("TrapDevice8", 1), 0);

    maincpu_set_pc(0xed24);
    EXPECT_EQ(traps_handler(), 0);
    EXPECT_EQ(maincpu_get_pc(), 0xedabu);
    EXPECT_EQ(handler_calls, 1);

    handler_result = 0;
    maincpu_set_pc(0xed24);
    // The three ROM bytes are packed with the opcode lowest, here 0xee9720, and the PC stays on
    // the trap.
    EXPECT_EQ(traps_handler(), 0x20 | (0x97 << 8) | (0xee << 16));
    EXPECT_EQ(maincpu_get_pc(), 0xed24u);

    // No trap at the PC: the opcode is a JAM.
    maincpu_set_pc(0x1000);
    EXPECT_EQ(traps_handler(), -1);
    // The miss at $1000 did not reach the handler.
    EXPECT_EQ(handler_calls, 2);
}

TEST_F(TrapsTest, RefreshReinstallsAfterTheRomChanged)
{
    traps_add(&listen_trap);
    ASSERT_EQ(resources_set_int("TrapDevice8", 1), 0);
    // The memory behind the trap was reloaded with the original ROM.
    rom[0xed24] = 0x20;
    okra_test::LogCapture capture;
    // The trap is still listed and its check bytes match again, so the opcode is written back
    // without a new add.
    traps_refresh();
    EXPECT_EQ(rom[0xed24], TRAP_OPCODE);
}

}  // namespace
