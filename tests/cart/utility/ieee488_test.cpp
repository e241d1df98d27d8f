// IEEE-488 interface cartridge: in-process its TPI against the IEEE-488
// lines, the ROM and port lines it maps, enabling and the snapshot; with
// the real program a test ROM that reads the directory of a D64 from
// virtual device 8, alone and with a 16 KiB cartridge behind it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/utility/ieee488.h"
#include "crt_builder.h"
#include "drive/ieee/ieeebus.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

constexpr uint16_t kPa = 0xdf00, kPb = 0xdf01, kPc = 0xdf02, kDdra = 0xdf03, kDdrb = 0xdf04,
                   kDdrc = 0xdf05;

// A ROM whose byte at offset n is n's low byte EOR $5A.
std::string rom_image(void)
{
    std::string r(0x1000, '\0');
    for (size_t i = 0; i < r.size(); i++) {
        r[i] = (char)((i & 0xff) ^ 0x5a);
    }
    return r;
}

std::string put(const std::string &name, const std::string &contents)
{
    std::string path = okra_test::make_temp_dir("ieee488") + "/" + name;
    okra_test::write_file(path, contents);
    return path;
}

std::string crt_of(const std::string &rom, uint16_t type)
{
    crt_test::Crt c;
    c.type = type;
    c.exrom = 0;
    c.game = 1;
    c.chips.push_back({0, 0x8000, Bytes(rom.begin(), rom.end())});
    return crt_test::text(crt_test::build(c));
}

class Ieee488 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("IEEE488")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(ieee488_resources_init(), 0);
        }
        ieee488_setup_context(nullptr);
        ASSERT_EQ(cart_banks_alloc(), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
        cartridge_detach_image(-1);
        resources_set_int("IEEE488", 0);
        resources_set_string("IEEE488Image", "");
    }
    void TearDown() override
    {
        resources_set_int("IEEE488", 0);
        cartridge_detach_image(-1);
    }
    void enable(void)
    {
        ASSERT_EQ(cartridge_attach_image(41, put("rom.bin", rom_image()).c_str()), 0);
        ASSERT_TRUE(ieee488_cart_enabled());
        ieee488_reset();
    }
    // 1 for each of DAV, EOI, NDAC, NRFD, ATN the computer asserts.
    static std::string computer_lines(void)
    {
        std::string s;
        for (uint8_t l : {parallel_bus.dav, parallel_bus.eoi, parallel_bus.ndac, parallel_bus.nrfd,
                          parallel_bus.atn}) {
            s += (l & PARALLEL_BUS_CPU) ? '1' : '0';
        }
        return s;
    }
};

TEST_F(Ieee488, PortADrivesTheHandshakeAndAtn)
{
    enable();
    c64io_store(kDdrb, 0xff);
    c64io_store(kPb, 0x3c);
    c64io_store(kDdra, 0xff);
    struct Case {
        uint8_t out;
        const char *lines;  // DAV EOI NDAC NRFD ATN
        uint8_t data;       // the computer's data lines
    };
    const Case cases[] = {
        {0xff, "00000", 0x3c},  // talker, all released: the data lines carry port B
        {0x00, "00111", 0xff},  // listener: NRFD and NDAC asserted, ATN asserted
        {0x08, "00110", 0xff},  // as $00, ATN released by bit 3
        {0x02, "11001", 0x3c},  // talker: DAV and EOI asserted, ATN asserted
        {0x33, "00000", 0x3c},  // talker, ATN enable: ATN released
        {0x22, "10001", 0x3c},  // DAV alone
        {0x81, "00100", 0xff},  // listener ready: NDAC alone
    };
    for (const Case &c : cases) {
        c64io_store(kPa, c.out);
        EXPECT_EQ(computer_lines(), c.lines) << std::hex << (int)c.out;
        EXPECT_EQ(parallel_bus.source_data[1], c.data) << std::hex << (int)c.out;
    }
    // The same byte again changes nothing: a line released meanwhile stays so.
    c64io_store(kPa, 0x00);
    parallel_bus_clear_nrfd((uint8_t)~PARALLEL_BUS_CPU);
    c64io_store(kPa, 0x00);
    EXPECT_EQ(computer_lines(), "00101");
    // The reset releases the whole bus.
    ieee488_reset();
    EXPECT_EQ(computer_lines(), "00000");
    EXPECT_EQ(parallel_bus.source_data[1], 0xff);
}

TEST_F(Ieee488, InputsReadTheBusByDirection)
{
    enable();
    c64io_store(kDdra, 0x0f);  // handshake bits in
    c64io_store(kPa, 0x0d);    // listener, ATN enable
    parallel_bus_set_dav(PARALLEL_BUS_DEVICE);
    parallel_bus_set_atn(PARALLEL_BUS_DEVICE);
    EXPECT_EQ(c64io_read(kPa), 0xed);  // DAV low; ATN is an output here
    c64io_store(kDdra, 0x07);
    EXPECT_EQ(c64io_read(kPa), 0xe5);  // and ATN low
    parallel_bus_set_eoi(PARALLEL_BUS_DEVICE);
    EXPECT_EQ(c64io_read(kPa), 0xc5);
    c64io_store(kDdra, 0x0f);
    parallel_bus_clear_dav(0);
    parallel_bus_clear_eoi(0);
    parallel_bus_clear_atn(0);
    // Port B: the bus while listening, its own bits and $FF while talking.
    c64io_store(kDdrb, 0xf0);
    c64io_store(kPb, 0xa0);
    parallel_bus_drive_ops[0].set_data(0x5c);
    EXPECT_EQ(c64io_read(kPb), 0xac);  // output bits, then the bus
    c64io_store(kPa, 0x0f);  // talker
    EXPECT_EQ(c64io_read(kPb), 0xaf);
    parallel_bus_set_nrfd(PARALLEL_BUS_DEVICE);
    EXPECT_EQ(c64io_read(kPa), 0x7f);
    parallel_bus_clear_nrfd(0);
    parallel_bus_drive_ops[0].set_data(0xff);
    // Port C bit 7: nothing behind asserts EXROM.
    EXPECT_EQ(c64io_read(kPc), 0xff);
    EXPECT_EQ(c64io_read(0xdfe2), 0xff);  // the registers repeat through the page
}

TEST_F(Ieee488, PortCSelectsTheRomAndExrom)
{
    enable();
    std::string rom = rom_image();
    ASSERT_EQ(export_lines.exrom, 1);
    ASSERT_EQ(export_lines.game, 0);
    for (uint16_t a : {0x8123, 0x9123}) {
        EXPECT_EQ(cart_roml_read(a), (uint8_t)rom[0x123]) << std::hex << a;
        EXPECT_EQ(cartridge_peek_mem(a), (uint8_t)rom[0x123]) << std::hex << a;
        uint8_t *base = nullptr;
        uint32_t start = 0, limit = 0;
        cart_mmu_translate(a, &base, &start, &limit);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(start, a & 0xf000u);
        EXPECT_EQ(limit, (a & 0xf000u) + 0xffd);
        EXPECT_EQ(base[a], (uint8_t)rom[0x123]);
    }
    c64io_store(kDdrc, 0x18);
    c64io_store(kPc, 0x08);  // ROM off, EXROM still asserted
    EXPECT_EQ(export_lines.exrom, 1);
    uint8_t v = 0;
    EXPECT_EQ(ieee488_peek_mem(0x8123, &v), 0);
    uint8_t *base = nullptr;
    uint32_t start = 0, limit = 0;
    EXPECT_EQ(ieee488_mmu_translate(0x8123, &base, &start, &limit), 0);
    c64io_store(kPc, 0x10);  // EXROM released: RAM at $8000
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(export_lines.game, 0);
    mem_ram[0x8123] = 0x77;
    EXPECT_EQ(cartridge_peek_mem(0x8123), (uint8_t)rom[0x123]);  // the ROM, still selected
    c64io_store(kPc, 0x00);
    EXPECT_EQ(cartridge_peek_mem(0x8123), 0x77);
    ieee488_reset();
    EXPECT_EQ(export_lines.exrom, 1);
    EXPECT_EQ(cartridge_peek_mem(0x8123), (uint8_t)rom[0x123]);
}

TEST_F(Ieee488, ACartridgeBehindKeepsItsGameLine)
{
    crt_test::Crt c;
    c.exrom = 0;
    c.game = 0;
    c.chips.push_back({0, 0x8000, crt_test::bank(0x11, 0x4000)});
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, put("g.crt", crt_test::text(crt_test::build(c))).c_str()), 0);
    cartridge_init_config();
    enable();
    cartridge_init_config();
    EXPECT_EQ(export_lines.exrom, 1);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(c64io_read(kPc) & 0x80, 0);  // EXROM asserted behind
    EXPECT_EQ(cart_romh_read(0xa000), 0x11);
    EXPECT_EQ(cart_roml_read(0x8009), (uint8_t)(0x09 ^ 0x5a));  // the interface answers first
    c64io_store(kDdrc, 0x18);
    c64io_store(kPc, 0x08);  // its ROM off: the one behind shows
    EXPECT_EQ(cart_roml_read(0x8009), 0x11);
    c64io_store(kPc, 0x18);
    EXPECT_EQ(export_lines.game, 1);
    c64io_store(kPc, 0x10);  // EXROM released, GAME from behind: ultimax
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(export_lines.game, 1);
}

TEST_F(Ieee488, EnableSettingNeedsAnImage)
{
    EXPECT_EQ(resources_set_int("IEEE488", 1), -1);  // no image
    EXPECT_FALSE(ieee488_cart_enabled());
    std::string rom = rom_image();
    struct Case {
        const char *what;
        std::string file;
        bool enables;
    };
    const Case cases[] = {
        {"raw", put("r.bin", rom), true},
        {"raw with load address", put("a.prg", std::string("\x00\x80", 2) + rom), true},
        {".crt", put("c.crt", crt_of(rom, 41)), true},
        {"short", put("s.bin", rom.substr(0, 100)), false},
        {"8 KiB", put("l.bin", rom + rom), false},
        {".crt of another cartridge", put("o.crt", crt_of(rom, 75)), false},
    };
    for (const Case &c : cases) {
        resources_set_int("IEEE488", 0);
        ASSERT_EQ(resources_set_string("IEEE488Image", c.file.c_str()), 0) << c.what;
        EXPECT_EQ(resources_set_int("IEEE488", 1), c.enables ? 0 : -1) << c.what;
        EXPECT_EQ(ieee488_cart_enabled() != 0, c.enables) << c.what;
        EXPECT_EQ(cart_get_main_id(), CARTRIDGE_NONE) << c.what;
        uint8_t v = 0;
        EXPECT_EQ(ieee488_peek_mem(0x80ff, &v), c.enables ? 1 : 0) << c.what;
        if (c.enables) {
            EXPECT_EQ(v, (uint8_t)rom[0xff]) << c.what;
        }
    }
    EXPECT_EQ(resources_set_string("IEEE488Image", "/nonexistent/dir/x.bin"), -1);
    resources_set_int("IEEE488", 0);
    int on = 1;
    resources_get_int("IEEE488", &on);
    EXPECT_EQ(on, 0);
}

TEST_F(Ieee488, SnapshotTakesTheImageAgainOrStaysOff)
{
    std::string file = put("snap.bin", rom_image());
    ASSERT_EQ(resources_set_string("IEEE488Image", file.c_str()), 0);
    ASSERT_EQ(resources_set_int("IEEE488", 1), 0);
    ieee488_reset();
    c64io_store(kDdra, 0xff);
    c64io_store(kPa, 0x00);  // listener under ATN
    std::string path = okra_test::make_temp_dir("ieee488snap") + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, ieee488_snapshot_write_module), 0);
    resources_set_int("IEEE488", 0);
    EXPECT_EQ(computer_lines(), "00000");
    ASSERT_EQ(okra_test::read_snapshot(path, ieee488_snapshot_read_module), 0);
    EXPECT_TRUE(ieee488_cart_enabled());
    EXPECT_EQ(c64io_peek(kDdra), 0xff);
    EXPECT_EQ(computer_lines(), "00111");
    EXPECT_EQ(cartridge_peek_mem(0x9001), (uint8_t)(1 ^ 0x5a));

    // The image is gone: the read fails and the interface stays off.
    resources_set_int("IEEE488", 0);
    std::filesystem::remove(file);
    EXPECT_EQ(okra_test::read_snapshot(path, ieee488_snapshot_read_module), -1);
    EXPECT_FALSE(ieee488_cart_enabled());
    uint8_t v = 0;
    EXPECT_EQ(ieee488_peek_mem(0x8001, &v), 0);

    // A newer TPI module is refused, the interface stays off.
    okra_test::write_file(file, rom_image());
    ASSERT_EQ(okra_test::write_snapshot(path, [](snapshot_t *s) {
                  snapshot_module_t *m = snapshot_module_create(s, "TPI", 1, 1);
                  std::vector<uint8_t> body(10, 0);
                  snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
                  return snapshot_module_close(m);
              }),
              0);
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    EXPECT_EQ(okra_test::read_snapshot(path, ieee488_snapshot_read_module), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
    EXPECT_FALSE(ieee488_cart_enabled());
}

/* ------------------------------------------------------------------------ */
/* The real program */

okra_test::RunResult run(const std::vector<std::string> &extra)
{
    std::vector<std::string> a = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-warp", "-limitcycles", "20000000", "-debugcart"};
    a.insert(a.end(), extra.begin(), extra.end());
    return okra_test::run_okra(a);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    return (r.out + r.err).find(text) != std::string::npos;
}

std::string make_d64(void)
{
    std::string dir = okra_test::make_temp_dir("ieee488d64");
    std::string image = dir + "/t.d64";
    EXPECT_EQ(std::system(("cd '" + dir + "' && printf 'abc' > f.prg && cc1541 -q -n ieee -i 88"
                           " -f file -w f.prg t.d64 > /dev/null").c_str()),
              0);
    return image;
}

TEST(Ieee488Run, RomReadsTheDirectoryOfDevice8)
{
    std::string rom = okra_test::fixture("cart", "ieee488");
    ASSERT_EQ(okra_test::read_file(rom).size(), 0x1000u);
    std::string crt = put("i.crt", crt_of(okra_test::read_file(rom), 41));
    crt_test::Crt behind;
    behind.exrom = 0;
    behind.game = 0;
    behind.chips.push_back({0, 0x8000, crt_test::bank(0x4d, 0x4000)});
    std::string game = put("g.crt", crt_test::text(crt_test::build(behind)));
    std::string d64 = make_d64();
    const std::vector<std::string> disk = {"-drive8type", "0", "-busdevice8", "-8", d64};
    struct Case {
        const char *what;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"raw", {"-cartieee", rom}},
        {"setting", {"-ieee488image", rom, "-ieee488"}},
        {".crt", {"-cartcrt", crt}},
        {"16 KiB cartridge behind", {"-cartcrt", game, "-cartieee", rom}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> a = c.options;
        a.insert(a.end(), disk.begin(), disk.end());
        auto r = run(a);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

// A snapshot taken while the ROM waits in its set-up runs on in a fresh
// okra that names the interface's image, and is refused in one that does not.
TEST(Ieee488Run, SnapshotNeedsTheImageNamed)
{
    std::string rom = okra_test::fixture("cart", "ieee488");
    std::string d64 = make_d64();
    std::string dir = okra_test::make_temp_dir("ieee488dump");
    std::string snap = dir + "/s.vsf";
    okra_test::write_file(dir + "/dump", "bk 8038\ng\ndump \"" + snap + "\"\nq\n");
    auto r = run({"-cartieee", rom, "-drive8type", "0", "-busdevice8", "-8", d64, "-moncommands",
                  dir + "/dump"});
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    okra_test::write_file(dir + "/undump", "undump \"" + snap + "\"\ng\n");
    r = run({"-ieee488image", rom, "-drive8type", "0", "-busdevice8", "-8", d64, "-moncommands",
             dir + "/undump"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run({"-drive8type", "0", "-busdevice8", "-8", d64, "-moncommands", dir + "/undump"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "cannot read the ROM image")) << r.out << r.err;
}

TEST(Ieee488Run, EnablingWithoutAnImageFails)
{
    auto r = run({"-ieee488", "-limitcycles", "100000"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r, "IEEE488Image")) << r.out << r.err;
}

}  // namespace
