// The user port: device selection with its refusals, line routing, the
// small devices and the snapshot module.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/userport/userport.h"
#include "sound/sampler.h"
#include "support/test_support.h"

namespace {

std::string captured(const std::function<void()> &f)
{
    return okra_test::captured_stdout(f);
}

struct Userport : public ::testing::Test {
    void SetUp() override
    {
        // The resource system comes first, because the log and the user port register their
        // settings in it.
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(userport_resources_init(), 0);
        userport_enable(1);
    }
    void TearDown() override
    {
        // The device is detached while its resources still exist, and the shutdowns then run in
        // the reverse order of the set-up.
        resources_set_int("UserportDevice", 0);
        userport_resources_shutdown();
        resources_shutdown();
    }
    int select(int id)
    {
        return resources_set_int("UserportDevice", id);
    }
};

TEST_F(Userport, SelectionRefusesBadIdsAndUnregisteredDevices)
{
    std::string log = captured([&] {
        // Ids outside the valid range are refused silently. Id 5 below is inside the range but has
        // no device behind it, and that case is logged.
        EXPECT_EQ(select(29), -1);
        EXPECT_EQ(select(-1), -1);
    });
    EXPECT_EQ(log.find("not registered"), std::string::npos) << "no message";
    log = captured([&] { EXPECT_EQ(select(5), -1); });
    EXPECT_NE(log.find("Selected userport device 5 is not registered"), std::string::npos) << log;
    EXPECT_EQ(userport_get_active_device(), 0);
    EXPECT_EQ(select(USERPORT_DEVICE_IO_SIMULATION), 0);
    EXPECT_EQ(userport_get_active_device(), USERPORT_DEVICE_IO_SIMULATION);

    userport_desc_s *list = userport_get_valid_devices(1);
    // "None" has to come first, and an entry with an empty name ends the list, so the loop needs
    // no count.
    EXPECT_STREQ(list[0].name, "None");
    int n = 0;
    while (list[n].name[0] != '\0') {
        if (n > 0) {
            EXPECT_LE(list[n - 1].device_type, list[n].device_type) << "sorted by type";
        }
        n++;
    }
    EXPECT_GE(n, 7);
    // The caller owns the returned array and must free it with delete[].
    delete[] list;
    EXPECT_STREQ(userport_get_device_type_desc(6), "Sampler");
    EXPECT_EQ(userport_get_device_type_desc(9), nullptr);
}

TEST_F(Userport, IoSimulationAndAnAbsentPort)
{
    ASSERT_EQ(select(USERPORT_DEVICE_IO_SIMULATION), 0);
    userport_io_sim_set_pbx_in(0x5a);
    EXPECT_EQ(userport_read_pbx(0xff), 0x5a);
    userport_store_pbx(0x33, 0);
    EXPECT_EQ(userport_io_sim_get_pbx_out(), 0x33);
    // With the port disabled, reads float to 0xff and stores never reach the device, so the last
    // output stays 0x33 and 0x44 is lost.
    userport_enable(0);
    EXPECT_EQ(userport_read_pbx(0xff), 0xff) << "the model has no user port";
    userport_store_pbx(0x44, 0);
    EXPECT_EQ(userport_io_sim_get_pbx_out(), 0x33);
    userport_enable(1);
    // Selecting the device again clears its lines.
    ASSERT_EQ(select(0), 0);
    // The input set to 0x5a earlier must be gone, so the expected 0x00 shows that a new selection
    // starts from cleared lines.
    ASSERT_EQ(select(USERPORT_DEVICE_IO_SIMULATION), 0);
    EXPECT_EQ(userport_read_pbx(0xff), 0x00);
}

// The DigiMAX's registers as its snapshot module holds them.
std::vector<uint8_t> digimax_registers()
{
    std::string path = okra_test::make_temp_dir("digimax") + "/digimax.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    // The registers are read back through the snapshot, so the test checks what the module stores
    // without reaching into the device.
    EXPECT_EQ(userport_snapshot_write_module(s), 0);
    snapshot_close(s);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    snapshot_module_t *m = snapshot_module_open(s, "UPDIGIMAX", &major, &minor);
    // Five bytes are read but the first is not a register, so the return drops it and hands back
    // the four converter values.
    std::vector<uint8_t> regs(5);
    for (uint8_t &b : regs) {
        snapshot_module_read_byte(m, &b);
    }
    snapshot_module_close(m);
    snapshot_close(s);
    return {regs.begin() + 1, regs.end()};
}

TEST_F(Userport, DigimaxConverterFollowsPa2AndPa3)
{
    // PA2 and PA3 choose the register for the next port-B store. As PA2,PA3 pairs: 0,0 puts 0x41
    // in register 1; 1,0 puts 0x42 in register 0; 1,1 puts 0x43 in register 2; 0,1 puts 0x44 in
    // register 3. That gives the order 42 41 43 44.
    ASSERT_EQ(select(USERPORT_DEVICE_DIGIMAX), 0);
    userport_store_pa2(0);
    userport_store_pa3(0);
    userport_store_pbx(0x41, 0);
    userport_store_pa2(1);
    userport_store_pbx(0x42, 0);
    userport_store_pa3(1);
    userport_store_pbx(0x43, 0);
    userport_store_pa2(0);
    userport_store_pbx(0x44, 0);
    EXPECT_EQ(digimax_registers(), (std::vector<uint8_t>{0x42, 0x41, 0x43, 0x44}));
}

TEST_F(Userport, SamplerReadsItsNibbleOnlyWithPa2Low)
{
    ASSERT_EQ(select(USERPORT_DEVICE_4BIT_SAMPLER), 0);
    userport_store_pa2(1);
    // With PA2 high the sampler does not drive the port, so the value passed in comes back
    // unchanged.
    EXPECT_EQ(userport_read_pbx(0xff), 0xff);
    userport_store_pa2(0);
    // The mask limits the check to the four sampler lines; PB4-PB7 are not part of it.
    EXPECT_EQ(userport_read_pbx(0xff) & 0x0f, 0) << "PB0-PB3 read 0";
}

// A user-port sampler refused the host input (a sampler cartridge holds it)
// leaves that hold alone when it is deselected.
TEST_F(Userport, RefusedSamplerLeavesTheOtherHoldAlone)
{
    // The callbacks can use this variable without capturing it because it is static. It holds the
    // channel count of the open input: 1 for mono, 2 for stereo and 0 when closed.
    static int opened = 0;
    ASSERT_EQ(sampler_resources_init(), 0);
    sampler_device_t fake{"fake input", [](int channels) { opened = channels; }, [] { opened = 0; },
                          [](int) -> uint8_t { return 0x80; }, nullptr, nullptr, nullptr, nullptr};
    // The fake is registered as number 0, which the "SamplerDevice" setting below then picks as
    // the host input.
    sampler_device_register(&fake, 0);
    ASSERT_EQ(resources_set_int("SamplerDevice", 0), 0);
    const int ids[] = {USERPORT_DEVICE_4BIT_SAMPLER, USERPORT_DEVICE_8BSS};
    for (int id : ids) {
        SCOPED_TRACE(id);
        // The cartridge takes the input first, which sets the open count to 1. The user-port
        // sampler must then be refused.
        ASSERT_EQ(sampler_start(SAMPLER_OPEN_MONO, "SFX Sound Sampler"), 0);
        // Selecting the device still returns 0, so the log line is the only sign of the refusal.
        // An ASSERT in the lambda leaves just the lambda, not the test.
        std::string out = captured([&] { ASSERT_EQ(select(id), 0); });
        EXPECT_NE(out.find("Sampler system already in use by SFX Sound Sampler."), std::string::npos) << out;
        ASSERT_EQ(select(USERPORT_DEVICE_NONE), 0);
        // A deselected sampler that stopped the input without owning it would have closed it,
        // leaving 0 here.
        EXPECT_EQ(opened, 1) << "the cartridge's input stays open";
        // The hold itself must survive too: a third user is refused, and the message still names
        // the cartridge.
        out = captured([&] { EXPECT_EQ(sampler_start(SAMPLER_OPEN_MONO, "x"), -1); });
        EXPECT_NE(out.find("in use by SFX Sound Sampler."), std::string::npos) << out;
        sampler_stop();
        // with the input free the sampler takes it and gives it back
        ASSERT_EQ(select(id), 0);
        // The 8BSS opens the input in stereo (2 channels) and the 4-bit sampler in mono (1).
        EXPECT_EQ(opened, id == USERPORT_DEVICE_8BSS ? 2 : 1);
        ASSERT_EQ(select(USERPORT_DEVICE_NONE), 0);
        EXPECT_EQ(opened, 0);
    }
    sampler_resources_shutdown();
}

// A write of $3C selects register 12 and enables reading at once; $00
// disables reading again.
TEST_F(Userport, Rtc58321aAddressAndReadEnable)
{
    ASSERT_EQ(select(USERPORT_DEVICE_RTC_58321A), 0);
    EXPECT_EQ(userport_read_pbx(0xff), 0x0f) << "reading not enabled";
    // The register number sits in the low nibble: 0x3c & 0x0f is 12.
    userport_store_pbx(0x3c, 0);
    uint8_t v = userport_read_pbx(0xff);
    EXPECT_EQ(v & 0xf0, 0) << "PB4-PB7 read 0";
    userport_store_pbx(0x00, 0);
    EXPECT_EQ(userport_read_pbx(0xff), 0x0f);
}

TEST_F(Userport, SnapshotCarriesTheDeviceAndRefusesNewerModules)
{
    ASSERT_EQ(select(USERPORT_DEVICE_IO_SIMULATION), 0);
    // The input value is part of the device's own state. Reading it back after the restore shows
    // that more than the device id was saved.
    userport_io_sim_set_pbx_in(0x21);
    std::string path = okra_test::make_temp_dir("userport") + "/userport.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(userport_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    // Deselecting first forces the snapshot read to bring back both the device and its line value,
    // as selecting it again would leave 0x00.
    ASSERT_EQ(select(0), 0);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(userport_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(userport_get_active_device(), USERPORT_DEVICE_IO_SIMULATION);
    EXPECT_EQ(userport_read_pbx(0xff), 0x21);

    s = snapshot_create(path.c_str(), 1, 0, "C64");
    // Version 1.1 is one minor step above what the reader accepts. The second data byte names
    // device 0, so a reader that went on regardless would deselect the I/O simulation.
    snapshot_module_t *m = snapshot_module_create(s, "USERPORT", 1, 1);
    snapshot_module_write_byte(m, 1);
    snapshot_module_write_byte(m, 0);
    snapshot_module_close(m);
    snapshot_close(s);
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    EXPECT_EQ(userport_snapshot_read_module(s), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
    snapshot_close(s);
    EXPECT_EQ(userport_get_active_device(), USERPORT_DEVICE_IO_SIMULATION) << "unchanged";
}

// The monitor's "updb" drives CIA2's port B through the I/O simulation.
TEST(UserportRun, UpdbReachesCia2PortB)
{
    std::string dir = okra_test::make_temp_dir("updb");
    // The script sets the port-B input, dumps CIA2's port B register at $dd01 and quits, so the
    // dump must show a5.
    okra_test::write_file(dir + "/cmds", "updb a5\nm dd01 dd01\nq\n");
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-userportdevice", "iosim", "-moncommands", dir + "/cmds"});
    EXPECT_NE(r.out.find(">C:dd01  a5"), std::string::npos) << r.out;
    // If the name were accepted, the cycle limit would still end the run.
    r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"),
                             "-userportdevice", "IOSIM", "-limitcycles", "1000"});
    EXPECT_NE(r.status, 0) << "names are case-sensitive";
}

}  // namespace
