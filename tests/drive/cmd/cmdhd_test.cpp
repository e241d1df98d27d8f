// The CMD HD on a whole machine in a child process, with the test boot ROM
// of fixtures/cmdhdtest.a: SCSI commands through VIA9 on the DHD and a
// further file beside it, the boot block patched with the unit number, the
// 72421, installation mode, the address decoding, the CMD parallel bus with
// the test as the RAMLink, and a snapshot that keeps the disks.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "chips/io/i8255a.h"
#include "chips/rtc/rtc.h"
#include "chips/storage/scsi.h"
#include "drive/cmd/cmdbus.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "drive/iec/iec.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "storage/autostart/attach.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"
#include "support/test_support.h"

namespace {

using machine_child::put_hex;
using machine_child::put_value;
using machine_child::run_machine;

const uint8_t signature[16] = {'C', 'M', 'D', ' ', 'H', 'D', ' ', ' ',
                               0x8d, 0x03, 0x88, 0x8e, 0x02, 0x88, 0xea, 0x60};

uint32_t ram_sum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum = sum * 31 + p[i];
    }
    return sum;
}

// Runs until the test ROM is done (or gives up).
void until_done(drive_unit_context_t *unit)
{
    for (int i = 0; i < 400 && unit->ram[0x380] != 0x40; ++i) {
        run_machine(5000);
    }
}

// Unit 10 with t.dhd and t.s01: the ROM's commands, then a snapshot.
void scenario_cmdhd_scsi(void)
{
    drive_unit_context_t *unit = drive_unit_context[2];
    const std::string &dir = machine_child::dir();
    put_value("attach", file_system_attach_disk(10, 0, (dir + "/t.dhd").c_str()));
    put_value("type", unit->type);
    cmdhd_context_t *hd = unit->cmdhd;
    put_value("blocks", hd->image_blocks);
    put_value("boot_block", hd->boot_block);
    put_value("lun1", hd->scsi->images[1] != nullptr);
    put_value("s12", hd->scsi->images[10] != nullptr);
    time_t start = time(nullptr);
    put_value("start", (long)start);
    drive_cpu_trigger_reset(2);
    until_done(unit);
    put_value("done", unit->ram[0x380]);
    put_hex("status", unit->ram + 0x300, 5);
    put_hex("inquiry", unit->ram + 0x400, 36);
    put_hex("block2", unit->ram + 0x600, 512);
    put_hex("lun1_block1", unit->ram + 0x800, 512);
    put_hex("clock", unit->ram + 0x310, 16);
    put_value("half_track", unit->drives[0]->current_half_track);

    std::string snap = dir + "/s.vsf";
    // With the disks: a CMD HD records none and keeps its files.
    put_value("write", machine_write_snapshot(snap.c_str(), 0, 1, 0));
    run_machine(100000);
    put_value("ram_unbroken", ram_sum(unit->ram, sizeof unit->ram));
    put_value("counter_unbroken", unit->ram[0x384] | unit->ram[0x385] << 8);
    FILE *dhd_file = hd->scsi->images[0];
    FILE *lun1_file = hd->scsi->images[1];
    unit->ram[0x300] = 0x77;
    put_value("read", machine_read_snapshot(snap.c_str(), 0));
    put_value("type_restored", unit->type);
    put_value("image_kept", hd->image != nullptr && hd->scsi->images[0] == dhd_file);
    put_value("lun1_kept", hd->scsi->images[1] == lun1_file && lun1_file != nullptr);
    run_machine(100000);
    put_value("ram_restored", ram_sum(unit->ram, sizeof unit->ram));
    put_value("counter_restored", unit->ram[0x384] | unit->ram[0x385] << 8);
}

// Unit 8 with a freshly created DHD alone (and a parallel cable).
void scenario_cmdhd_install(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    const std::string &dir = machine_child::dir();
    resources_set_int("Drive8ParallelCable", 1);
    put_value("attach", file_system_attach_disk(8, 0, (dir + "/new.dhd").c_str()));
    drive_cpu_trigger_reset(0);
    run_machine(20000);
    put_value("cable", unit->parallel_cable);
    put_value("pb_held", drive_mem_read(unit, 0x8801) & 0x0e);
    put_value("slot0", unit->cmdhd->scsi->images[0] != nullptr);
    // The buttons are released 8000000 drive cycles after the reset.
    run_machine(4100000);
    put_value("pb_released", drive_mem_read(unit, 0x8801) & 0x0e);
    // A reset with the first button held (the front panel's mode 1).
    drive_reset_with_button(0, 1);
    run_machine(20000);
    put_value("pb_button", drive_mem_read(unit, 0x8801) & 0x0e);
    put_value("modes", drive_reset_button_modes(0));
}

// Unit 8 with an empty DHD and a further disk for target 0, LUN 1.
void scenario_cmdhd_empty_with_lun(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    const std::string &dir = machine_child::dir();
    put_value("attach", file_system_attach_disk(8, 0, (dir + "/new.dhd").c_str()));
    drive_cpu_trigger_reset(0);
    run_machine(20000);
    put_value("slot0", unit->cmdhd->scsi->images[0] != nullptr);
    put_value("slot1", unit->cmdhd->scsi->images[1] != nullptr);
    put_value("image", unit->cmdhd->image != nullptr);
    put_value("pb", drive_mem_read(unit, 0x8801) & 0x0e);
}

// Unit 8 with an empty DHD (the virtual drive cannot read it) and a
// further disk: the slot holds it all the same, and a detach frees both.
void scenario_cmdhd_empty_detach(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    cmdhd_context_t *hd = unit->cmdhd;
    const std::string path = machine_child::dir() + "/new.dhd";
    put_value("attach", file_system_attach_disk(8, 0, path.c_str()));
    const char *name = file_system_get_disk_name(8, 0);
    put_value("named", name != nullptr && path == name);
    put_value("elsewhere", file_system_attach_disk(9, 0, path.c_str()));
    file_system_detach_disk(8, 0);
    put_value("image", hd->image != nullptr);
    put_value("slot1", hd->scsi->images[1] != nullptr);
    put_value("held", file_system_get_image(8, 0) != nullptr);
    put_value("again", file_system_attach_disk(8, 0, path.c_str()));
    put_value("image_again", hd->image != nullptr);
    put_value("slot1_again", hd->scsi->images[1] != nullptr);
}

// Port C as output (ports A and B input), then the value.
void set_port_c(drive_unit_context_t *unit, uint8_t value)
{
    drive_mem_store(unit, 0x8803, 0x92);
    drive_mem_store(unit, 0x8802, value);
}

// The decoding above $4000 while the ROM idles.
void scenario_cmdhd_map(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_machine(20000);
    auto put_at = [&](const char *key, uint16_t addr) { put_value(key, drive_mem_read(unit, addr)); };
    drive_mem_store(unit, 0x8f00, 0x00);  // RAM above $9000 read-only
    for (uint16_t a : {0x9000, 0xc123, 0x8200, 0x4123, 0x8e00}) {
        unit->ram[a] = 0x11;
        drive_mem_store(unit, a, 0x22);
        char key[16];
        snprintf(key, sizeof key, "ro_%04x", a);
        put_value(key, unit->ram[a]);
    }
    drive_mem_store(unit, 0x8f00, 0x20);
    for (uint16_t a : {0x9000, 0x8200}) {
        drive_mem_store(unit, a, 0x33);
        char key[16];
        snprintf(key, sizeof key, "rw_%04x", a);
        put_value(key, unit->ram[a]);
    }
    unit->ram[0x4123] = 0x41;
    unit->ram[0xc123] = 0xc1;
    set_port_c(unit, 0xe0);  // $4000 on RAM $C000, RAM at $C000
    put_at("c0_4123", 0x4123);
    put_at("c0_c123", 0xc123);
    set_port_c(unit, 0xe1);  // the ROM at $C000 too
    put_at("c1_4123", 0x4123);
    put_at("c1_c123", 0xc123);
    set_port_c(unit, 0xe3);
    put_at("c3_4123", 0x4123);
    for (uint8_t v : {0xfe, 0xff, 0xfc}) {
        drive_mem_store(unit, 0x8f00, v);
        put_value("led_" + std::to_string(v), unit->drives[0]->led_status);
    }
    // VIA10 on the serial bus: DATA out on port B bit 1, CLK out on bit 3,
    // the ATN acknowledge on bit 4; DATA in on bit 0 and CLK in on bit 2
    // read 1 while the line is low.
    drive_mem_store(unit, 0x8002, 0x1a);
    for (uint8_t v : {0x00, 0x02, 0x08, 0x10}) {
        drive_mem_store(unit, 0x8000, v);
        put_value("iec_out_" + std::to_string(v), iec_bus.device_lines[8] & 0xc0);
        put_value("iec_in_" + std::to_string(v), drive_mem_read(unit, 0x8000) & 0x05);
    }
    drive_mem_store(unit, 0x8000, 0x00);
    // The computer pulls ATN: VIA10's CA1 falls; the acknowledge output then
    // holds DATA low.
    iec_cpu_write(0xff, maincpu_clock);
    drive_mem_store(unit, 0x800d, 0x7f);
    iec_cpu_write(0xf7, maincpu_clock);
    put_value("atn_ca1", drive_mem_read(unit, 0x800d) & 0x02);
    put_value("atn_in", drive_mem_read(unit, 0x8000) & 0x80);
    put_value("atn_unanswered", iec_bus.device_lines[8] & 0xc0);
    drive_mem_store(unit, 0x8000, 0x10);
    put_value("atn_answered", iec_bus.device_lines[8] & 0xc0);
    iec_cpu_write(0xff, maincpu_clock);
    put_value("atn_released", iec_bus.device_lines[8] & 0xc0);
}

// Unit 8 with its cable on; the test is the RAMLink.
void ramlink_port_b(uint8_t value)
{
    uint8_t old = cmdbus.cpu_handshake;
    cmdbus.cpu_handshake = (uint8_t)(value | 0x1f);
    cmdbus_cpu_strobe(!(value & 0x20), !(old & 0x20));
    cmdbus_update();
}

void scenario_cmdhd_cable(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    resources_set_int("Drive8ParallelCable", 1);
    run_machine(20000);
    cmdbus.cpu_data = 0xff;
    ramlink_port_b(0xff);
    auto ack = [&]() { return (cmdbus.bus_handshake >> 7) & 1; };
    set_port_c(unit, 0x63);  // the acknowledge off
    put_value("off_at_first", ack());
    set_port_c(unit, 0xe3);  // armed (as after a reset)
    put_value("armed", ack());
    ramlink_port_b(0xdf);  // strobe falls
    put_value("strobe_low", ack());
    put_value("drive_sees_strobe", (drive_mem_read(unit, 0x8801) >> 7) & 1);
    put_value("drive_sees_ack", drive_mem_read(unit, 0x8801) & 1);
    ramlink_port_b(0xff);  // and rises
    put_value("strobe_high", ack());
    ramlink_port_b(0xdf);
    put_value("second_fall", ack());
    ramlink_port_b(0xdf);  // no new edge
    put_value("held", ack());
    set_port_c(unit, 0x63);  // disarmed: low at once, latch gone
    put_value("disarmed", ack());
    set_port_c(unit, 0xe3);  // armed while the strobe is already low
    put_value("armed_low", ack());
    ramlink_port_b(0xff);
    // Data both ways: the drive's port A as output, then as input.
    drive_mem_store(unit, 0x8803, 0x82);
    drive_mem_store(unit, 0x8800, 0x5a);
    put_value("bus_data", cmdbus.bus_data);
    cmdbus.cpu_data = 0x3c;
    cmdbus_update();
    put_value("and_data", cmdbus.bus_data);
    drive_mem_store(unit, 0x8803, 0x92);
    put_value("drive_reads", drive_mem_read(unit, 0x8800));
    // Port C bits 6 and 5 go to handshake bits 6 and 4.
    set_port_c(unit, 0xa3);  // bit 6 clear, bit 5 set
    put_value("hs_bits", cmdbus.bus_handshake & 0x50);
    // Without the cable the unit leaves the bus alone.
    resources_set_int("Drive8ParallelCable", 0);
    cmdbus_update();
    put_value("off_data", cmdbus.bus_data);
    put_value("off_hs", cmdbus.bus_handshake & 0x50);
    set_port_c(unit, 0x63);
    set_port_c(unit, 0xe3);
    ramlink_port_b(0xdf);
    ramlink_port_b(0xff);
    ramlink_port_b(0xdf);
    put_value("off_latch", cmdbus_drive_latch(0));
}

// The SCSI hooks and the attach count, called as the SCSI core calls them.
void scenario_cmdhd_hooks(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    const std::string &dir = machine_child::dir();
    cmdhd_context_t *hd = unit->cmdhd;
    scsi_context_t *scsi = hd->scsi;
    put_value("attach", file_system_attach_disk(8, 0, (dir + "/t.dhd").c_str()));
    put_value("boot_block", hd->boot_block);
    // The head position is a fraction of the disk, even on the largest one.
    const struct {
        uint32_t blocks, block;
    } heads[] = {{256, 3}, {0x2000000, 0x1000000}, {0xfffffffe, 0xfffffff0}, {0, 5}};
    uint32_t blocks = hd->image_blocks;
    for (const auto &h : heads) {
        hd->image_blocks = h.blocks;
        scsi->target_id = 1;
        scsi->lun = 0;
        scsi->block = h.block;
        scsi->read_hook(scsi);
        put_value("head_" + std::to_string(h.block), unit->drives[0]->current_half_track);
    }
    hd->image_blocks = blocks;
    // FORMAT UNIT wipes the signature of the installed system, once.
    scsi->target_id = 0;
    scsi->lun = 0;
    scsi->format_hook(scsi);
    put_value("format1_boot_block", hd->boot_block);
    put_value("format1_blocks", hd->image_blocks);
    scsi->format_hook(scsi);
    put_value("format2_boot_block", hd->boot_block);
    // Writing the block past the end grows the disk by one.
    scsi->block = hd->image_blocks;
    put_value("grow_write", scsi_write_block(scsi));
    put_value("grown", hd->image_blocks);
    // A second attach after a reset is told to need a reset of its own.
    drive_cpu_trigger_reset(0);
    run_machine(20000);
    put_value("reattach", file_system_attach_disk(8, 0, (dir + "/U.DHD").c_str()));
    put_value("reattach_blocks", hd->image_blocks);
    // Beside U.DHD: U.S23 is target 2, LUN 3; U.S12 is no whole block long.
    put_value("upper_s23", hd->scsi->images[2 * 8 + 3] != nullptr);
    put_value("upper_s12", hd->scsi->images[1 * 8 + 2] != nullptr);
    put_value("lower_s01", hd->scsi->images[1] != nullptr);
}

// The 72421 set to another year, then the unit shut down as at exit.
void scenario_cmdhd_rtc(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_machine(20000);
    uint8_t ones = drive_mem_read(unit, 0x8c0a) & 0x0f;
    drive_mem_store(unit, 0x8c0a, (uint8_t)((ones + 1) % 10));
    put_value("year_set", (drive_mem_read(unit, 0x8c0a) & 0x0f) == (ones + 1) % 10);
    // Each child has a home of its own: the test reads the file there.
    char *path = rtc_get_file_path();
    okra_test::write_file(machine_child::dir() + "/rtcpath", path);
    lib_free(path);
    // Nothing runs after this: the unit's map still points at the record.
    cmdhd_shutdown(unit->cmdhd);
}

const bool registered = machine_child::add_scenario("cmdhd_hooks", scenario_cmdhd_hooks)
                        && machine_child::add_scenario("cmdhd_rtc", scenario_cmdhd_rtc) && machine_child::add_scenario("cmdhd_scsi", scenario_cmdhd_scsi)
                        && machine_child::add_scenario("cmdhd_install", scenario_cmdhd_install)
                        && machine_child::add_scenario("cmdhd_empty_lun", scenario_cmdhd_empty_with_lun)
                        && machine_child::add_scenario("cmdhd_empty_detach", scenario_cmdhd_empty_detach)
                        && machine_child::add_scenario("cmdhd_map", scenario_cmdhd_map)
                        && machine_child::add_scenario("cmdhd_cable", scenario_cmdhd_cable);

std::string hex(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string pattern(size_t n, unsigned int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = (char)(i * seed + i / 512 + 3);
    }
    return s;
}

class CmdHd : public ::testing::Test {
protected:
    std::string dir = okra_test::make_temp_dir("cmdhd");
    std::string rom = okra_test::fixture("drive", "cmdhdtest");

    machine_child::Result run(const char *scenario, const std::vector<std::string> &more = {})
    {
        std::vector<std::string> args = {"-dosCMDHD", rom};
        args.insert(args.end(), more.begin(), more.end());
        return machine_child::run(scenario, args, dir);
    }
};

TEST_F(CmdHd, TheTestRomMovesBlocksOfBothFilesThroughVia9)
{
    // 256 blocks, the HDDOS's boot signature at the end of block 2 (the
    // system area starts at block 0), the unit number the file holds is 8.
    std::string dhd = pattern(256 * 512, 7);
    dhd.replace(2 * 512 + 496, 16, std::string(reinterpret_cast<const char *>(signature), 16));
    dhd[2 * 512 + 481] = dhd[2 * 512 + 484] = 8;
    std::string lun1 = pattern(16 * 512, 13);
    okra_test::write_file(dir + "/t.dhd", dhd);
    okra_test::write_file(dir + "/t.s01", lun1);
    okra_test::write_file(dir + "/t.s12", std::string(1000, 'x'));  // not whole blocks: ignored
    machine_child::Result r = run("cmdhd_scsi", {"-drive10type", "4844"});
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("attach"), 0) << r.log;
    EXPECT_EQ(v("type"), 4844);
    EXPECT_EQ(v("blocks"), 256);
    EXPECT_EQ(v("boot_block"), 0);
    EXPECT_EQ(v("lun1"), 1);
    EXPECT_EQ(v("s12"), 0);
    ASSERT_EQ(v("done"), 0x40) << r.log;
    EXPECT_EQ(r.values["status"], "0000000000");
    // INQUIRY: a direct-access disk of the vendor "OKRAEMUL".
    ASSERT_EQ(r.values["inquiry"].size(), 72u);
    EXPECT_EQ(r.values["inquiry"].substr(0, 2), "00");
    EXPECT_EQ(r.values["inquiry"].substr(16, 16), hex("OKRAEMUL"));
    // Block 2 as the drive got it carries unit 10; the file keeps its 8.
    std::string want = dhd.substr(2 * 512, 512);
    want[481] = want[484] = 10;
    EXPECT_EQ(r.values["block2"], hex(want));
    EXPECT_EQ(r.values["lun1_block1"], hex(lun1.substr(512, 512)));
    // The written blocks are in the files, nothing else changed.
    std::string dhd_after = okra_test::read_file(dir + "/t.dhd");
    std::string lun1_after = okra_test::read_file(dir + "/t.s01");
    std::string w0(512, '\0'), w1(512, '\0');
    for (int i = 0; i < 512; ++i) {
        w0[i] = (char)(i < 256 ? (i ^ 0x5a) : ((i & 255) ^ 0x5a ^ 0xff));
        w1[i] = (char)(i < 256 ? (i ^ 0xc3) : ((i & 255) ^ 0xc3 ^ 0x0f));
    }
    std::string dhd_want = dhd, lun1_want = lun1;
    dhd_want.replace(5 * 512, 512, w0);
    lun1_want.replace(3 * 512, 512, w1);
    EXPECT_TRUE(dhd_after == dhd_want);
    EXPECT_TRUE(lun1_after == lun1_want);
    // The head shows the last block written (of LUN 1) against the DHD's size.
    EXPECT_EQ(v("half_track"), 3 * 200 / 257);
    // The 72421's digits are the host time (TZ=UTC).
    const std::string &c = r.values["clock"];
    ASSERT_EQ(c.size(), 32u);
    auto digit = [&](int reg) { return std::stoi(c.substr(reg * 2, 2), nullptr, 16) & 0x0f; };
    time_t start = (time_t)v("start");
    struct tm t {};
    gmtime_r(&start, &t);
    EXPECT_EQ(digit(11) * 10 + digit(10), t.tm_year % 100);
    EXPECT_EQ((digit(9) & 1) * 10 + digit(8), t.tm_mon + 1);
    if (t.tm_hour != 23 || t.tm_min < 58) {
        EXPECT_EQ((digit(7) & 3) * 10 + digit(6), t.tm_mday);
    }
    int minutes = (digit(3) & 7) * 10 + digit(2);
    EXPECT_TRUE(minutes == t.tm_min || minutes == (t.tm_min + 1) % 60) << minutes << " " << t.tm_min;
    // The snapshot brings the drive back with its disks still attached.
    EXPECT_EQ(v("write"), 0) << r.log;
    EXPECT_EQ(v("read"), 0) << r.log;
    EXPECT_EQ(v("type_restored"), 4844);
    EXPECT_EQ(v("image_kept"), 1);
    EXPECT_EQ(v("lun1_kept"), 1);
    EXPECT_EQ(v("ram_restored"), v("ram_unbroken"));
    EXPECT_EQ(v("counter_restored"), v("counter_unbroken"));
}

TEST_F(CmdHd, TheHooksGuardTheBootBlockAndFollowTheHead)
{
    std::string dhd = pattern(300 * 512, 5);
    dhd.replace(130 * 512 + 496, 16, std::string(reinterpret_cast<const char *>(signature), 16));
    okra_test::write_file(dir + "/t.dhd", dhd);
    okra_test::write_file(dir + "/U.DHD", pattern(200 * 512, 9));
    okra_test::write_file(dir + "/U.S23", pattern(2 * 512, 3));
    okra_test::write_file(dir + "/U.S12", std::string(1000, 'x'));
    okra_test::write_file(dir + "/t.s01", pattern(2 * 512, 4));  // the first DHD's, gone with it
    machine_child::Result r = run("cmdhd_hooks", {"-drive8type", "4844"});
    ASSERT_EQ(r.status, 0) << r.log;
    const struct {
        const char *key;
        long want;
    } rows[] = {
        {"attach", 0},
        {"boot_block", 128},
        {"head_3", 3 * 200 / 257},
        {"head_16777216", 99},
        {"head_4294967280", 199},
        {"head_5", 199},
        {"format1_boot_block", 128},
        {"format1_blocks", 300},
        {"format2_boot_block", -1},
        {"grow_write", 0},
        {"grown", 301},
        {"reattach", 0},
        {"reattach_blocks", 200},
        {"upper_s23", 1},
        {"upper_s12", 0},
        {"lower_s01", 0},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(r.values.count(row.key)) << row.key << r.log;
        EXPECT_EQ(std::stol(r.values.at(row.key)), row.want) << row.key;
    }
    // Only the 16 signature bytes went, and the grown block is in the file.
    std::string after = okra_test::read_file(dir + "/t.dhd");
    ASSERT_EQ(after.size(), 301u * 512);
    std::string want = dhd;
    want.replace(130 * 512 + 496, 16, std::string(16, '\0'));
    EXPECT_TRUE(after.substr(0, dhd.size()) == want);
    // The attach after a reset warns, the one after start-up did not.
    const std::string warning = "CMDHD: Attaching a new DHD normally requires the drive to be manually reset as";
    size_t first = r.log.find(warning);
    ASSERT_NE(first, std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(warning, first + 1), std::string::npos);
    EXPECT_NE(r.log.find("CMDHD: removable media on SCSI IDs other than 0 (ie. changing .S?? files)."),
              std::string::npos);
}

TEST_F(CmdHd, AFreshDhdAloneStartsInInstallationMode)
{
    okra_test::write_file(dir + "/new.dhd", "");
    machine_child::Result r = run("cmdhd_install", {"-drive8type", "4844"});
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("attach"), 0) << r.log;
    EXPECT_NE(r.log.find("CMDHD: Image size too small, starting up in installation mode."), std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("CMDHD: Drive 8 'parallel cable' set to none. Set it back to 'standard' when"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("CMDHD: HDDOS installation is complete."), std::string::npos) << r.log;
    EXPECT_EQ(v("cable"), 0);
    EXPECT_EQ(v("pb_held"), 0x08);  // buttons 1 and 2 held
    EXPECT_EQ(v("slot0"), 1);
    EXPECT_EQ(v("pb_released"), 0x0e);
    EXPECT_EQ(v("pb_button"), 0x00);  // button 1, and 2 and 3 of installation mode
    EXPECT_EQ(v("modes"), 7);
}

TEST_F(CmdHd, RtcSaveKeepsTheSetClockInTheDataFile)
{
    const struct {
        const char *option;
        bool saved;
    } rows[] = {{"+drive8rtcsave", false}, {"-drive8rtcsave", true}};
    for (const auto &row : rows) {
        remove((dir + "/rtcpath").c_str());
        machine_child::Result r = run("cmdhd_rtc", {"-drive8type", "4844", row.option});
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(r.values["year_set"], "1") << row.option;
        ASSERT_TRUE(okra_test::file_exists(dir + "/rtcpath"));
        std::string rtc_file = okra_test::read_file(dir + "/rtcpath");
        std::string text = okra_test::file_exists(rtc_file) ? okra_test::read_file(rtc_file) : "";
        EXPECT_EQ(text.find("(CMDHD0RTC)") != std::string::npos, row.saved) << row.option << "\n" << text;
    }
}

// The program itself: a new DHD from the image creation code on unit 8; a
// ROM file that is missing or has the wrong size is named with its cause.
TEST_F(CmdHd, TheProgramStartsAFreshDhdInInstallationModeOnlyWithItsRom)
{
    const std::string dhd = dir + "/fresh.dhd";
    const std::string short_rom = dir + "/short.bin";
    okra_test::write_file(short_rom, okra_test::read_file(rom).substr(0, 100));
    const struct {
        std::string rom;  // empty: the factory name, which is not there
        int installs;     // -1: not looked at
        std::string message, not_message;
    } rows[] = {
        {rom, 1, "", "CMDHD ROM image not found."},
        {"", 0, "CMDHD ROM image not found. Hardware-level CMDHD emulation is not available.", "wrong size"},
        {short_rom, -1,
         "CMDHD ROM image \"" + short_rom + "\" has the wrong size (100 bytes, not 16384).",
         "is not in \"DRIVES\""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rom);
        ASSERT_EQ(cbmimage_create_cmdhd_image(dhd.c_str(), DISK_IMAGE_TYPE_DHD), 0);
        std::vector<std::string> args = {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                                         "-drive8type", "4844", "-8", dhd, "-limitcycles", "3000000"};
        if (!row.rom.empty()) {
            args.insert(args.end(), {"-dosCMDHD", row.rom});
        }
        okra_test::RunResult r = okra_test::run_okra(args);
        std::string log = r.out + r.err;
        if (!row.message.empty()) {
            EXPECT_NE(log.find(row.message), std::string::npos) << log;
        }
        EXPECT_EQ(log.find(row.not_message), std::string::npos) << log;
        if (row.installs < 0) {
            continue;
        }
        EXPECT_EQ(log.find("CMDHD: Image size too small, starting up in installation mode.") != std::string::npos,
                  row.installs == 1)
            << log;
        // The test ROM's WRITE(6) of block 5 lands in the new file.
        EXPECT_EQ(okra_test::read_file(dhd).size(), row.installs == 1 ? 6u * 512 : 0u);
    }
}

TEST_F(CmdHd, AnEmptyDhdWithAFurtherDiskIsHiddenFromTheBus)
{
    okra_test::write_file(dir + "/new.dhd", "");
    okra_test::write_file(dir + "/new.s01", std::string(4 * 512, '\0'));
    machine_child::Result r = run("cmdhd_empty_lun", {"-drive8type", "4844"});
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("attach"), 0) << r.log;
    EXPECT_EQ(v("slot0"), 0);
    EXPECT_EQ(v("slot1"), 1);
    EXPECT_EQ(v("image"), 1);
    EXPECT_EQ(v("pb"), 0x0e);
    EXPECT_EQ(r.log.find("installation mode"), std::string::npos) << r.log;
}

TEST_F(CmdHd, AnEmptyDhdIsHeldByItsSlotAndDetachedWithItsDisks)
{
    okra_test::write_file(dir + "/new.dhd", "");
    okra_test::write_file(dir + "/new.s01", std::string(4 * 512, '\0'));
    machine_child::Result r = run("cmdhd_empty_detach", {"-drive8type", "4844"});
    ASSERT_EQ(r.status, 0) << r.log;
    const struct {
        const char *key;
        long want;
    } rows[] = {
        {"attach", 0}, {"named", 1}, {"elsewhere", -1}, {"image", 0}, {"slot1", 0},
        {"held", 0},   {"again", 0}, {"image_again", 1}, {"slot1_again", 1},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(r.values.count(row.key)) << row.key << r.log;
        EXPECT_EQ(std::stol(r.values.at(row.key)), row.want) << row.key;
    }
    EXPECT_NE(r.log.find("`" + dir + "/new.dhd' is already mounted on drive 8:0"), std::string::npos) << r.log;
}

TEST_F(CmdHd, TheMemoryMapAndTheSerialBusPort)
{
    machine_child::Result r = run("cmdhd_map", {"-drive8type", "4844"});
    ASSERT_EQ(r.status, 0) << r.log;
    std::string image = okra_test::read_file(rom);
    ASSERT_EQ(image.size(), 16384u);
    const struct {
        const char *key;
        long want;
    } rows[] = {
        {"ro_9000", 0x11}, {"ro_c123", 0x11}, {"ro_8200", 0x11},  // bit 5 clear: ignored
        {"ro_4123", 0x22}, {"ro_8e00", 0x22},                     // always written
        {"rw_9000", 0x33}, {"rw_8200", 0x33},
        {"c0_4123", 0xc1}, {"c0_c123", 0xc1},
        {"c1_4123", 0xc1}, {"c1_c123", (uint8_t)image[0x123]},
        {"c3_4123", 0x41},
        {"led_254", 1}, {"led_255", 0}, {"led_252", 3},
        {"iec_out_0", 0xc0}, {"iec_out_2", 0x40}, {"iec_out_8", 0x80}, {"iec_out_16", 0xc0},
        {"iec_in_0", 0x00}, {"iec_in_2", 0x01}, {"iec_in_8", 0x04}, {"iec_in_16", 0x00},
        {"atn_ca1", 0x02}, {"atn_in", 0x80}, {"atn_unanswered", 0xc0}, {"atn_answered", 0x40},
        {"atn_released", 0xc0},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(r.values.count(row.key)) << row.key << r.log;
        EXPECT_EQ(std::stol(r.values.at(row.key)), row.want) << row.key;
    }
}

TEST_F(CmdHd, TheParallelPortFollowsTheRamlinksStrobe)
{
    machine_child::Result r = run("cmdhd_cable", {"-drive8type", "4844"});
    ASSERT_EQ(r.status, 0) << r.log;
    const struct {
        const char *key;
        long want;
    } rows[] = {
        {"off_at_first", 0}, {"armed", 1},      {"strobe_low", 0}, {"drive_sees_strobe", 1}, {"drive_sees_ack", 1},
        {"strobe_high", 1}, {"second_fall", 0}, {"held", 0},             {"disarmed", 0},
        {"armed_low", 1},  {"bus_data", 0x5a}, {"and_data", 0x18},       {"drive_reads", 0x3c},
        {"hs_bits", 0x10}, {"off_data", 0x3c}, {"off_hs", 0x50},         {"off_latch", 1},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(r.values.count(row.key)) << row.key << r.log;
        EXPECT_EQ(std::stol(r.values.at(row.key)), row.want) << row.key;
    }
}

}  // namespace
