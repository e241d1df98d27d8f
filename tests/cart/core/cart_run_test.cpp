// The real program with cartridges: the debug cartridge's exit code, test
// programs in generic and Ocean carts, and broken .crt files at start-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "crt_builder.h"
#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::build;
using crt_test::Bytes;
using crt_test::Crt;

Bytes fixture(const char *name)
{
    std::string s = okra_test::read_file(okra_test::fixture("cart", name));
    EXPECT_EQ(s.size(), 0x2000u) << name;
    s.resize(0x2000);
    return Bytes(s.begin(), s.end());
}

std::string put(const Bytes &b, const char *name = "cart.bin")
{
    std::string path = okra_test::make_temp_dir("run") + "/" + name;
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

okra_test::RunResult run(std::vector<std::string> extra, const char *cycles = "20000000")
{
    std::vector<std::string> args{"-console", "-default", "-directory",
                                  okra_test::testdata("roms"), "-warp", "-limitcycles", cycles};
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

TEST(DebugCart, ExitCodeOfTheStore)
{
    for (uint8_t code : {0, 255}) {
        Bytes image = fixture("ultimax_exit");
        image[0x100] = code;
        auto r = run({"-debugcart", "-cartultimax", put(image)});
        EXPECT_EQ(r.status, code) << r.out << r.err;
        std::string line = "DBGCART: exit(" + std::to_string(code) + ") cycles elapsed: ";
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    // Without the register the store goes to the I/O map and the program
    // goes on until the cycle limit.
    auto r = run({"-cartultimax", put(fixture("ultimax_exit"))}, "300000");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("DBGCART"), std::string::npos);
}

TEST(CartRun, GameCartsStartThroughTheKernal)
{
    Bytes k8 = fixture("cart8k");
    Bytes k4(k8.begin(), k8.begin() + 0x1000);
    k4[0xff0] = 0x5a;  // $8FF0 and, mirrored, $9FF0
    Crt crt8;
    crt8.chips.push_back({.data = k8});
    Crt ocean;
    ocean.type = 5;
    ocean.chips.push_back({.data = fixture("ocean")});
    for (uint16_t b = 1; b < 16; b++) {
        ocean.chips.push_back({.bank = b, .data = bank((uint8_t)(0x40 + b))});
    }
    Crt ocean2 = ocean;
    ocean2.chips.resize(2);
    struct Case {
        const char *what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"raw 8K", {"-cart8", put(k8)}},
        {"raw 4K", {"-cart8", put(k4)}},
        {"8K .crt", {"-cartcrt", put(build(crt8), "c.crt")}},
        {"Ocean .crt", {"-cartcrt", put(build(ocean), "o.crt")}},
        // Two banks only: the Ocean checker alone would fail with 3.
        {"8K replacing Ocean", {"-cartcrt", put(build(ocean2), "o2.crt"), "-cart8", put(k8)}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"-debugcart"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

TEST(CartRun, ACrtFileOnTheCommandLineIsAutostartedAsACartridge)
{
    Crt crt8;
    crt8.chips.push_back({.data = fixture("cart8k")});
    auto r = run({"-debugcart", put(build(crt8), "auto.crt")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "recognized as cartridge image.")) << r.out;
}

TEST(CartRun, BrokenCrtFilesEndStartUp)
{
    Crt good;
    good.chips.push_back({.data = bank(1)});
    Bytes shorter = build(good);
    shorter.resize(40);
    Crt c128 = good;
    c128.signature = "C128 CARTRIDGE  ";
    Crt vic20 = good;
    vic20.signature = "VIC20 CARTRIDGE ";
    Crt none = good;
    none.signature = "NOT A CARTRIDGE!";
    Crt small = good;
    small.header_length = 0x20;
    Crt t33 = good;
    t33.type = 33;
    Crt ocean64;
    ocean64.type = 5;
    ocean64.chips.push_back({.bank = 64, .data = bank(1)});
    struct Case {
        const char *what;
        Bytes file;
        const char *line;
    };
    const Case cases[] = {
        {"short", shorter, "could not read CRT header."},
        {"C128", build(c128), "CRT header invalid (expected:'C64 CARTRIDGE   ')."},
        {"VIC-20", build(vic20), "CRT header invalid (expected:'C64 CARTRIDGE   ')."},
        {"other", build(none), "no CRT header found."},
        {"header 0x20", build(small), "CRT header size is wrong (is 0x20, expected 0x40)."},
        {"type 33", build(t33), "unknown CRT ID: 33"},
        {"Ocean bank 64", build(ocean64), "CART: could not attach '"},
    };
    for (const Case &c : cases) {
        auto r = run({"-cartcrt", put(c.file, "bad.crt")});
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_TRUE(has(r, c.line)) << c.what << "\n" << r.out << r.err;
    }
    auto r = run({"-cartcrt", put(build(t33), "bad.crt")});
    EXPECT_NE(r.err.find("unknown CRT ID: 33"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The attach line names the id of the image: the one asked for, or the .crt
// header's (0 for a generic .crt).
TEST(CartRun, AttachLogNamesTheId)
{
    Crt generic;
    generic.chips.push_back({.data = fixture("cart8k")});
    Crt ocean;
    ocean.type = 5;
    ocean.chips.push_back({.data = fixture("ocean")});
    for (uint16_t b = 1; b < 16; b++) {
        ocean.chips.push_back({.bank = b, .data = bank((uint8_t)(0x40 + b))});
    }
    struct Case {
        std::vector<std::string> args;
        const char *id;
    };
    const Case cases[] = {
        {{"-cartcrt", put(build(ocean), "ocean.crt")}, "5"},
        {{"-cartcrt", put(build(generic), "generic.crt")}, "0"},
        {{"-cart8", put(fixture("cart8k"))}, "-3"},
    };
    for (const Case &c : cases) {
        auto r = run(c.args, "100000");
        std::string line = "CART: attached '" + c.args[1] + "' as ID " + c.id + ".";
        EXPECT_TRUE(has(r, line)) << line << "\n" << r.out << r.err;
    }
}

// The slot-0 cartridges switched on from an image named by its option: the
// option's name, the image (a test ROM, or else a blank ROM of that many
// KiB) and the switch.
struct SlotZero {
    const char *image_option;
    const char *fixture;
    int blank_kib;
    const char *enable;
};
const SlotZero kSlotZero[] = {
    {"-ieee488image", "ieee488", 0, "-ieee488"},
    {"-mmc64bios", "mmc64_bios", 0, "-mmc64"},
    {"-ramlinkbios", "ramlink_rom", 0, "-ramlink"},
    {"-magicvoiceimage", nullptr, 16, "-magicvoice"},
};

std::string image_of(const SlotZero &c)
{
    if (c.fixture != nullptr) {
        return okra_test::fixture("cart", c.fixture);
    }
    return put(Bytes((size_t)c.blank_kib * 1024, 0), "blank.bin");
}

// The command line a run logs at its end to start the same machine again.
std::string reconstructed(const okra_test::RunResult &r)
{
    size_t at = r.out.find("reconstructed commandline options");
    size_t start = at == std::string::npos ? at : r.out.find("-default", at);
    if (start == std::string::npos) {
        return "";
    }
    return r.out.substr(start, r.out.find('\n', start) - start);
}

// The line's words, with the quotes around values taken off.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    for (char c : line + " ") {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) {
                out.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// A raw image is told from a .crt without an error on the way.
TEST(CartRun, RawSlotZeroImagesAttachWithoutACrtError)
{
    for (const SlotZero &c : kSlotZero) {
        auto r = run({c.image_option, image_of(c), c.enable}, "2000000");
        EXPECT_EQ(r.status, 1) << c.enable << "\n" << r.out << r.err;
        EXPECT_FALSE(has(r, "no CRT header found")) << c.enable << "\n" << r.out << r.err;
        EXPECT_NE(reconstructed(r).find(std::string(" ") + c.enable), std::string::npos)
            << c.enable << "\n" << r.out;
    }
}

// The logged command line names the image before the switch, so that fed
// back it starts the same machine and logs the same line.
TEST(CartRun, ReconstructedLineStartsTheSameSlotZeroCartridge)
{
    for (const SlotZero &c : kSlotZero) {
        auto first = run({c.image_option, image_of(c), c.enable}, "2000000");
        std::string line = reconstructed(first);
        ASSERT_NE(line.find(std::string(" ") + c.enable), std::string::npos) << first.out;
        std::vector<std::string> again = {"-console", "-limitcycles", "2000000"};
        for (const std::string &w : words(line)) {
            again.push_back(w);
        }
        auto second = okra_test::run_okra(again);
        EXPECT_EQ(second.status, 1) << line << "\n" << second.out << second.err;
        EXPECT_EQ(reconstructed(second), line) << second.out;
    }
}

// "CartridgeType" takes -6, -3 to 62 and 64 to 85 but 72 (the LT.Kernal is
// no default cartridge); a refused value leaves the setting at its default.
TEST(CartRun, TypeSettingRange)
{
    struct Case {
        int value;
        bool accepted;
    };
    const Case cases[] = {{-6, true},  {-3, true},  {-1, true},   {0, true},   {62, true},
                          {64, true},  {85, true},  {-7, false},  {-5, false}, {-4, false},
                          {63, false}, {72, false}, {86, false}};
    std::string dir = okra_test::make_temp_dir("rc");
    for (const Case &c : cases) {
        const std::string value = std::to_string(c.value);
        okra_test::write_file(dir + "/type.rc", "[C64]\nCartridgeType=" + value + "\n");
        std::string dump = dir + "/dump.cfg";
        auto r = okra_test::run_okra({"-console", "-config", dir + "/type.rc", "-dumpconfig", dump, "-features"});
        EXPECT_EQ(r.status, 0) << value << r.err;
        EXPECT_EQ(has(r, "Cannot assign value `" + value + "' to resource `CartridgeType'."), !c.accepted)
            << value << "\n" << r.out << r.err;
        const std::string stored = c.accepted ? value : "-1";
        EXPECT_NE(okra_test::read_file(dump).find("\nCartridgeType=" + stored + "\n"), std::string::npos)
            << value;
    }
}

TEST(CartRun, DefaultCartridgeFromTheSettingsFile)
{
    std::string dir = okra_test::make_temp_dir("rc");
    std::string cart = put(fixture("cart8k"));
    okra_test::write_file(dir + "/good.rc", "[C64]\nCartridgeType=-3\nCartridgeFile=\"" + cart
                                                + "\"\nDebugCartEnable=1\n");
    auto r = okra_test::run_okra({"-console", "-config", dir + "/good.rc", "-directory",
                                  okra_test::testdata("roms"), "-warp", "-limitcycles",
                                  "20000000"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    // A missing file is stored as "" and the type as -1.
    okra_test::write_file(dir + "/missing.rc",
                          "[C64]\nCartridgeType=-3\nCartridgeFile=\"" + dir + "/gone.bin\"\n");
    std::string dump = dir + "/dump.cfg";
    r = okra_test::run_okra({"-console", "-config", dir + "/missing.rc", "-dumpconfig", dump,
                             "-features"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = okra_test::read_file(dump);
    EXPECT_NE(text.find("\nCartridgeType=-1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCartridgeFile=\"\"\n"), std::string::npos) << text;
}

}  // namespace

#include <png.h>

namespace {

// In Ultimax mode the VIC-II fetches its characters from the top of ROMH:
// the exit screenshot shows the cartridge's solid glyph all over the screen.
TEST(CartRun, UltimaxVicWindowShowsCartridgeGlyphs)
{
    std::string shot = okra_test::make_temp_dir("shot") + "/screen.png";
    auto r = run({"-cartultimax", put(fixture("ultimax_glyphs")), "-exitscreenshot", shot},
                 "3000000");
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    auto at = [&](unsigned x, unsigned y) {
        const uint8_t *p = &rgb[(y * image.width + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };
    uint32_t border = at(2, 2);
    uint32_t middle = at(image.width / 2, image.height / 2);
    EXPECT_NE(middle, border);  // white glyph pixels on a black screen
    // Every pixel of a character cell is set: a solid block, not text.
    unsigned x0 = image.width / 2 & ~7u, y0 = image.height / 2 & ~7u;
    for (unsigned y = y0; y < y0 + 16; y++) {
        for (unsigned x = x0; x < x0 + 16; x++) {
            EXPECT_EQ(at(x, y), middle) << x << "," << y;
        }
    }
}

}  // namespace

namespace {

// Runs okra with a monitor command file.
okra_test::RunResult run_monitor(const std::string &commands, std::vector<std::string> extra)
{
    std::string cmds = okra_test::make_temp_dir("moncart") + "/cmds";
    okra_test::write_file(cmds, commands);
    extra.insert(extra.end(), {"-debugcart", "-moncommands", cmds});
    return run(extra);
}

}  // namespace

// The program switches the Partner 64 off and loops in RAM; the monitor's
// freeze brings the cartridge back with an NMI that its handler takes.
TEST(CartRun, MonitorFreezeRunsThePartner64Handler)
{
    std::string image = okra_test::fixture("cart", "partner64_freeze");
    auto r = run_monitor("bk 0809\ng\ndel\nexport\ncartfreeze\ng\n", {"-cartpartner64", image});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "DBGCART: exit(0)")) << r.out;
    EXPECT_TRUE(has(r, "de00-deff      none Partner 64")) << r.out;
    EXPECT_FALSE(has(r, "Unsupported.")) << r.out;
    // Without the button the loop runs to the cycle limit.
    r = run_monitor("bk 0809\ng\ndel\ng\n", {"-cartpartner64", image});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
}

TEST(CartRun, MonitorAttachesAndDetachesDevice32)
{
    Crt ultimax;
    ultimax.exrom = 1;
    ultimax.game = 0;
    ultimax.chips.push_back({.load = 0xe000, .data = fixture("ultimax_exit")});
    ultimax.chips.back().data[0x100] = 7;
    std::string crt = put(build(ultimax), "u.crt");
    // The attach resets the machine into the cartridge's program.
    auto r = run_monitor("attach \"" + crt + "\" +32\ng\n", {});
    EXPECT_EQ(r.status, 7) << r.out << r.err;
    r = run_monitor("attach \"/nonexistent.crt\" +32\nattach \"" + crt + "\" +33\ndetach +32\ng\n",
                    {"-cartcrt", crt});
    EXPECT_TRUE(has(r, "Failed.\n")) << r.out;
    EXPECT_TRUE(has(r, "Unknown device 33.\n")) << r.out;
    // Detached before the program ran: the machine boots BASIC instead.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
}

// The REU program checks contents, registers and the cycles of every
// transfer type through the CIA timer.
TEST(CartRun, ReuTransfersFromTheRegisterAndFromFF00)
{
    std::string program = okra_test::fixture("cart", "reu_dma");
    std::string image = okra_test::make_temp_dir("reuimg") + "/r.reu";
    okra_test::write_file(image, std::string(0x20000, '\0'));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"-reu"}, 0},
        {{"-reu", "-reusize", "128"}, 0},
        {{"-reu", "-reusize", "16384"}, 0},
        {{"-cartreu", image}, 0},
        {{}, 2},  // no REU: the status register is open bus
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-debugcart", "-cart8", program});
        auto r = run(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

// A snapshot taken by the monitor mid-program, read into a fresh okra, runs
// on to the same verdict.
TEST(CartRun, MonitorDumpAndUndumpCarryTheCartridges)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *stop;
        const char *after;  // commands after the undump
    };
    const Case cases[] = {
        {"REU", {"-reu", "-cart8", okra_test::fixture("cart", "reu_dma")}, "8100", "g\n"},
        {"Partner 64", {"-cartpartner64", okra_test::fixture("cart", "partner64_freeze")}, "0809",
         "cartfreeze\ng\n"},
        {"GEO-RAM", {"-georam", "-cart8", okra_test::fixture("cart", "georam")}, "8100", "g\n"},
    };
    for (const Case &c : cases) {
        std::string snap = okra_test::make_temp_dir("dump") + "/s.vsf";
        auto r = run_monitor(std::string("bk ") + c.stop + "\ng\ndump \"" + snap + "\"\nq\n", c.args);
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        r = run_monitor("undump \"" + snap + "\"\n" + c.after, {});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

// Markers written through the window come back from their pages; the bank
// number wraps at the unit's size.
TEST(CartRun, GeoRamPagesThroughTheWindow)
{
    std::string program = okra_test::fixture("cart", "georam");
    std::string image = okra_test::make_temp_dir("georamimg") + "/g.bin";
    okra_test::write_file(image, std::string(0x80000, '\0'));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"-georam"}, 0},
        {{"-cartgeoram", image}, 0},
        {{"-georam", "-georamsize", "4096"}, 2},  // bank 40 is bank 40 there
        {{}, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-debugcart", "-cart8", program});
        auto r = run(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
    // The monitor's I/O dump shows the window (the power-on pattern) and the
    // registers.
    auto r = run_monitor("io de00\nq\n", {"-georam"});
    EXPECT_TRUE(has(r, ">C:de00  ff 00 00 ff  ff 00 00 ff")) << r.out;
    EXPECT_TRUE(has(r, "Size: 512 KiB, Bank: 0, Window: 0\n")) << r.out;
}

// A transfer to the fixed border colour register, one byte per cycle, shows
// as bands of 8 pixels: the VIC-II catches up with every byte.
TEST(CartRun, ReuTransferToTheBorderPaintsEightPixelBands)
{
    std::string shot = okra_test::make_temp_dir("reushot") + "/screen.png";
    auto r = run({"-reu", "-cart8", okra_test::fixture("cart", "reu_border"), "-exitscreenshot",
                  shot},
                 "3000000");
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    okra_test::Picture pic;
    ASSERT_TRUE(okra_test::load_png(shot, pic));
    unsigned banded_rows = 0;
    for (unsigned y = 0; y < pic.height; y++) {
        // The runs of equal colour between the row's first and last change.
        std::vector<unsigned> runs;
        unsigned run = 1;
        for (unsigned x = 1; x < pic.width; x++) {
            if (pic.at(x, y) == pic.at(x - 1, y)) {
                run++;
            } else {
                runs.push_back(run);
                run = 1;
            }
        }
        if (runs.size() < 4) {
            continue;
        }
        banded_rows++;
        for (size_t i = 1; i < runs.size(); i++) {
            EXPECT_EQ(runs[i], 8u) << "row " << y << " run " << i;
        }
    }
    EXPECT_GE(banded_rows, 3u);
}

// A write-back cut short by the file size limit keeps the old image byte
// for byte and leaves no temporary file; the log names the image.
TEST(CartRun, ReuWriteBackCutByTheSizeLimitKeepsTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("reulimit");
    std::string image = dir + "/r.reu";
    std::string old(0x20000, '\x11');
    okra_test::write_file(image, old);
    std::string command = "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"";
    std::vector<std::string> args{"-c", command, OKRA_BINARY, "-console", "-default", "-directory",
                                  okra_test::testdata("roms"), "-warp", "-limitcycles", "3000000",
                                  "-reusize", "128", "-reuimage", image, "-reuimagerw", "-reu",
                                  "-cart8", okra_test::fixture("cart", "reu_dma")};
    auto r = okra_test::run_program("/bin/bash", args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r, "Reading REU image " + image + ".")) << r.out;
    EXPECT_TRUE(has(r, "Writing REU image " + image + " failed.")) << r.out;
    EXPECT_EQ(okra_test::read_file(image), old);
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1);  // no temporary file beside it
}

// A raster IRQ that falls due inside a transfer is taken after the store
// that ran it: the alarms due meanwhile are dispatched once it is over.
TEST(CartRun, ReuRasterIrqDueInsideATransferRunsAfterIt)
{
    std::string program = okra_test::fixture("cart", "reu_irq");
    auto r = run({"-debugcart", "-reu", "-cart8", program});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run({"-debugcart", "-cart8", program});
    EXPECT_EQ(r.status, 2) << r.out << r.err;  // no REU: no transfer to wait for
}

namespace {

// A 32 KiB Retro Replay image whose bank 0 is the freeze program.
std::string rr_freeze_image(void)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "rr_freeze"));
    rom.resize(0x8000, '\xff');
    std::string path = okra_test::make_temp_dir("rrfreeze") + "/rr.bin";
    okra_test::write_file(path, rom);
    return path;
}

}  // namespace

// The freeze maps bank 0 in Ultimax; the handler checks the button bit and
// the interrupted loop and releases the freeze from RAM. With the flash
// jumper or the no-freeze bit the press leaves the loop running.
TEST(CartRun, RetroReplayFreezeLandsInItsHandler)
{
    std::string image = rr_freeze_image();
    auto r = run_monitor("bk 0809\ng\ndel\ncartfreeze\ng\n", {"-cartrr", image});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "DBGCART: exit(0)")) << r.out;
    r = run_monitor("bk 0809\ng\ndel\ncartfreeze\ng\n", {"-cartrr", image, "-rrflashjumper"});
    EXPECT_EQ(r.status, 1) << "flash mode boots with the cartridge off: BASIC runs\n" << r.out << r.err;
}
