// The switchable ROM cartridges in the real program: one test ROM, started
// through CBM80, runs a table of register stores and reads from RAM and
// checks after each what $8000-$9FFF and $A000 show, and what the I/O pages
// answer (the cartridge's page byte, or the open bus), with the verdict
// through the debug cartridge. Then snapshots taken mid-table, with the
// registers' monitor lines, and the .crt packets the readers refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

enum class Mode { k8, k16, off };

constexpr int kOpen = -1;   // read answers with the open bus
constexpr int kPage = -2;   // read answers with the ROM's page byte
constexpr uint8_t kStore = 1, kRead = 2, kCheckpoint = 3;
constexpr uint8_t kRomlMark = 0x4c, kRomhMark = 0x48;
constexpr uint8_t kOpenBus = 0xbd;  // what the test ROM makes the VIC-II fetch
constexpr uint8_t kRam = 0xee;      // what it puts below the markers

struct Step {
    uint8_t op;
    uint16_t addr;
    int value;  // read: kOpen, kPage or the byte
    Mode mode;  // after the step
};

// The byte the test image puts at $1E00/$1F00 + low byte of ROML.
uint8_t page_byte(uint16_t addr)
{
    return (uint8_t)((addr & 0xff) ^ ((addr & 0x100) != 0 ? 0xa5 : 0x5a));
}

uint8_t basic_byte(unsigned int offset)
{
    static const std::string basic = okra_test::read_file(okra_test::testdata("roms/C64/basic-901226-01.bin"));
    return (uint8_t)basic.at(offset);
}

// ROML (roml_size bytes: the test ROM, its markers every 2 KiB, the page
// bytes, the step table) and, with romh, 8 KiB of the ROMH marker.
Bytes image(uint32_t roml_size, bool romh, const std::vector<Step> &steps)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "romcarts"));
    Bytes b(rom.begin(), rom.end());
    b.resize(roml_size, 0xff);
    for (uint32_t at = 9; at < roml_size; at += 0x800) {
        b[at] = kRomlMark;
    }
    if (roml_size >= 0x1000) {
        for (unsigned int i = 0; i < 0x200; i++) {
            b[(0x1e00 + i) % roml_size] = page_byte((uint16_t)(0xde00 + i));
        }
    }
    size_t at = 0x200;
    for (const Step &s : steps) {
        uint8_t value = s.value == kOpen ? kOpenBus : s.value == kPage ? page_byte(s.addr) : (uint8_t)s.value;
        uint8_t low = s.mode == Mode::off ? kRam : kRomlMark;
        uint8_t high = s.mode == Mode::k16 ? kRomhMark : basic_byte(9);
        for (uint8_t v : {s.op, (uint8_t)s.addr, (uint8_t)(s.addr >> 8), value, low, high}) {
            b.at(at++) = v;
        }
    }
    b.at(at) = 0;
    if (romh) {
        b.resize(roml_size + 0x2000, kRomhMark);
    }
    return b;
}

// One packet of the whole image, or (split) ROMH at $A000 before ROML at $8000.
Bytes crt_of(int id, const Bytes &img, bool split = false, uint16_t bank = 0)
{
    crt_test::Crt c;
    c.type = (uint16_t)id;
    if (split) {
        c.chips.push_back({.bank = bank, .load = 0xa000, .data = Bytes(img.begin() + 0x2000, img.end())});
        c.chips.push_back({.bank = bank, .load = 0x8000, .data = Bytes(img.begin(), img.begin() + 0x2000)});
    } else {
        c.chips.push_back({.bank = bank, .data = img});
    }
    return crt_test::build(c);
}

okra_test::RunResult run(const std::vector<std::string> &extra)
{
    return debugcart_run::run("20000000", extra);
}

struct Case {
    const char *what;
    int id;
    const char *raw_option;  // null: a .crt
    uint32_t roml_size;
    bool romh;
    bool split;              // a .crt of two packets
    std::vector<Step> steps;
};

const std::vector<Case> &cases()
{
    using M = Mode;
    static const std::vector<Case> all = {
        {"Blackbox V3", 65, nullptr, 0x2000, false, false,
         {{kStore, 0xde00, 0, M::off}, {kRead, 0xde00, kOpen, M::off}, {kCheckpoint, 0, 0, M::off},
          {kStore, 0xdf00, 0, M::k8}, {kRead, 0xdf00, kOpen, M::k8}, {kStore, 0xde80, 0, M::off},
          {kStore, 0xdfff, 0, M::k8}}},
        {"Blackbox V4", 66, nullptr, 0x2000, true, false,
         {{kRead, 0xdf00, kOpen, M::off}, {kStore, 0xde00, 0, M::off}, {kCheckpoint, 0, 0, M::off},
          {kRead, 0xde00, kOpen, M::k16}, {kRead, 0xdfff, kOpen, M::off}, {kRead, 0xde7f, kOpen, M::k16}}},
        {"BIS-Plus 2 KiB", 68, "-cartbis", 0x800, false, false,
         {{kStore, 0xdf00, 0, M::k8}, {kStore, 0xde00, 0, M::off}, {kCheckpoint, 0, 0, M::off},
          {kStore, 0xdf00, 0, M::off}, {kRead, 0xde00, kOpen, M::off}}},
        {"BIS-Plus 4 KiB", 68, nullptr, 0x1000, false, false,
         {{kRead, 0xde00, kOpen, M::k8}, {kStore, 0xdeff, 0, M::off}, {kCheckpoint, 0, 0, M::off}}},
        {"BMP Data Turbo 2000", 83, nullptr, 0x2000, true, false,
         {{kStore, 0xdf00, 0, M::off}, {kStore, 0xdf00, 0, M::off}, {kCheckpoint, 0, 0, M::off},
          {kStore, 0xde00, 0, M::k16}, {kRead, 0xde00, kOpen, M::k16}, {kRead, 0xdf00, kOpen, M::k16}}},
        {"MACH 5 4 KiB", 51, "-cartmach5", 0x1000, false, false,
         {{kRead, 0xde05, kPage, M::k8}, {kStore, 0xdf00, 0, M::off}, {kRead, 0xdf10, kPage, M::off},
          {kCheckpoint, 0, 0, M::off}, {kStore, 0xde00, 0, M::k8}, {kRead, 0xdeff, kPage, M::k8}}},
        {"MACH 5", 51, nullptr, 0x2000, false, false,
         {{kStore, 0xdf42, 0, M::off}, {kCheckpoint, 0, 0, M::off}, {kRead, 0xde42, kPage, M::off},
          {kStore, 0xde42, 0, M::k8}}},
        {"Warp Speed", 16, nullptr, 0x2000, true, false,
         // the checkpoint where the after-$DF00 flag (not saved) is clear
         {{kStore, 0xdf00, 0, M::off}, {kStore, 0xde00, 0, M::off}, {kCheckpoint, 0, 0, M::off},
          {kStore, 0xdf00, 0, M::k16}, {kStore, 0xdf00, 0, M::off}, {kStore, 0xdf00, 0, M::off},
          {kStore, 0xde00, 0, M::off},
          {kStore, 0xde00, 0, M::k16}, {kRead, 0xde05, kPage, M::k16}, {kRead, 0xdf05, kPage, M::k16}}},
        {"Simons' BASIC", 4, nullptr, 0x2000, true, true,
         {{kRead, 0xdf00, kOpen, M::k16}, {kRead, 0xde00, kOpen, M::k8}, {kCheckpoint, 0, 0, M::k8},
          {kStore, 0xde00, 0, M::k16}, {kRead, 0xde01, kOpen, M::k8}, {kStore, 0xde01, 0, M::k16}}},
        {"Westermann Learning", 11, nullptr, 0x2000, true, false,
         {{kRead, 0xde00, kOpen, M::k16}, {kRead, 0xdf00, kOpen, M::k8}, {kCheckpoint, 0, 0, M::k8},
          {kStore, 0xdf00, 0, M::k8}, {kRead, 0xdfff, kOpen, M::k8}}},
        {"REX Utility", 12, nullptr, 0x2000, false, false,
         {{kRead, 0xdfbf, kOpen, M::off}, {kCheckpoint, 0, 0, M::off}, {kRead, 0xdfc0, kOpen, M::k8},
          {kRead, 0xdf00, kOpen, M::off}, {kRead, 0xdfff, kOpen, M::k8}, {kRead, 0xde00, kOpen, M::k8}}},
        {"ZIPP-CODE 48", 63, nullptr, 0x2000, false, false,
         {{kRead, 0xdf00, kOpen, M::off}, {kCheckpoint, 0, 0, M::off}, {kRead, 0xde05, kPage, M::k8},
          {kRead, 0xdf80, kOpen, M::off}, {kStore, 0xde00, 0, M::off}, {kRead, 0xdeff, kPage, M::k8}}},
        {"Mikro Assembler", 28, nullptr, 0x2000, false, false,
         {{kRead, 0xde05, kPage, M::k8}, {kRead, 0xdf05, kPage, M::k8}, {kStore, 0xde00, 0, M::k8},
          {kStore, 0xdf00, 0, M::k8}, {kCheckpoint, 0, 0, M::k8}}},
    };
    return all;
}

std::vector<std::string> attach(const Case &c, const std::string &dir)
{
    Bytes img = image(c.roml_size, c.romh, c.steps);
    std::string path = dir + "/cart";
    if (c.raw_option != nullptr) {
        okra_test::write_file(path, crt_test::text(img));
        return {c.raw_option, path};
    }
    okra_test::write_file(path, crt_test::text(crt_of(c.id, img, c.split)));
    return {"-cartcrt", path};
}

TEST(RomCartsRun, RegisterTablesFromTheTestRom)
{
    std::string dir = okra_test::make_temp_dir("romcarts");
    for (const Case &c : cases()) {
        okra_test::RunResult r = run(attach(c, dir));
        EXPECT_EQ(r.status, 0) << c.what << " (the number of the failing step)\n" << r.out << r.err;
    }
}

okra_test::RunResult run_monitor(const std::string &commands, const std::vector<std::string> &extra)
{
    return debugcart_run::run_commands("romsnapmon", debugcart_run::args("20000000"), commands, extra);
}

// At the checkpoint, with the registers moved away from their reset state,
// "dump" and then "io" (a peek may switch a cartridge, so it comes last;
// Blackbox V4 ends it switched off as it was) and the freeze button, which
// none of them answers: the table runs on to its verdict. "undump" in a
// fresh program without the cartridge runs the rest of the table to the
// same verdict.
TEST(RomCartsRun, SnapshotsMidTableRoundTripAndShowTheRegisters)
{
    const std::map<std::string, const char *> lines = {
        {"Blackbox V3", "Status: Disabled"},
        {"Blackbox V4", "Status: Disabled"},
        {"BIS-Plus 2 KiB", "ROM Size: 2KiB\nStatus: Disabled"},
        {"BIS-Plus 4 KiB", "ROM Size: 4KiB\nStatus: Disabled"},
        {"BMP Data Turbo 2000", "$8000-$9FFF ROM: disabled"},
        {"MACH 5 4 KiB", "ROM at $8000-$9FFF: disabled"},
        {"MACH 5", "ROM at $8000-$9FFF: disabled"},
        {"Warp Speed", "$8000-$9FFF ROM: disabled"},
        {"Simons' BASIC", "$8000-$9FFF ROM: enabled\n$A000-$BFFF ROM: disabled"},
        {"Westermann Learning", "$A000-$BFFF ROM: disabled"},
        {"REX Utility", "$8000-$9FFF ROM: disabled"},
        {"ZIPP-CODE 48", "ROM at $8000-$9FFF: disabled"},
        {"Mikro Assembler", "No details available."},
    };
    std::string dir = okra_test::make_temp_dir("romsnap");
    for (const Case &c : cases()) {
        std::string snap = dir + "/s.vsf";
        std::filesystem::remove(snap);
        auto r = run_monitor("bk c003\ng\ndump \"" + snap + "\"\nio de00\nio df00\ncartfreeze\nq\n",
                             attach(c, dir));
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.status, 0) << c.what << ": the freeze button does nothing\n" << r.out << r.err;
        EXPECT_NE(r.out.find(lines.at(c.what)), std::string::npos) << c.what << "\n" << r.out;
        std::filesystem::remove(dir + "/cart");
        r = run_monitor("undump \"" + snap + "\"\ng\n", {});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

TEST(RomCartsRun, PacketsOutsideTheRuleEndStartUp)
{
    std::string dir = okra_test::make_temp_dir("romrefuse");
    struct Refused {
        const char *what;
        Bytes file;
    };
    Bytes img8 = image(0x2000, false, {});
    Bytes img16 = image(0x2000, true, {});
    Bytes img4 = image(0x1000, false, {});
    const Refused refused[] = {
        {"BIS-Plus 16 KiB", crt_of(68, img16)},
        {"Blackbox V3 bank 1", crt_of(65, img8, false, 1)},
        {"MACH 5 16 KiB", crt_of(51, img16)},
        {"Simons' BASIC one packet", crt_of(4, Bytes(img16.begin(), img16.begin() + 0x2000))},
        {"REX Utility 4 KiB", crt_of(12, img4)},
    };
    for (const Refused &c : refused) {
        std::string path = dir + "/bad.crt";
        okra_test::write_file(path, crt_test::text(c.file));
        auto r = run({"-cartcrt", path});
        EXPECT_EQ(r.status, 255) << c.what << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("CART: could not attach '" + path + "'."), std::string::npos)
            << c.what << "\n" << r.out << r.err;
    }
}

}  // namespace
