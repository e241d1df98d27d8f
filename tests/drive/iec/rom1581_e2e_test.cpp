// The whole program with a 1581 on unit 8 running a test ROM built with acme:
// its CIA turns the motor on and picks the head, its WD1770 seeks and reads a
// sector of a cc1541 D81 into drive RAM, which the monitor then shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The bytes of the monitor's ">8:xxxx" lines, 16 a line.
std::vector<uint8_t> dumped(const std::string &out, const std::string &from)
{
    std::vector<uint8_t> bytes;
    size_t at = out.find(">8:" + from);
    while (at != std::string::npos && out.compare(at, 3, ">8:") == 0) {
        size_t eol = out.find('\n', at);
        std::istringstream line(out.substr(at + 7, eol - at - 7));
        std::string tok;
        for (int n = 0; n < 16 && line >> tok; n++) {
            if (tok.size() != 2 || !std::isxdigit((unsigned char)tok[0]) || !std::isxdigit((unsigned char)tok[1])) {
                break;
            }
            bytes.push_back((uint8_t)std::stoi(tok, nullptr, 16));
        }
        at = eol == std::string::npos ? eol : eol + 1;
    }
    return bytes;
}

TEST(Rom1581, TestRomReadsAD81SectorThroughCiaAndWd1770)
{
    std::string dir = okra_test::make_temp_dir("r1581");
    okra_test::write_file(dir + "/f.bin", std::string(2000, 'q'));
    std::string d81 = dir + "/t.d81";
    ASSERT_EQ(std::system(("cc1541 -q -n R1581TEST -f DATA -w '" + dir + "/f.bin' '" + d81 + "' >/dev/null 2>&1").c_str()), 0);
    okra_test::write_file(dir + "/cmds", "m 8:0380 8:0380\nm 8:0400 8:05ff\nq\n");
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"), "-drive8type", "1581",
         "-dos1581", okra_test::fixture("drive", "rom1581_read"), "-8", d81, "-initbreak", "0xe5cd",
         "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<uint8_t> status = dumped(r.out, "0380");
    ASSERT_FALSE(status.empty()) << r.out;
    // Done (the ROM's mark $40), motor on, no error bits.
    EXPECT_EQ(status[0], 0xc0) << r.out;
    // Cylinder 39, head 1, sector 1: the image's track 40, sectors 0 and 1.
    std::string image = okra_test::read_file(d81);
    ASSERT_EQ(image.size(), 819200u);
    std::string want = image.substr(39u * 40u * 256u, 512);
    std::vector<uint8_t> got = dumped(r.out, "0400");
    ASSERT_EQ(got.size(), 512u) << r.out;
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

}  // namespace
