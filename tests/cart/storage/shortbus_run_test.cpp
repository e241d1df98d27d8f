// The IDE64's short bus in the real program: an IDE64 V4 ROM works through
// tables of DigiMAX register accesses and reports to the debug cartridge;
// played on each voice and recorded with "-soundrecdev wav", the square
// wave is heard on its side in stereo and in the one channel in mono; a
// snapshot carries the playing DigiMAX into a fresh okra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct Access {
    uint8_t op;  // 1 store, 2 load and compare
    uint16_t addr;
    uint8_t value;
};

Access st(uint16_t addr, uint8_t value)
{
    return {1, addr, value};
}

Access ld(uint16_t addr, uint8_t value)
{
    return {2, addr, value};
}

// The test ROM with its table and DAC register, padded to the V4 board's 128 KiB.
std::string rom(const std::string &dir, const std::string &name, const std::vector<Access> &table,
                uint16_t play = 0)
{
    std::string image = okra_test::read_file(okra_test::fixture("cart", "ide64_shortbus"));
    EXPECT_EQ(image.size(), 0x4000u);
    EXPECT_LT(table.size(), 24u);
    size_t at = 0x1e00;
    for (const Access &a : table) {
        image[at++] = char(a.op);
        image[at++] = char(a.addr);
        image[at++] = char(a.addr >> 8);
        image[at++] = char(a.value);
    }
    image[at] = 0;
    image[0x1df0] = char(play);
    image[0x1df1] = char(play >> 8);
    image.resize(0x20000, '\xff');
    std::string path = dir + "/" + name + ".bin";
    okra_test::write_file(path, image);
    return path;
}

okra_test::RunResult run(std::vector<std::string> extra, bool warp = true, const char *cycles = "20000000")
{
    std::vector<std::string> a = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-limitcycles", cycles, "-debugcart", "-IDE64image1", ""};
    if (warp) {
        a.push_back("-warp");
    }
    a.insert(a.end(), extra.begin(), extra.end());
    return okra_test::run_okra(a);
}

TEST(ShortBusRun, DigimaxRegisterTables)
{
    std::string dir = okra_test::make_temp_dir("sbrun");
    struct Case {
        const char *what;
        std::vector<std::string> options;
        std::vector<Access> table;
        int status;
    };
    const std::vector<Case> cases = {
        {"$DE48: four latches; $DE40-$DE43 are not the DigiMAX's",
         {"-sbdigimax", "-sbdigimaxbase", "56904"},
         {st(0xde48, 0x11), st(0xde49, 0x22), st(0xde4a, 0x33), st(0xde4b, 0x44), st(0xde40, 0xee),
          st(0xde41, 0xee), st(0xde42, 0xee), st(0xde43, 0xee), ld(0xde48, 0x11), ld(0xde49, 0x22),
          ld(0xde4a, 0x33), ld(0xde4b, 0x44), st(0xde4a, 0x5a), ld(0xde4a, 0x5a), ld(0xde4b, 0x44)},
         0},
        {"factory base $DE40, every value",
         {"-sbdigimax"},
         {st(0xde40, 0x00), st(0xde41, 0xff), st(0xde42, 0x80), st(0xde43, 0x7f), ld(0xde40, 0x00),
          ld(0xde41, 0xff), ld(0xde42, 0x80), ld(0xde43, 0x7f)},
         0},
        {"the IDE64's own registers beside it keep working",
         {"-sbdigimax", "-sbdigimaxbase", "0xde48"},
         {st(0xde48, 0x12), ld(0xde32, 0x22), ld(0xde48, 0x12)},
         0},
        {"a load that differs reports its entry",
         {"-sbdigimax"},
         {st(0xde40, 0x01), ld(0xde40, 0x01), ld(0xde40, 0x02)},
         3},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::vector<std::string> o = c.options;
        o.insert(o.end(), {"-cartide64", rom(dir, "t" + std::to_string(n++), c.table)});
        auto r = run(o);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    }
    // A base between the two is refused at start.
    auto r = run({"-sbdigimax", "-sbdigimaxbase", "0xde44", "-cartide64", rom(dir, "bad", {})});
    EXPECT_NE(r.status, 0) << r.out << r.err;
}

TEST(ShortBusRun, HelpListsTheOptionsAndTheirBases)
{
    auto r = okra_test::run_okra({"-help"});
    for (const char *text : {"Enable the Short Bus DigiMAX expansion", "Disable the Short Bus DigiMAX expansion",
                             "Base address of the Short Bus DigiMAX expansion. (0xDE40/0xDE48)",
                             "Enable the Short Bus ETFE expansion", "Disable the Short Bus ETFE expansion",
                             "Base address of the Short Bus ETFE expansion. "
                             "(56832: $de00, 56848: $de10, 57088: $df00)"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

// Samples of the channel and span `effects` pick, as 16-bit values at 48000 Hz.
double rms(const std::string &wav, const std::string &effects)
{
    std::string raw = wav + ".raw";
    std::string cmd = "sox '" + wav + "' -t s16 -r 48000 '" + raw + "' " + effects + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string d = okra_test::read_file(raw);
    size_t count = d.size() / 2;
    double sum = 0, sq = 0;
    for (size_t i = 0; i < count; i++) {
        double v = int16_t(uint8_t(d[2 * i]) | (uint8_t(d[2 * i + 1]) << 8)) / 32768.0;
        sum += v;
        sq += v * v;
    }
    if (count == 0) {
        return 0.0;
    }
    double mean = sum / double(count);
    return std::sqrt(sq / double(count) - mean * mean);
}

TEST(ShortBusRun, VoicesHeardOnTheirSide)
{
    std::string dir = okra_test::make_temp_dir("sbsound");
    struct Case {
        int voice;
        const char *output;  // "-soundoutput": 1 mono, 2 stereo
        bool left, right;    // heard there; mono has the one channel
    };
    const Case cases[] = {
        {0, "2", true, false}, {1, "2", false, true}, {2, "2", true, false},
        {3, "2", false, true}, {1, "1", true, false}, {2, "1", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.voice) + " output " + c.output);
        std::string wav = dir + "/v" + std::to_string(c.voice) + "_" + c.output + ".wav";
        std::string image = rom(dir, "v" + std::to_string(c.voice), {}, uint16_t(0xde48 + c.voice));
        auto r = run({"-sbdigimax", "-sbdigimaxbase", "0xde48", "-cartide64", image, "-sounddev", "dummy",
                      "-soundoutput", c.output, "-soundrecdev", "wav", "-soundrecarg", wav},
                     false, "2000000");
        ASSERT_TRUE(okra_test::file_exists(wav)) << r.out << r.err;
        double left = rms(wav, "remix 1 trim 1");
        EXPECT_EQ(left > 0.05, c.left) << left;
        if (c.output[0] == '2') {
            double right = rms(wav, "remix 2 trim 1");
            EXPECT_EQ(right > 0.05, c.right) << right;
            EXPECT_LT(c.left ? right : left, 0.001) << "the other side is silent";
        }
    }
}

// Dumped while voice 1 plays at $DE48, read by an okra started without the
// short-bus options: the DigiMAX is back at its base and the tone on the right.
TEST(ShortBusRun, SnapshotCarriesThePlayingDigimaxIntoAFreshOkra)
{
    std::string dir = okra_test::make_temp_dir("sbsnap");
    std::string snap = dir + "/s.vsf";
    std::string image = rom(dir, "v1", {}, 0xde49);
    auto r1 = run({"-sbdigimax", "-sbdigimaxbase", "0xde48", "-cartide64", image, "-sounddev", "dummy",
                   "-testdump", "60", snap},
                  false, "1500000");
    ASSERT_TRUE(okra_test::file_exists(snap)) << r1.out << r1.err;
    std::string wav = dir + "/s.wav";
    auto r2 = run({"-sounddev", "dummy", "-soundoutput", "2", "-testundump", "10", snap, "-soundrecdev", "wav",
                   "-soundrecarg", wav},
                  false, "2500000");
    ASSERT_TRUE(okra_test::file_exists(wav)) << r2.out << r2.err;
    EXPECT_GT(rms(wav, "remix 2 trim 1"), 0.05) << r2.out << r2.err;
    EXPECT_LT(rms(wav, "remix 1 trim 1"), 0.001);
}

}  // namespace
