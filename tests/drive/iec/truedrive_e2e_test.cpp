// The whole program with a true 1541-II on unit 8 (the factory setup, no
// traps): typed BASIC commands go through CIA2, the serial lines, VIA1, the
// drive's 6502 and DOS and VIA2's head over the GCR surface of the image.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

bool sh(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Screen {
    okra_test::RunResult result;
    std::vector<std::string> rows;
    std::string screen;  // all rows joined by '|'
};

Screen run_typed(const std::vector<std::string> &options, const std::string &keys,
                 const char *cycles = "40000000", bool warp = true)
{
    Screen run;
    std::string shot = okra_test::make_temp_dir("shot") + "/screen.png";
    std::vector<std::string> args{"-console", "-default", "-seed", "1234", "-directory",
                                  okra_test::testdata("roms"), warp ? "-warp" : "+warp", "-limitcycles",
                                  cycles, "-exitscreenshot", shot};
    args.insert(args.end(), options.begin(), options.end());
    if (!keys.empty()) {
        args.push_back("-keybuf");
        args.push_back(keys);
    }
    run.result = okra_test::run_okra(args);
    okra_test::Picture picture;
    if (!okra_test::load_png(shot, picture)) {
        ADD_FAILURE() << "no screenshot\n" << run.result.out << run.result.err;
        return run;
    }
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::ScreenText text;
    EXPECT_TRUE(okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()), text));
    run.rows = text.rows;
    for (const std::string &row : text.rows) {
        run.screen += row + "|";
    }
    return run;
}

using okra_test::free_port;

bool has_row(const Screen &run, const std::string &prefix)
{
    for (const std::string &row : run.rows) {
        if (row.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

class TrueDrive : public ::testing::Test {
protected:
    std::string dir = okra_test::make_temp_dir("truedrive");
    std::string d64 = dir + "/disk.d64";
    std::string g64 = dir + "/disk.g64";

    void SetUp() override
    {
        std::string prog = okra_test::fixture("storage", "prog");
        okra_test::write_file(dir + "/data.seq", "SOME TEXT");
        std::string files = " -f prog -w '" + prog + "' -f text -T SEQ -w '" + dir + "/data.seq'";
        ASSERT_TRUE(sh("cc1541 -q -n 'test disk' -i 'ab 2a'" + files + " '" + d64 + "'"));
        ASSERT_TRUE(sh("cc1541 -q -g '" + g64 + "' -n 'test disk' -i 'ab 2a'" + files + " '" + d64
                       + ".tmp.d64'"));
    }
};

TEST_F(TrueDrive, DirectoryAndProgramLoadFromD64AndG64)
{
    for (const std::string &image : {d64, g64}) {
        Screen run = run_typed({"-8", image}, "load\"$\",8\\nlist\\nload\"prog\",8,1\\nrun\\n");
        EXPECT_TRUE(has_row(run, "0 \"TEST DISK       \" AB 2A")) << image << run.screen;
        EXPECT_TRUE(has_row(run, "1    \"PROG\"             PRG")) << image << run.screen;
        EXPECT_TRUE(has_row(run, "1    \"TEXT\"             SEQ")) << image << run.screen;
        EXPECT_TRUE(has_row(run, "662 BLOCKS FREE.")) << image << run.screen;
        EXPECT_TRUE(has_row(run, "ACME PROGRAM RAN")) << image << run.screen;
    }
}

TEST_F(TrueDrive, AMissingRomLeavesTheUnitWithoutATrueDrive)
{
    // The image stays with the virtual drive, which the KERNAL traps serve.
    Screen missing = run_typed({"-drive8type", "1541", "-trapdevice8", "-8", d64}, "load\"$\",8\nlist\n");
    EXPECT_TRUE(has_row(missing, "1    \"PROG\"             PRG")) << missing.screen;
    std::string log = missing.result.out + missing.result.err;
    EXPECT_NE(log.find("1541 ROM image not found. Hardware-level 1541 emulation is not available."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("dos1541-325302-01+901229-05.bin"), std::string::npos) << log;

    Screen named = run_typed({"-drive8type", "1541", "-dos1541", "dos1541ii-251968-03.bin", "-8", d64},
                             "load\"$\",8\\nlist\\n");
    EXPECT_TRUE(has_row(named, "0 \"TEST DISK       \" AB 2A")) << named.screen;
}

TEST(TrueDriveRom, AMissingRomSetsTheUnitsTypeSettingToNoDrive)
{
    // A unit whose ROM is missing has no drive, and the saved settings say so;
    // a type whose ROM is there is kept.
    const struct {
        const char *type;
        const char *saved;
    } rows[] = {{"1541", "Drive8Type=0"},
                {"1581", "Drive8Type=0"},
                {"2000", "Drive8Type=0"},
                {"4844", "Drive8Type=0"},
                {"1571", "Drive8Type=1571"}};
    for (const auto &row : rows) {
        std::string config = okra_test::make_temp_dir("cfg");
        okra_test::RunResult r = okra_test::run_okra(
            {"-console", "-default", "-directory", okra_test::testdata("roms"), "-sounddev", "dummy", "-warp",
             "-limitcycles", "2000000", "-drive8type", row.type, "-saveres"},
            {"XDG_CONFIG_HOME=" + config});
        std::string saved = okra_test::read_file(config + "/okra/okrarc");
        EXPECT_NE(saved.find(std::string("\n") + row.saved + "\n"), std::string::npos)
            << row.type << "\n" << saved << r.out << r.err;
    }
}

// What cc1541 lists of an image, in one string.
std::string cc1541_list(const std::string &image, const std::string &dir)
{
    std::string out = dir + "/list.txt";
    if (!sh("(cc1541 -v '" + image + "' > '" + out + "')")) {
        return "";
    }
    return okra_test::read_file(out);
}

TEST_F(TrueDrive, SaveWritesTheTracksBackAndAReadOnlyImageStaysAsItWas)
{
    Screen saved = run_typed({"-8", d64}, "10 print\"saved\"\nsave\"new\",8\n");
    EXPECT_NE(saved.screen.find("SAVING NEW"), std::string::npos) << saved.screen;
    std::string listing = cc1541_list(d64, dir);
    EXPECT_NE(listing.find("\"new\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("661 blocks free"), std::string::npos) << listing;
    Screen loaded = run_typed({"-8", d64}, "load\"new\",8\nlist\n");
    EXPECT_TRUE(has_row(loaded, "10 PRINT\"SAVED\"")) << loaded.screen;

    std::string before = okra_test::read_file(d64);
    Screen refused = run_typed({"-attach8ro", "-8", d64},
                               "10 print\"x\"\nsave\"other\",8\nnew\n10 open1,8,15:input#1,a,b$:print a;b$\nrun\n");
    EXPECT_NE(refused.screen.find(" 26 WRITE PROTECT ON"), std::string::npos) << refused.screen;
    EXPECT_EQ(okra_test::read_file(d64), before);
}

TEST_F(TrueDrive, MonitorShowsTheHeadAndVia2DuringADirectoryRead)
{
    // $F556 waits for SYNC: by its fourth call the DOS reads the directory track.
    okra_test::write_file(dir + "/cmds", "bk 8:f556\ng\ng\ng\ng\ndel\nio 1c00\nq\n");
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp", "-limitcycles",
         "40000000", "-8", d64, "-keybuf", "load\"$\",8\\n", "-moncommands", dir + "/cmds"});
    EXPECT_NE(r.out.find("VIA2:\n>8:1c00 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Head is on track: 18.0 (reading at 285714bps, speed zone 2)"), std::string::npos)
        << r.out;
    // Port B: the motor (bit 2) runs while the DOS reads.
    size_t pos = r.out.find("Port B: ");
    ASSERT_NE(pos, std::string::npos) << r.out;
    unsigned int port_b = std::stoul(r.out.substr(pos + 8, 2), nullptr, 16);
    EXPECT_EQ(port_b & 0x04, 0x04u) << r.out;
}

// Without its true drive and without traps, unit 8 is a serial-bus device
// emulated on the real lines: the KERNAL's own serial code talks to the
// virtual drive through CIA2 and the IEC device state machine.
TEST_F(TrueDrive, ABusDeviceServesTheUnitOverTheRealLines)
{
    Screen run = run_typed({"+drive8truedrive", "-busdevice8", "-8", d64},
                           "load\"$\",8\nlist\nload\"prog\",8,1\nrun\n");
    EXPECT_TRUE(has_row(run, "0 \"TEST DISK       \" AB 2A")) << run.screen;
    EXPECT_TRUE(has_row(run, "1    \"TEXT\"             SEQ")) << run.screen;
    EXPECT_TRUE(has_row(run, "ACME PROGRAM RAN")) << run.screen;

    Screen saved = run_typed({"+drive8truedrive", "-busdevice8", "-8", d64},
                             "10 print\"on the bus\"\nsave\"bus\",8\n");
    EXPECT_NE(saved.screen.find("SAVING BUS"), std::string::npos) << saved.screen;
    std::string listing = cc1541_list(d64, dir);
    EXPECT_NE(listing.find("\"bus\""), std::string::npos) << listing;

    // A file that is not there: the talker has nothing to send, the KERNAL
    // times out and BASIC goes on.
    Screen missing = run_typed({"+drive8truedrive", "-busdevice8", "-8", d64},
                               "load\"nothere\",8\nprint\"after\"\n");
    EXPECT_NE(missing.screen.find("?FILE NOT FOUND"), std::string::npos) << missing.screen;
    EXPECT_TRUE(has_row(missing, "AFTER")) << missing.screen;

    // A host folder behind the same bus device.
    std::string folder = dir + "/folder";
    ASSERT_TRUE(sh("mkdir '" + folder + "' && cp '" + okra_test::fixture("storage", "prog") + "' '" + folder
                   + "/prog'"));
    Screen host = run_typed({"+drive8truedrive", "-busdevice8", "-fs8", folder}, "load\"prog\",8,1\nrun\n");
    EXPECT_TRUE(has_row(host, "ACME PROGRAM RAN")) << host.screen;

    Screen absent = run_typed({"+drive8truedrive", "-8", d64}, "load\"$\",8\n");
    EXPECT_NE(absent.screen.find("?DEVICE NOT PRESENT"), std::string::npos) << absent.screen;
}

// "reset 8" in the monitor restarts the drive's CPU at its reset vector
// ($EAA0 in DOS 2.6) and leaves the computer as it is.
TEST_F(TrueDrive, TheMonitorResetsTheDriveAlone)
{
    okra_test::write_file(dir + "/cmds", "bk 8:f556\ng\nreset 8\ndel\nbk 8:eaa0\ng\ndev c:\nr\nq\n");
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp", "-limitcycles",
         "40000000", "-8", d64, "-keybuf", "load\"$\",8\\n", "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.out.find("True drive emulation not supported"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(Stop on  exec eaa0)"), std::string::npos) << r.out;
    // The computer is still inside the KERNAL's serial code of the LOAD.
    size_t regs = r.out.find(".;", r.out.find("(Stop on  exec eaa0)"));
    ASSERT_NE(regs, std::string::npos) << r.out;
    EXPECT_EQ(r.out.compare(regs + 2, 1, "e"), 0) << r.out.substr(regs, 60);
}

// The same view through the text remote monitor, with netcat as the client:
// each line goes out only once the answer to the one before has come, as a
// person at the keyboard would type them.
TEST_F(TrueDrive, TheRemoteMonitorShowsTheHeadThroughNetcat)
{
    const int port = free_port();
    ASSERT_GT(port, 0);
    const std::string script = R"SH(
set -u
dir=$1 okra=$2 roms=$3 image=$4 port=$5
"$okra" -console -default -directory "$roms" -warp -limitcycles 400000000 -8 "$image" \
    -remotemonitor -remotemonitoraddress "ip4://127.0.0.1:$port" > "$dir/okra.log" 2>&1 &
okra_pid=$!
for i in $(seq 300); do nc -z 127.0.0.1 "$port" 2>/dev/null && break; sleep 0.1; done
mkfifo "$dir/in"
timeout 90 nc -N 127.0.0.1 "$port" < "$dir/in" > "$dir/out" &
nc_pid=$!
exec 3> "$dir/in"
say() { printf '%s\n' "$1" >&3; }
# Waits until the text has come $2 times (once by default).
await() {
    for i in $(seq 600); do
        [ "$(grep -c "$1" "$dir/out")" -ge "${2:-1}" ] && return 0
        sleep 0.1
    done
    echo "no '$1'"
}
say 'bk 8:f556'; await 'BREAK: 1'
say 'keybuf load"$",8\n'
# $F556 waits for SYNC: by its fourth call the DOS reads the directory track.
for n in 1 2 3 4; do say 'g'; await 'Stop on' $n; done
say 'io 1c00'; await 'Head is on track'
say 'q'
exec 3>&-
wait "$nc_pid"
wait "$okra_pid"
echo "okra $?"
)SH";
    okra_test::write_file(dir + "/session.sh", script);
    okra_test::RunResult r = okra_test::run_program(
        "/bin/bash", {dir + "/session.sh", dir, OKRA_BINARY, okra_test::testdata("roms"), d64,
                      std::to_string(port)});
    const std::string out = okra_test::read_file(dir + "/out");
    EXPECT_EQ(r.out, "okra 0\n") << r.out << r.err << okra_test::read_file(dir + "/okra.log");
    EXPECT_NE(out.find("#1 (Stop on  exec f556)"), std::string::npos) << out;
    EXPECT_NE(out.find("VIA2:\n>8:1c00 "), std::string::npos) << out;
    EXPECT_NE(out.find("Head is on track: 18.0 (reading at 285714bps, speed zone 2)"), std::string::npos)
        << out;
    size_t pos = out.find("Port B: ");
    ASSERT_NE(pos, std::string::npos) << out;
    EXPECT_EQ(std::stoul(out.substr(pos + 8, 2), nullptr, 16) & 0x04, 0x04u) << "motor off\n" << out;
}

// The 1571's DOS in its 1541 mode, on a cc1541 D71 and on the D64.
TEST_F(TrueDrive, A1571ListsAndLoadsInItsFirstMode)
{
    std::string d71 = dir + "/disk.d71";
    ASSERT_TRUE(sh("cc1541 -q -n 'double disk' -i 'dd' -f prog -w '" + okra_test::fixture("storage", "prog")
                   + "' '" + d71 + "'"));
    for (const std::string &image : {d71, d64}) {
        Screen run = run_typed({"-drive8type", "1571", "-8", image},
                               "load\"$\",8\nlist\nload\"prog\",8,1\nrun\n");
        EXPECT_TRUE(has_row(run, "1    \"PROG\"             PRG")) << image << run.screen;
        EXPECT_TRUE(has_row(run, "ACME PROGRAM RAN")) << image << run.screen;
    }
}

// In its own mode ("U0>M1") the 1571 reads both sides: the free count is the
// double-sided one cc1541 gives, and a file on side 2 ("-r 36") loads and runs.
TEST_F(TrueDrive, A1571InItsOwnModeReadsBothSidesOfAD71)
{
    std::string d71 = dir + "/sides.d71";
    ASSERT_TRUE(sh("cc1541 -q -n 'double disk' -i 'dd' -r 36 -f prog -w '"
                   + okra_test::fixture("storage", "prog") + "' '" + d71 + "'"));
    std::string listing = cc1541_list(d71, dir);
    size_t free_at = listing.find(" blocks free");
    ASSERT_NE(free_at, std::string::npos) << listing;
    size_t start = listing.rfind('\n', free_at);
    // cc1541 shows "<1571 count>/<count with track 53>".
    std::string free_count = listing.substr(start + 1, free_at - start - 1);
    free_count = free_count.substr(0, free_count.find('/'));
    Screen run = run_typed({"-drive8type", "1571", "-8", d71},
                           "open15,8,15,\"u0>m1\":close15\nload\"$\",8\nlist\nload\"prog\",8,1\nrun\n",
                           "60000000");
    EXPECT_TRUE(has_row(run, free_count + " BLOCKS FREE.")) << free_count << run.screen;
    EXPECT_TRUE(has_row(run, "ACME PROGRAM RAN")) << run.screen;
}

// A fast loader: its drive half goes into drive RAM with M-W, starts with
// M-E and sends track 18 sector 0 over a timed two-bit protocol; the bytes
// that arrive are the image's, in warp and at normal speed.
TEST_F(TrueDrive, AFastLoaderReceivesASectorOverTheTimedTwoBitProtocol)
{
    std::string image = dir + "/fast.d64";
    ASSERT_TRUE(sh("cc1541 -q -n fast -i fl -f fl -w '" + okra_test::fixture("drive", "fastload") + "' '"
                   + image + "'"));
    std::string raw = okra_test::read_file(image);
    ASSERT_GE(raw.size(), 174848u);
    long sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += (long)(uint8_t)raw[17 * 21 * 256 + i] * (i + 1);
    }
    const std::string keys =
        "load\"fl\",8,1\nnew\nsys49152\ns=0:fori=0to255:s=s+peek(51200+i)*(i+1):next:prints\n";
    for (bool warp : {true, false}) {
        Screen run = run_typed({"-8", image}, keys, warp ? "40000000" : "13000000", warp);
        EXPECT_TRUE(has_row(run, " " + std::to_string(sum))) << (warp ? "warp " : "normal ") << sum
                                                                << run.screen;
    }
}

}  // namespace
