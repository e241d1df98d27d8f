// Child scenarios of the drive test program: the machine starts in-process
// as "-console -default" starts it (no emulation thread), then a scenario
// runs the main CPU and the drives and plays the computer's side of the
// cables and buses through their calls.
#include "machine_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia.h"
#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "chips/io/cia.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "drive/ieee/fdc.h"
#include "drive/ieee/ieeebus.h"
#include "drive/iec/parallelexp.h"
#include "framework/host/archdep.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/host/signals.h"
#include "framework/snapshot/snapshot.h"
#include "storage/autostart/attach.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"
#include "support/test_support.h"
#include "ui/core/uimainloop.h"

namespace {

std::string out_text;
std::string scenario_dir;

void put(const std::string &key, long value)
{
    out_text += key + "=" + std::to_string(value) + "\n";
}

void put_bytes(const std::string &key, const uint8_t *data, size_t n)
{
    static const char hex[] = "0123456789abcdef";
    out_text += key + "=";
    for (size_t i = 0; i < n; ++i) {
        out_text += hex[data[i] >> 4];
        out_text += hex[data[i] & 15];
    }
    out_text += "\n";
}

// The main CPU runs, the drives follow its clock.
void run_cycles(uint64_t cycles)
{
    uint64_t end = maincpu_clock + cycles;
    while (maincpu_clock < end) {
        maincpu_run_instructions(1000);
    }
    drive_cpu_execute_all(maincpu_clock);
}

void start_drive_program(drive_unit_context_t *unit, const std::string &fixture, uint16_t at)
{
    std::string code = okra_test::read_file(okra_test::fixture("drive", fixture));
    for (size_t i = 0; i < code.size(); ++i) {
        drive_mem_store(unit, (uint16_t)(at + i), (uint8_t)code[i]);
    }
    unit->cpu->regs.pc = at;
    unit->cpu->regs.p |= 0x04;  // no DOS interrupt before its SEI
    drivecpu_pc_changed(unit);
}

// Whether CIA2 saw a FLAG edge since the last look (reading the ICR, as the
// computer would, clears it).
int flag_seen(void)
{
    run_cycles(10);
    int seen = (ciacore_read(cia2, 0x0d) & 0x10) ? 1 : 0;
    run_cycles(10);
    return seen;
}

// The standard cable on unit 8: the drive program of parcable.a against
// the computer's side of the cable.
void scenario_cable(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_cycles(2000000);  // the DOS starts up
    start_drive_program(unit, "parcable", 0x0500);
    flag_seen();
    run_cycles(20000);
    put("plain_byte", parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, 0xff));
    put("plain_flag", flag_seen());
    parallel_cable_cpu_pulse(PARALLEL_CABLE_STANDARD);
    run_cycles(20000);
    put("strobed_byte", parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, 0xff));
    put("strobed_flag", flag_seen());
    parallel_cable_cpu_write(PARALLEL_CABLE_STANDARD, 0x3c);
    parallel_cable_cpu_pulse(PARALLEL_CABLE_STANDARD);
    run_cycles(20000);
    put("read_byte", unit->ram[0x300]);
    put("read_flag", flag_seen());
    parallel_cable_cpu_write(PARALLEL_CABLE_STANDARD, 0xc3);
    parallel_cable_cpu_pulse(PARALLEL_CABLE_STANDARD);
    run_cycles(20000);
    put("nhs_byte", unit->ram[0x301]);
    put("nhs_flag", flag_seen());
}

// The Dolphin DOS 3 cable on unit 8: the PIA's port A against the
// computer's side of the cable.
void scenario_dd3(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_cycles(2000000);
    start_drive_program(unit, "dd3cable", 0x0500);
    flag_seen();
    run_cycles(20000);
    put("out_byte", parallel_cable_cpu_read(PARALLEL_CABLE_DD3, 0xff));
    put("out_flag", flag_seen());
    put("before_strobe", unit->ram[0x300]);
    parallel_cable_cpu_write(PARALLEL_CABLE_DD3, 0x6b);
    parallel_cable_cpu_pulse(PARALLEL_CABLE_DD3);
    run_cycles(20000);
    put("in_byte", unit->ram[0x300]);
    put("in_flag", flag_seen());
}

// Runs until the controller of unit index 0 runs jobs; false when it never does.
bool until_controller_runs(void)
{
    for (int i = 0; i < 500 && fdc_state(0) != FDC_STATE_RUN; ++i) {
        run_cycles(1000);
    }
    return fdc_state(0) == FDC_STATE_RUN;
}

// A 4040 on unit 8 (the IEEE-488 bus made available) with the D64 t.d64:
// the test DOS's jobs through the shared RAM.
void scenario_ieee4040(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    put("set", resources_set_int("Drive8Type", 4040));
    put("type", unit->type);
    put("attach", file_system_attach_disk(8, 0, (scenario_dir + "/t.d64").c_str()));
    put("running", until_controller_runs());
    put("led0", unit->drives[0]->led_status);  // RIOT2's reset lit both
    put("led1", unit->drives[1]->led_status);
    // The image attached shows as changed on two job passes.
    uint8_t *shared = unit->ram + 0x100;
    for (int pass = 1; pass <= 3; ++pass) {
        shared[0xa6] = 0;
        run_cycles(pass == 1 ? 35000 : 30000);
        put("changed" + std::to_string(pass), shared[0xa6]);
    }
    run_cycles(300000);
    put("seek", unit->ram[0x80]);
    put("read", unit->ram[0x81]);
    put("read_drive1", unit->ram[0x82]);
    put_bytes("buffer", unit->ram + 0x200, 256);
    int t = -1, s = -1;
    fdc_last_position(0, 0, &t, &s);
    put("track0", t);
    put("sector0", s);
    fdc_last_position(0, 1, &t, &s);
    put("track1", t);
    put("half_track", unit->drives[0]->current_half_track);

    // Jobs written straight into the shared RAM while the test DOS idles:
    // one pass serves job 14 before job 0 (the head ends on job 0's track).
    uint8_t *hdr0 = shared + 0x21, *hdr14 = shared + 0x21 + 8 * 14;
    hdr14[0] = hdr0[0];
    hdr14[1] = hdr0[1];
    hdr14[2] = 5;
    hdr14[3] = 0;
    hdr0[2] = 7;
    hdr0[3] = 0;
    shared[3 + 14] = 0x80;
    shared[3] = 0x80;
    run_cycles(35000);
    put("job14", shared[3 + 14]);
    put("job0", shared[3]);
    fdc_last_position(0, 0, &t, &s);
    put("track_after_pass", t);
    // An execute job without the controller's code, a format job without the
    // DOS's formatting code: refused, and nothing written.
    memset(shared + 0x100, 0xaa, 256);
    shared[3] = 0xd0;
    run_cycles(35000);
    put("execute", shared[3]);
    shared[3] = 0xe0;
    run_cycles(35000);
    put("format", shared[3]);
}

// A D80 on unit 8: refused by a 4040; the change to an 8050 takes the
// image away, and attached again the 8050 takes it.
void scenario_ieee8050(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    std::string d80 = scenario_dir + "/t.d80";
    put("created", cbmimage_create_image(d80.c_str(), DISK_IMAGE_TYPE_D80));
    put("set4040", resources_set_int("Drive8Type", 4040));
    put("attach", file_system_attach_disk(8, 0, d80.c_str()));
    run_cycles(100000);
    put("on4040", fdc_image(0, 0) != nullptr);
    put("set8050", resources_set_int("Drive8Type", 8050));
    put("type", unit->type);
    put("detached", file_system_get_image(8, 0) == nullptr);
    put("reattach", file_system_attach_disk(8, 0, d80.c_str()));
    run_cycles(100000);
    put("on8050", fdc_image(0, 0) != nullptr);
    put("running", until_controller_runs());
    put("sides", unit->ram[0x100 + 0xac]);
}

uint32_t ram_sum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum = sum * 31 + p[i];
    }
    return sum;
}

// A dual 4040 with a disk in each drive: the memory map, RIOT1 against ATN,
// and a snapshot that brings both drives' positions back.
void scenario_ieeesnap(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    resources_set_int("Drive8Type", 4040);
    put("attach0", file_system_attach_disk(8, 0, (scenario_dir + "/a.d64").c_str()));
    put("attach1", file_system_attach_disk(8, 1, (scenario_dir + "/b.d64").c_str()));
    until_controller_runs();
    run_cycles(400000);
    put("read_drive1", unit->ram[0x82]);
    int t = -1, s = -1;
    fdc_last_position(0, 1, &t, &s);
    put("track1", t);

    // The map: ROM mirrors, shared RAM mirrors, the two RIOTs.
    put("rom_5123", drive_mem_read(unit, 0x5123));
    put("rom_d123", drive_mem_read(unit, 0xd123));
    uint8_t before = drive_mem_peek(unit, 0xd000);
    drive_mem_store(unit, 0xd000, (uint8_t)~before);
    put("rom_d000_kept", drive_mem_peek(unit, 0xd000) == before);
    drive_mem_store(unit, 0x1400, 0x5c);
    put("bank_1000", drive_mem_read(unit, 0x1000));
    drive_mem_store(unit, 0x1400, 0x00);
    drive_mem_store(unit, 0x9400, 0x77);  // the mirror of $1400 at $8000
    put("bank_1000_mirror", drive_mem_read(unit, 0x1000));
    drive_mem_store(unit, 0x1000, 0x00);
    put("riot1_pb", drive_mem_read(unit, 0x0202));
    put("riot2_pb", drive_mem_read(unit, 0x0282));

    // RIOT1's data lines while ATN is asserted.
    drive_mem_store(unit, 0x0203, 0xff);  // port B outputs
    drive_mem_store(unit, 0x0202, 0x3c);
    put("data_free", parallel_bus.source_data[2]);
    parallel_bus_set_atn(PARALLEL_BUS_CPU);
    drive_mem_store(unit, 0x0202, 0xc3);
    put("data_under_atn", parallel_bus.source_data[2]);
    parallel_bus_clear_atn((uint8_t)~PARALLEL_BUS_CPU);
    put("data_after_atn", parallel_bus.source_data[2]);
    drive_mem_store(unit, 0x0202, 0xff);
    drive_mem_store(unit, 0x0203, 0x00);

    std::string snap = scenario_dir + "/s.vsf";
    put("write", machine_write_snapshot(snap.c_str(), 0, 0, 0));
    run_cycles(100000);
    put("ram_unbroken", ram_sum(unit->ram, 0x1100));
    unit->ram[0x100 + 0x29 + 2] = 1;  // a job on drive 1 moves its head to track 1
    unit->ram[0x100 + 4] = 0x81;
    run_cycles(40000);
    fdc_last_position(0, 1, &t, &s);
    put("track1_moved", t);
    put("read", machine_read_snapshot(snap.c_str(), 0));
    fdc_last_position(0, 1, &t, &s);
    put("track1_restored", t);
    put("state_restored", fdc_state(0));
    put("type_restored", unit->type);
    run_cycles(100000);
    put("ram_restored", ram_sum(unit->ram, 0x1100));
}

// Unit 8's IEEE-488 lines as "D,N,R,E" (DAV, NDAC, NRFD, EOI asserted by
// the unit) and its data byte.
std::string lines8(void)
{
    std::string t;
    for (uint8_t line : {parallel_bus.dav, parallel_bus.ndac, parallel_bus.nrfd, parallel_bus.eoi}) {
        t += (line & 0x04) ? '1' : '0';
    }
    char data[8];
    snprintf(data, sizeof data, ":%02x", parallel_bus.source_data[2]);
    return t + data;
}

void put_text(const std::string &key, const std::string &value)
{
    out_text += key + "=" + value + "\n";
}

bool has_module(const std::string &file, const char *name)
{
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return false;
    }
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    snapshot_close(s);
    return m != nullptr;
}

// A 2031 on unit 8: its bus VIA's ports against the bus lines.
void scenario_ieee2031(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    put("set", resources_set_int("Drive8Type", 2031));
    run_cycles(50000);
    put_text("after_reset", lines8());
    drive_mem_store(unit, 0x1803, 0xff);  // port A outputs
    drive_mem_store(unit, 0x1801, 0x5a);
    drive_mem_store(unit, 0x1802, 0xff);  // port B outputs
    drive_mem_store(unit, 0x1800, 0x16);  // talk, DAV and EOI low
    put_text("talk", lines8());
    drive_mem_store(unit, 0x1800, 0x00);  // listen, NRFD and NDAC low
    put_text("listen_busy", lines8());
    drive_mem_store(unit, 0x1800, 0x06);
    put_text("listen_ready", lines8());
    unit->ieee_bus_ops->set_nrfd(1);      // someone else moves the unit's line
    drive_mem_store(unit, 0x1800, 0x06);  // the same value: no change on the bus
    put_text("same_again", lines8());
    unit->ieee_bus_ops->set_nrfd(0);
    drive_mem_store(unit, 0x180c, 0x01);  // CA1 on the rising level: ATN asserted
    parallel_bus_set_cpu_atn(1);
    put_text("atn_unanswered", lines8());
    put("ca1_flag", (drive_mem_peek(unit, 0x180d) >> 1) & 1);
    drive_mem_store(unit, 0x1800, 0x07);  // acknowledged
    put_text("atn_answered", lines8());
    parallel_bus_set_cpu_atn(0);
    drive_mem_store(unit, 0x1800, 0x06);
    drive_mem_store(unit, 0x1802, 0x00);  // port B inputs
    drive_mem_store(unit, 0x180c, 0x0c);  // CA2 low
    put("prb_ca2_low", drive_mem_read(unit, 0x1800) & 7);
    drive_mem_store(unit, 0x180c, 0x0e);  // CA2 high
    put("prb_ca2_high", drive_mem_read(unit, 0x1800) & 7);
    std::string snap = scenario_dir + "/s.vsf";
    put("write", machine_write_snapshot(snap.c_str(), 0, 0, 0));
    put("has_via", has_module(snap, "2031VIA1D0"));
    put("has_riot", has_module(snap, "RIOT1D0"));
    put("has_fdc", has_module(snap, "FDC0"));
}

// A 2031 with a D64: the test DOS captures raw GCR bytes through VIA2.
void scenario_ieee2031gcr(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    put("set", resources_set_int("Drive8Type", 2031));
    put("attach", file_system_attach_disk(8, 0, (scenario_dir + "/t.d64").c_str()));
    for (int i = 0; i < 100 && unit->ram[2] < 2; ++i) {
        run_cycles(100000);
    }
    put("blocks", unit->ram[2]);
    put_bytes("header", unit->ram + 0x300, 10);
    put_bytes("data", unit->ram + 0x400, 325);
}

// A D9090 with a new D90: a read job over three sectors into the buffers of
// jobs 14, 0 and 1.
void scenario_ieee9000(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    std::string d90 = scenario_dir + "/t.d90";
    put("created", cbmimage_create_image(d90.c_str(), DISK_IMAGE_TYPE_D90));
    put("set", resources_set_int("Drive8Type", 9000));
    put("attach", file_system_attach_disk(8, 0, d90.c_str()));
    put("running", until_controller_runs());
    disk_image_t *image = fdc_image(0, 0);
    put("image", image != nullptr);
    if (image == nullptr) {
        return;
    }
    uint8_t *shared = unit->ram + 0x100;
    put("per_track", shared[0x9d]);
    put("tracks", shared[0x9a]);
    const unsigned int last = image->sectors - 1;
    const disk_addr_t marks[3] = {{1, last - 1}, {1, last}, {2, 0}};
    for (int i = 0; i < 3; ++i) {
        uint8_t block[256];
        memset(block, 0x11 * (i + 1), sizeof block);
        disk_image_write_sector(image, block, &marks[i]);
    }
    uint8_t *hdr14 = shared + 0x21 + 8 * 14;
    hdr14[2] = 1;
    hdr14[3] = (uint8_t)(last - 1);
    shared[0xa0] = 3;
    shared[0xa3] = 1;
    shared[3 + 14] = 0x80;
    run_cycles(20000);
    put("result", shared[3 + 14]);
    put("buf14", shared[0x100 * 15]);
    put("buf0", shared[0x100]);
    put("buf1", shared[0x200]);
    int t = -1, s = -1;
    fdc_last_position(0, 0, &t, &s);
    put("track", t);
    put("sector", s);
}

// No 4040 ROM on the search path: the type is refused.
void scenario_ieeenorom(void)
{
    machine_available_buses_test_set(2);
    put("set", resources_set_int("Drive8Type", 4040));
    put("type", drive_unit_context[0]->type);
}

// The expansion ROMs at their pages: StarDOS and Supercard+ on unit 8 (a
// 1541-II), Professional DOS on unit 9 (a 1571).
void scenario_roms(void)
{
    drive_unit_context_t *u8 = drive_unit_context[0];
    drive_unit_context_t *u9 = drive_unit_context[1];
    run_cycles(100000);
    put("u8_a000", drive_mem_read(u8, 0xa000));
    put("u8_bfff", drive_mem_read(u8, 0xbfff));
    put("u8_1000", drive_mem_read(u8, 0x1000));
    put("u8_17ff", drive_mem_read(u8, 0x17ff));
    put("u8_c000", drive_mem_read(u8, 0xc000));
    put("u9_6000", drive_mem_read(u9, 0x6000));
    put("u9_6fff", drive_mem_read(u9, 0x6fff));
    put("u9_7000", drive_mem_read(u9, 0x7000));  // latches 0
    put("u9_7005", drive_mem_read(u9, 0x7005));  // latches 5
    put("u9_7803", drive_mem_read(u9, 0x7803));  // ROM[0x1850]
    put("u9_7234", drive_mem_read(u9, 0x7234));  // ROM[0x1204], latches 4
    put("u9_7000_next", drive_mem_read(u9, 0x7000));  // ROM[0x1040]
    put("u9_a000", drive_mem_read(u9, 0xa000));

    // StarDOS runs from its ROM through the fetch window.
    u8->cpu->regs.pc = 0xa000;
    u8->cpu->regs.p |= 0x04;
    drivecpu_pc_changed(u8);
    run_cycles(2000);
    put("u8_ran", u8->ram[0x300]);

    // Switching StarDOS off waits for the next map.
    resources_set_int("Drive8StarDos", 0);
    put("u8_a000_off", drive_mem_read(u8, 0xa000));
    drive_mem_init(u8);
    put("u8_a000_rebuilt", drive_mem_read(u8, 0xa000));
    put("u8_family_a000", u8->rom[0x2000]);
}

std::map<std::string, std::function<void(void)>> &registry(void)
{
    static std::map<std::string, std::function<void(void)>> more;
    return more;
}

const std::map<std::string, std::function<void(void)>> scenarios = {
    {"cable", scenario_cable},
    {"dd3", scenario_dd3},
    {"ieee4040", scenario_ieee4040},
    {"ieee8050", scenario_ieee8050},
    {"ieeesnap", scenario_ieeesnap},
    {"ieeenorom", scenario_ieeenorom},
    {"ieee2031", scenario_ieee2031},
    {"ieee2031gcr", scenario_ieee2031gcr},
    {"ieee9000", scenario_ieee9000},
    {"roms", scenario_roms},
};

[[noreturn]] void run_as_child(const std::string &name, const std::string &dir)
{
    std::vector<std::string> args;
    std::ifstream in(dir + "/args");
    for (std::string line; std::getline(in, line);) {
        args.push_back(line);
    }
    if (okra_test::setup_program(args) < 0) {
        fprintf(stderr, "the machine did not start\n");
        fflush(stdout);
        _exit(3);
    }
    scenario_dir = dir;
    auto it = scenarios.find(name);
    auto other = registry().find(name);
    if (it != scenarios.end()) {
        it->second();
    } else if (other != registry().end()) {
        other->second();
    } else {
        _exit(4);
    }
    okra_test::write_file(dir + "/out", out_text);
    fflush(stdout);
    _exit(0);
}

class ChildDispatch : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *name = getenv("OKRA_DRIVE_SCENARIO");
        const char *dir = getenv("OKRA_DRIVE_DIR");
        if (name != nullptr && dir != nullptr) {
            std::string n = name, d = dir;
            unsetenv("OKRA_DRIVE_SCENARIO");
            unsetenv("OKRA_DRIVE_DIR");
            run_as_child(n, d);
        }
    }
};

::testing::Environment *const child_dispatch = ::testing::AddGlobalTestEnvironment(new ChildDispatch);

}  // namespace

namespace machine_child {

bool add_scenario(const std::string &name, void (*scenario)(void))
{
    registry()[name] = scenario;
    return true;
}

void put_value(const std::string &key, long value)
{
    put(key, value);
}

void put_hex(const std::string &key, const uint8_t *data, size_t n)
{
    put_bytes(key, data, n);
}

void run_machine(uint64_t cycles)
{
    run_cycles(cycles);
}

const std::string &dir(void)
{
    return scenario_dir;
}

bool snapshot_has_module(const std::string &file, const char *name)
{
    return has_module(file, name);
}

Result run(const std::string &name, const std::vector<std::string> &args, const std::string &dir)
{
    std::string argtext = "okra\n-console\n-default\n-seed\n1\n-directory\n"
                          + okra_test::testdata("roms") + "\n";
    for (const std::string &a : args) {
        argtext += a + "\n";
    }
    okra_test::write_file(dir + "/args", argtext);
    okra_test::RunResult r = okra_test::run_program(
        "/proc/self/exe", {}, {"OKRA_DRIVE_SCENARIO=" + name, "OKRA_DRIVE_DIR=" + dir}, 120);
    Result result;
    result.status = r.timed_out ? -1 : r.status;
    result.log = r.out + r.err;
    if (okra_test::file_exists(dir + "/out")) {
        std::istringstream lines(okra_test::read_file(dir + "/out"));
        for (std::string line; std::getline(lines, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) {
                result.values[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
    }
    return result;
}

void expect_values(const Result &r, const std::vector<std::pair<const char *, const char *>> &rows)
{
    for (const auto &[key, value] : rows) {
        auto it = r.values.find(key);
        EXPECT_EQ(it != r.values.end() ? it->second : "(none)", value) << key;
    }
}

}  // namespace machine_child
