// Fast serial ("BurstMod"): CIA1's shift register wired to the drive's.
// A 1571 with its own DOS hears the computer announce itself as fast and
// then talks its error channel through the shift registers; a CMD HD's
// serial-bus VIA takes a byte the computer shifts out. The test plays the
// computer's side of the serial bus through CIA2 port A and CIA1.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "c64/bus/c64cia.h"
#include "c64/cpu/maincpu.h"
#include "chips/io/cia.h"
#include "chips/io/via.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive.h"
#include "drive/core/drivemem.h"
#include "drive/iec/iec.h"
#include "machine_child.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

// CIA2 port A bits that pull a line low through the port's inverters.
constexpr uint8_t kAtn = 0x08, kClk = 0x10, kData = 0x20;

void pull(uint8_t lines)
{
    ciacore_store(cia2, CIA_PRA, (uint8_t)(0x07 | lines));
}

bool clk_low(void)
{
    return !(iec_cpu_read(maincpu_clock) & 0x40);
}

bool data_low(void)
{
    return !(iec_cpu_read(maincpu_clock) & 0x80);
}

// Runs in steps of about 10 us until `done` holds; false after `limit` cycles.
bool wait_for(const std::function<bool(void)> &done, uint64_t limit)
{
    for (uint64_t spent = 0; spent < limit; spent += 10) {
        if (done()) {
            return true;
        }
        run_machine(10);
    }
    return done();
}

// The KERNAL's way of sending a byte under ATN (the computer holds CLK).
bool send_under_atn(uint8_t byte)
{
    pull(kAtn);  // ready to send
    if (!wait_for([] { return !data_low(); }, 2000)) {
        return false;
    }
    for (int bit = 0; bit < 8; ++bit) {
        uint8_t data = (byte >> bit) & 1 ? 0 : kData;
        pull(kAtn | kClk | data);
        run_machine(40);
        pull(kAtn | data);  // data valid
        run_machine(60);
        pull(kAtn | kClk);
    }
    return wait_for(data_low, 2000);  // the listener took it
}

// CIA1 shifts a byte out, clocked by timer A.
void shift_out(uint8_t byte)
{
    ciacore_store(cia1, CIA_TAL, 4);
    ciacore_store(cia1, CIA_TAH, 0);
    ciacore_store(cia1, CIA_CRA, 0x51);  // serial port out, timer A running
    ciacore_store(cia1, CIA_SDR, byte);
    run_machine(200);
}

// The announcement: one byte shifted out tells a 1571 the computer is
// fast. CIA1 then listens again.
void announce_fast(void)
{
    shift_out(0xff);
    ciacore_store(cia1, CIA_CRA, 0x11);  // serial port in
    ciacore_read(cia1, CIA_ICR);
}

// TALK 8, channel 15, then the turnaround: the drive takes CLK and talks.
void talk_error_channel(bool fast)
{
    if (fast) {
        announce_fast();
    }
    pull(kAtn | kClk);
    run_machine(1000);
    put_value("sent_talk", send_under_atn(0x48));
    put_value("sent_channel", send_under_atn(0x6f));
    pull(kData | kClk);
    run_machine(20);
    pull(kData);
}

// One byte through the shift registers, -1 when none came; sets eoi when
// the drive marked the last byte.
int receive_fast(bool *eoi)
{
    if (!wait_for([] { return !clk_low(); }, 20000)) {
        return -1;  // never ready to send
    }
    pull(0);  // ready for data
    if (!wait_for(clk_low, 250)) {
        *eoi = true;  // acknowledged as the KERNAL does
        pull(kData);
        run_machine(60);
        pull(0);
        if (!wait_for(clk_low, 2000)) {
            return -1;
        }
    }
    int got = -1;
    wait_for(
        [&] {
            if (ciacore_read(cia1, CIA_ICR) & 0x08) {
                got = ciacore_peek(cia1, CIA_SDR);
            }
            return got >= 0;
        },
        2000);
    pull(kData);  // taken
    return got;
}

void untalk(void)
{
    pull(kAtn | kClk);
    run_machine(1000);
    send_under_atn(0x5f);
    pull(0);
    run_machine(1000);
}

// The computer's side: port A as the KERNAL sets it up, no interrupt from
// CIA1, whose serial port listens.
void computer_ready(void)
{
    ciacore_store(cia1, CIA_ICR, 0x7f);
    ciacore_store(cia1, CIA_CRA, 0x00);
    ciacore_store(cia2, CIA_PRA, 0x07);
    ciacore_store(cia2, CIA_DDRA, 0x3f);
    run_machine(20000);
}

// With "announce" in the scenario's directory the computer first says it is fast.
void scenario_burst1571(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_machine(2000000);  // the DOS starts up
    computer_ready();
    talk_error_channel(okra_test::file_exists(machine_child::dir() + "/announce"));
    put_value("fast_host", (unit->ram[0x37] >> 6) & 1);
    std::string text;
    bool eoi = false;
    while (!eoi && text.size() < 60) {
        int byte = receive_fast(&eoi);
        if (byte < 0) {
            break;
        }
        text += (char)byte;
    }
    untalk();
    okra_test::write_file(machine_child::dir() + "/text", text);
    put_value("eoi", eoi);
    put_value("fast_after_untalk", (unit->ram[0x37] >> 6) & 1);
}

// A CMD HD on unit 8 whose VIA10 shifts in: the byte CIA1 shifts out.
void scenario_burst_cmdhd(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_machine(20000);
    computer_ready();
    drive_mem_store(unit, 0x800b, 0x0c);  // shift in under the external clock
    drive_mem_read(unit, 0x800a);         // the shift-register flag clear
    shift_out(0xa5);
    put_value("type", unit->type);
    put_value("sr_flag", (unit->cmdhd->via10->ifr & VIA_IM_SR) ? 1 : 0);
    put_value("sr", unit->cmdhd->via10->regs[VIA_SR]);
}

const bool registered = machine_child::add_scenario("burst1571", scenario_burst1571)
                        && machine_child::add_scenario("burst_cmdhd", scenario_burst_cmdhd);

TEST(BurstMod, A1571TalksThroughTheShiftRegistersOnceTheComputerSaysItIsFast)
{
    ASSERT_TRUE(registered);
    const struct {
        const char *burstmod;
        bool announce;
        const char *text;
    } cases[] = {
        {"1", true, "73,CBM DOS V3.0 1571,00,00\r"},
        // The DOS talks bit by bit: nothing arrives in CIA1.
        {"1", false, ""},
        // Without the modification the drive's bytes go nowhere.
        {"0", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "BurstMod " << c.burstmod << (c.announce ? " announced" : ""));
        std::string dir = okra_test::make_temp_dir("burst1571");
        if (c.announce) {
            okra_test::write_file(dir + "/announce", "");
        }
        machine_child::Result r =
            machine_child::run("burst1571", {"-drive8type", "1571", "-burstmod", c.burstmod}, dir);
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(r.values["sent_talk"], "1");
        EXPECT_EQ(r.values["sent_channel"], "1");
        EXPECT_EQ(okra_test::read_file(dir + "/text"), c.text);
        EXPECT_EQ(r.values["fast_host"], c.announce && c.burstmod[0] == '1' ? "1" : "0");
        // UNTALK ends the fast conversation.
        EXPECT_EQ(r.values["fast_after_untalk"], "0");
    }
}

TEST(BurstMod, TheCmdHdsSerialBusViaTakesTheComputersByte)
{
    ASSERT_TRUE(registered);
    std::string dir = okra_test::make_temp_dir("burstcmdhd");
    machine_child::Result r = machine_child::run(
        "burst_cmdhd",
        {"-drive8type", "4844", "-dosCMDHD", okra_test::fixture("drive", "cmdhdtest"), "-burstmod", "1"}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("type"), 4844);
    EXPECT_EQ(v("sr"), 0xa5);
    EXPECT_EQ(v("sr_flag"), 1);
}

}  // namespace
