// The real program with RamCart, the Double Quick Brown Box and the REX
// RAM-Floppy: test programs with "-debugcart" verdicts, image files and their
// write-back (also cut short by the file size limit), monitor dumps and
// snapshots taken mid-program.
#include <gtest/gtest.h>

#include <filesystem>

#include "crt_builder.h"
#include "support/test_support.h"

namespace {

// Starts the real program once or more per case and judges it by exit status, log text and the
// files it leaves. Every command line begins with the options returned here; run() adds a case's
// own options, and run_monitor() also puts monitor commands into a file and passes that along.
// image_cases() and write_cases() list what differs between the cartridges, so that the image
// tests can take all of them through the same steps. Their argument lists end in the option that
// takes the image path, so the path has to be appended first.
std::vector<std::string> base_args(const char *cycles)
{
    return {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
            "-limitcycles", cycles, "-debugcart"};
}

// Tests that need no more than the start and the end of the program pass a small cycle limit; the
// default leaves a test program time to reach its verdict.
okra_test::RunResult run(const std::vector<std::string> &extra, const char *cycles = "20000000")
{
    std::vector<std::string> args = base_args(cycles);
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

okra_test::RunResult run_monitor(const std::string &commands, std::vector<std::string> extra)
{
    std::string cmds = okra_test::make_temp_dir("monram") + "/cmds";
    okra_test::write_file(cmds, commands);
    extra.insert(extra.end(), {"-moncommands", cmds});
    return run(extra);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    // The two streams are searched separately, so a match cannot span the end of one and the start
    // of the other.
    return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

std::string ramcart_program(void)
{
    return okra_test::fixture("cart", "ramcart");
}

std::string rex_program(void)
{
    return okra_test::fixture("cart", "rexramfloppy");
}

// The DQBB test program as an image of kib KiB: bank 0 is the program, the
// other banks carry their markers at $9FF0 and $BFF0.
std::string dqbb_image(int kib, const std::string &dir)
{
    std::string image = okra_test::read_file(okra_test::fixture("cart", "dqbb"));
    EXPECT_EQ(image.size(), 0x4000u);
    // 256 KiB get 15 further banks, while 16 KiB get none and stay the bare program.
    for (int n = 1; n < kib / 16; n++) {
        std::string bank(0x4000, '\0');
        // The bank starts at $8000, so offset 0x1ff0 is $9FF0 and 0x3ff0 is $BFF0. Bank 1 is
        // marked 0x01 and 0x81, bank 15 0x0f and 0x8f.
        bank[0x1ff0] = (char)n;
        bank[0x3ff0] = (char)(0x80 + n);
        image += bank;
    }
    std::string path = dir + "/dqbb" + std::to_string(kib) + ".bin";
    okra_test::write_file(path, image);
    return path;
}

int files_in(const std::string &dir)
{
    int n = 0;
    // Counts the directory's direct entries of whatever kind, so a leftover temporary file raises
    // the number.
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        n++;
    }
    return n;
}

TEST(RamCartRun, WindowRegistersAndMirrorBehindAMainCart)
{
    std::string dir = okra_test::make_temp_dir("ramcartraw");
    auto image = [&dir](size_t size, bool load_address) {
        // The size and the "a" keep the names apart, as the case table below creates its files
        // before the first run.
        std::string path = dir + "/raw" + std::to_string(size) + (load_address ? "a" : "") + ".bin";
        okra_test::write_file(path, std::string(load_address ? 2 : 0, '\0')
                                        + std::string(size, '\x11'));
        return path;
    };
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The statuses are the verdicts of the test program, so a value other than 0 can be the
    // expected one. A raw file of 0x10000 bytes must give the same 0x10 as -ramcartsize 64, and
    // one of 0x20000 bytes the same 0 as the default size of 128 KiB.
    const Case cases[] = {
        {{"-ramcart"}, 0},
        {{"-ramcart", "-ramcartsize", "64"}, 0x10},          // control ignored
        {{"-ramcart", "-ramcartro"}, 0x40},                   // page mirrored at $8000
        {{"-ramcart", "-ramcartro", "-ramcartsize", "64"}, 0x10},  // no mirror on 64 KiB
        {{}, 2},  // without RamCart the main slot's ROML shows
        // Raw images attached as RamCart take their size from the file; a
        // two-byte load address in front is skipped.
        {{"-cartramcart", image(0x10000, false)}, 0x10},
        {{"-cartramcart", image(0x20000, true)}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // The test program sits in the main slot in every case, also in the one that has no
        // RamCart beside it.
        args.insert(args.end(), {"-cart16", ramcart_program()});
        auto r = run(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

TEST(DqbbRun, RegisterBanksFollowTheSize)
{
    std::string dir = okra_test::make_temp_dir("dqbbrun");
    // The statuses match 16 minus the number of 16 KiB banks: one bank gives 15, four give 12 and
    // sixteen give 0.
    for (auto [kib, status] : {std::pair{16, 15}, {64, 12}, {256, 0}}) {
        auto r = run({"-dqbbsize", std::to_string(kib), "-cartdqbb", dqbb_image(kib, dir)});
        EXPECT_EQ(r.status, status) << kib << "\n" << r.out << r.err;
    }
    // An image of another length is refused.
    auto r = run({"-dqbbsize", "64", "-cartdqbb", dqbb_image(16, dir)}, "300000");
    EXPECT_EQ(r.status, 255) << r.out << r.err;
}

TEST(RexRamFloppyRun, RawAndCrtImagesRunTheProgram)
{
    std::string rom = okra_test::read_file(rex_program());
    crt_test::Bytes data(rom.begin(), rom.end());
    std::string dir = okra_test::make_temp_dir("rexrun");
    auto crt = [&](uint16_t bank, const crt_test::Bytes &chip) {
        crt_test::Crt c;
        c.type = 67;
        c.chips.push_back({.bank = bank, .data = chip});
        // Bank and chip size are both in the name, because all the files exist side by side before
        // the loop starts.
        std::string path = dir + "/rrf" + std::to_string(bank) + "_" + std::to_string(chip.size())
                           + ".crt";
        okra_test::write_file(path, crt_test::text(crt_test::build(c)));
        return path;
    };
    crt_test::Bytes twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"-cartrrf", rex_program()}, 0},
        {{"-cartcrt", crt(0, data)}, 0},
        {{"-cartcrt", crt(1, data)}, 255},   // the chip must be bank 0
        {{"-cartcrt", crt(0, twice)}, 255},  // and 8 KiB
    };
    for (const Case &c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // A refused image also has to be reported; the exit status alone would not tell what went
        // wrong.
        if (c.status == 255) {
            EXPECT_TRUE(has(r, "CART: could not attach")) << r.out;
        }
    }
}

// The image settings of each cartridge and size.
struct ImageCase {
    const char *what;
    std::vector<std::string> enable;  // the image path is appended
    size_t size;
    const char *created;  // the log line's text before the path, "" for none
};

std::vector<ImageCase> image_cases(void)
{
    // The REX has no log text to look for, so the test skips that check for it.
    std::vector<ImageCase> cases = {
        {"RamCart 64", {"-ramcart", "-ramcartsize", "64", "-ramcartimage"}, 0x10000,
         "Creating RAMCART image "},
        {"RamCart 128", {"-ramcart", "-ramcartimage"}, 0x20000, "Creating RAMCART image "},
        {"REX", {"-cartrrf", rex_program(), "-rexramfloppyimage"}, 0x40000, ""},
    };
    for (int kib : {16, 32, 64, 128, 256}) {
        cases.push_back({"DQBB", {"-dqbb", "-dqbbsize", std::to_string(kib), "-dqbbimage"},
                         (size_t)kib * 1024, "DQBB: created '"});
    }
    // The RAMLink's RAM card: a missing image gets the read failure logged,
    // then is made.
    for (int mib : {1, 2, 3, 4, 5, 8, 9, 12, 13, 16}) {
        cases.push_back({"RAMLink", {"-ramlinkbios", okra_test::fixture("cart", "ramlink_rom"),
                                     "-ramlinksize", std::to_string(mib), "-ramlink",
                                     "-ramlinkimage"},
                         (size_t)mib << 20, "RAMLINK: Reading RAMLINK memory image "});
    }
    return cases;
}

TEST(RamCartImages, MissingFilesAreCreatedOthersLeftAlone)
{
    for (const ImageCase &c : image_cases()) {
        // A directory of its own for each case makes the file count at the end exact.
        std::string dir = okra_test::make_temp_dir("ramimg");
        std::string image = dir + "/new.bin";
        std::vector<std::string> args = c.enable;
        args.push_back(image);
        auto r = run(args, "200000");
        std::string made = okra_test::read_file(image);
        // The size is asserted first, since substr() below throws when the file is shorter than
        // its offset.
        ASSERT_EQ(made.size(), c.size) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(made.substr(0, 4), std::string("\xff\x00\x00\xff", 4)) << c.what;
        // The pattern made for a new image is inverted at offset 256, one page on from the check
        // above.
        EXPECT_EQ(made.substr(256, 4), std::string("\x00\xff\xff\x00", 4)) << c.what;
        if (*c.created != '\0') {
            EXPECT_TRUE(has(r, c.created + image)) << c.what << "\n" << r.out;
        }
        // A file of another length is not overwritten, not even with
        // writing allowed.
        std::string other = dir + "/other.bin";
        // One byte too long is enough to make the file unsuitable, whichever size the cartridge
        // has.
        std::string old(c.size + 1, '\x11');
        okra_test::write_file(other, old);
        args = c.enable;
        // The path completes the last option of the case, so it goes in before the others. All
        // four write options are passed for every cartridge, so one list does for the whole table.
        args.insert(args.end(), {other, "-ramcartimagerw", "-dqbbimagerw",
                                 "-rexramfloppyimagerw", "-ramlinkimagerw"});
        r = run(args, "200000");
        EXPECT_EQ(okra_test::read_file(other), old) << c.what << "\n" << r.out << r.err;
        // new.bin and other.bin; a third entry would be something left behind.
        EXPECT_EQ(files_in(dir), 2) << c.what;
    }
}

// The test programs' stores, as they land in the images.
struct WriteCase {
    const char *what;
    std::vector<std::string> args;  // the image path is appended
    std::string rw, ro;             // the options allowing and forbidding the write
    std::string image;              // the contents before
    // Offsets from the start of the image file with the byte the program leaves there; the test
    // expects all other bytes unchanged.
    std::vector<std::pair<size_t, uint8_t>> written;
    const char *failed;             // the log line of a failed write-back
};

// The stores reach both ends of the RAM: 0x1ffff is the last byte of 128 KiB, and 31 * 0x2000 =
// 0x3e000 begins the last 8 KiB of 256 KiB. The images are filled with other values than the ones
// written there, so each store can be seen.
std::vector<WriteCase> write_cases(const std::string &dir)
{
    std::string dqbb = okra_test::read_file(dqbb_image(256, dir));
    return {
        {"RamCart",
         {"-ramcart", "-cart16", ramcart_program(), "-ramcartimage"},
         "-ramcartimagerw",
         "+ramcartimagerw",
         std::string(0x20000, '\x11'),
         {{0, 0xa0}, {0x11000, 0xa1}, {0x1ffff, 0xa2}},
         "Writing RAMCART image %s failed."},
        {"DQBB",
         {"-dqbb", "-dqbbsize", "256", "-dqbbimage"},
         "-dqbbimagerw",
         "+dqbbimagerw",
         dqbb,
         {{1, 0x5a}},
         "Writing DQBB image %s failed."},
        {"REX",
         {"-cartrrf", rex_program(), "-rexramfloppyimage"},
         "-rexramfloppyimagerw",
         "+rexramfloppyimagerw",
         std::string(0x40000, '\x22'),
         {{0, 0x11}, {31 * 0x2000, 0x31}},
         "Writing REX RAM-Floppy image %s failed."},
    };
}

std::string with_path(const char *format, const std::string &path)
{
    std::string s = format;
    // The format has to contain "%s": without it find() returns npos and replace() throws.
    return s.replace(s.find("%s"), 2, path);
}

TEST(RamCartImages, WriteBackFollowsTheSetting)
{
    std::string dir = okra_test::make_temp_dir("ramwb");
    for (const WriteCase &c : write_cases(dir)) {
        std::string image = dir + "/image.bin";
        for (bool allowed : {false, true}) {
            // Written anew for both settings, so the run with writing allowed starts from the old
            // contents too.
            okra_test::write_file(image, c.image);
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {image, allowed ? c.rw : c.ro});
            auto r = run(args);
            ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
            std::string after = okra_test::read_file(image);
            // Asserted before the comparison, and with it the offsets written into the expected
            // string stay within the file's length.
            ASSERT_EQ(after.size(), c.image.size()) << c.what;
            std::string expected = c.image;
            if (allowed) {
                for (auto [offset, value] : c.written) {
                    expected[offset] = (char)value;
                }
            }
            // Compared as a boolean, so a failure prints the case and not two images of up to 256
            // KiB.
            EXPECT_TRUE(after == expected) << c.what << " allowed " << allowed;
        }
    }
}

TEST(RamCartImages, WriteBackCutByTheSizeLimitKeepsTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("ramlimit");
    for (const WriteCase &c : write_cases(dir)) {
        std::string sub = okra_test::make_temp_dir("ramlimitimg");
        std::string image = sub + "/image.bin";
        okra_test::write_file(image, c.image);
        // bash counts the limit in units of 1024 bytes, so files stop at 64 KiB, less than any
        // image in the table. The ignored XFSZ signal stays ignored across exec, so the write
        // fails with an error instead of killing the program. "$0" is the binary and "$@" its
        // options.
        std::string command = "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"";
        std::vector<std::string> args{"-c", command, OKRA_BINARY};
        std::vector<std::string> rest = base_args("20000000");
        args.insert(args.end(), rest.begin(), rest.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {image, c.rw});
        auto r = okra_test::run_program("/bin/bash", args);
        // The failed write-back does not change the verdict; it shows in the log.
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(has(r, with_path(c.failed, image))) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(okra_test::read_file(image) == c.image) << c.what;
        EXPECT_EQ(files_in(sub), 1) << c.what;  // no temporary file beside it
    }
}

// A snapshot taken by the monitor at the program's checkpoint, read into a
// fresh okra, runs on to the same verdict; the I/O dumps show the registers.
TEST(RamCartRun, MonitorDumpsAndSnapshots)
{
    std::string dir = okra_test::make_temp_dir("ramsnap");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *stop;
        int status;
        const char *io;
        std::vector<std::string> dump;
    };
    // 128 KiB are 512 pages of 256 bytes, so bank 511 is the last one; 256 KiB of DQBB are the 16
    // banks of 16 KiB in its dump.
    const Case cases[] = {
        {"RamCart", {"-ramcart", "-cart16", ramcart_program()}, "a100", 0, "de00",
         {"RAM size: 128KiB, bank: 511, status: read/write\n"}},
        {"RamCart read-only", {"-ramcart", "-ramcartro", "-cart16", ramcart_program()}, "a100",
         0x40, "de00", {"RAM size: 128KiB, bank: 511, status: read-only\n"}},
        {"DQBB", {"-dqbbsize", "256", "-cartdqbb", dqbb_image(256, dir)}, "c100", 0, "de00",
         {"$A000-$BFFF RAM: not mapped in, cart status: read-only\n", "current bank: 0 of 16\n"}},
        {"REX", {"-cartrrf", rex_program()}, "c100", 0, "df00",
         {"mode: 8K Game\n", "$8000-$9FFF: RAM\n", "RAM bank: 0\n", "RAM writeable: yes\n"}},
    };
    for (const Case &c : cases) {
        std::string snap = dir + "/s.vsf";
        // The cases share one file name, and a snapshot left by the case before would hide that
        // this one wrote none.
        std::filesystem::remove(snap);
        auto r = run_monitor(std::string("bk ") + c.stop + "\ng\nio " + c.io + "\ndump \"" + snap
                                 + "\"\nq\n",
                             c.args);
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        for (const std::string &line : c.dump) {
            EXPECT_TRUE(has(r, line)) << c.what << ": " << line << "\n" << r.out;
        }
        // No cartridge options are given: type, size and the read-only setting have to come from
        // the snapshot, or the verdict would differ, as 0x40 does for the read-only RamCart.
        r = run_monitor("undump \"" + snap + "\"\ng\n", {});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    }
}

}  // namespace
