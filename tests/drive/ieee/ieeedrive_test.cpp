// The IEEE-488 drives on a whole machine in a child process, with test DOS
// ROMs assembled from tests/drive/fixtures: the controller drives' jobs in the
// shared RAM, their map, RIOTs and snapshot, the 2031's bus VIA and its GCR
// VIA, and the refusal of a type whose ROM is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "machine_child.h"
#include "support/test_support.h"

namespace {

// The IEEE-488 controller drives with test DOS ROMs.
class IeeeDrive : public ::testing::Test {
protected:
    std::string dir = okra_test::make_temp_dir("ieeedrive");
    std::string d64 = dir + "/t.d64";
    std::string dos4040 = okra_test::fixture("drive", "dos4040test");
    std::string dos8050 = okra_test::fixture("drive", "dos8050test");
};

TEST_F(IeeeDrive, A4040ReadJobReturnsTheSectorAndTheChangedFlagShowsTwice)
{
    ASSERT_EQ(std::system(("cd '" + dir + "' && cc1541 -q -n ieee -i 40 t.d64 > /dev/null").c_str()), 0);
    const std::string raw = okra_test::read_file(d64);
    machine_child::Result r = machine_child::run("ieee4040", {"-dos4040", dos4040}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("set"), 0);
    EXPECT_EQ(v("type"), 4040);
    EXPECT_EQ(v("attach"), 0);
    EXPECT_EQ(v("led0"), 3);
    EXPECT_EQ(v("led1"), 1);
    EXPECT_EQ(v("running"), 1);
    EXPECT_EQ(v("changed1"), 1);
    EXPECT_EQ(v("changed2"), 1);
    EXPECT_EQ(v("changed3"), 0);
    EXPECT_EQ(v("seek"), 1);
    EXPECT_EQ(v("read"), 1);
    EXPECT_EQ(v("read_drive1"), 3);  // no disk in drive 1
    ASSERT_GE(raw.size(), 174848u);
    std::string hex;
    for (int i = 0; i < 256; ++i) {
        char b[3];
        snprintf(b, sizeof b, "%02x", (uint8_t)raw[357 * 256 + i]);
        hex += b;
    }
    EXPECT_EQ(r.values["buffer"], hex);
    EXPECT_EQ(v("track0"), 18);
    EXPECT_EQ(v("sector0"), 0);
    EXPECT_EQ(v("track1"), 0);  // the empty drive's head stays
    EXPECT_EQ(v("half_track"), 36);
    EXPECT_EQ(v("job14"), 1);
    EXPECT_EQ(v("job0"), 1);
    EXPECT_EQ(v("track_after_pass"), 7);
    EXPECT_EQ(v("execute"), 15);
    EXPECT_EQ(v("format"), 1);
    EXPECT_EQ(okra_test::read_file(d64), raw);  // the format wrote nothing
}

TEST_F(IeeeDrive, AD80IsTakenOnceTheUnitIsAn8050)
{
    machine_child::Result r =
        machine_child::run("ieee8050", {"-dos4040", dos4040, "-dos1001", dos8050}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("created"), 0);
    EXPECT_EQ(v("set4040"), 0);
    EXPECT_EQ(v("on4040"), 0);
    EXPECT_EQ(v("set8050"), 0);
    EXPECT_EQ(v("type"), 8050);
    EXPECT_EQ(v("detached"), 1);
    EXPECT_EQ(v("reattach"), 0);
    EXPECT_EQ(v("on8050"), 1);
    EXPECT_EQ(v("running"), 1);
    EXPECT_EQ(v("sides"), 1);
}

TEST_F(IeeeDrive, MapRiotsAndASnapshotOfADualUnit)
{
    ASSERT_EQ(std::system(("cd '" + dir + "' && cc1541 -q -n one -i 01 a.d64 > /dev/null"
                           " && cc1541 -q -n two -i 02 b.d64 > /dev/null").c_str()),
              0);
    machine_child::Result r = machine_child::run("ieeesnap", {"-dos4040", dos4040}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("attach0"), 0);
    EXPECT_EQ(v("attach1"), 0);
    EXPECT_EQ(v("read_drive1"), 11);  // the header's ID is not the disk's
    EXPECT_EQ(v("track1"), 18);
    std::string rom = okra_test::read_file(dos4040);
    ASSERT_EQ(rom.size(), 12288u);
    EXPECT_EQ(v("rom_5123"), (uint8_t)rom[0x123]);
    EXPECT_EQ(v("rom_d123"), (uint8_t)rom[0x123]);
    EXPECT_EQ(v("rom_d000_kept"), 1);
    EXPECT_EQ(v("bank_1000"), 0x5c);
    EXPECT_EQ(v("bank_1000_mirror"), 0x77);
    EXPECT_EQ(v("riot1_pb"), 0xff);
    // unit index 0 and bits 3-5; NRFD and NDAC are held by the drive itself,
    // whose idle test DOS never set up RIOT2 port A
    EXPECT_EQ(v("riot2_pb"), 0x38);
    EXPECT_EQ(v("data_free"), 0x3c);
    EXPECT_EQ(v("data_under_atn"), 0xff);
    EXPECT_EQ(v("data_after_atn"), 0xc3);
    EXPECT_EQ(v("write"), 0);
    EXPECT_EQ(v("track1_moved"), 1);
    EXPECT_EQ(v("read"), 0);
    EXPECT_EQ(v("track1_restored"), 18);  // drive 1's position is in the snapshot too
    EXPECT_EQ(v("state_restored"), 4);
    EXPECT_EQ(v("type_restored"), 4040);
    EXPECT_EQ(v("ram_restored"), v("ram_unbroken"));
}

TEST_F(IeeeDrive, AMissingRomIsReportedAndTheTypeRefused)
{
    machine_child::Result r = machine_child::run("ieeenorom", {}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.values["set"], "-1");
    EXPECT_EQ(r.values["type"], "1542");
    EXPECT_NE(r.log.find("4040 ROM image not found. Hardware-level 4040 emulation is not available."),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("dos4040-901468-14-16.bin"), std::string::npos) << r.log;
}

TEST_F(IeeeDrive, The2031ViaDrivesTheBusLines)
{
    machine_child::Result r =
        machine_child::run("ieee2031", {"-dos2031", okra_test::fixture("drive", "dos2031test")}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    // DAV, NDAC, NRFD, EOI as pulled by unit 8, then its data byte.
    const std::pair<const char *, const char *> rows[] = {
        {"after_reset", "0000:ff"},
        {"talk", "1001:5a"},          // talking: DAV, EOI and the data from port B and A
        {"listen_busy", "0110:ff"},   // listening: the data lines free, not ready
        {"listen_ready", "0000:ff"},
        {"same_again", "0010:ff"},    // a repeated write leaves the bus alone
        {"atn_unanswered", "0110:ff"},
        {"atn_answered", "0000:ff"},
    };
    for (const auto &[key, want] : rows) {
        EXPECT_EQ(r.values[key], want) << key;
    }
    EXPECT_EQ(r.values["set"], "0");
    EXPECT_EQ(r.values["ca1_flag"], "1");
    EXPECT_EQ(r.values["prb_ca2_low"], "0");  // the unit index
    // With CA2 high the pins: port B as inputs reads high, so the VIA talks,
    // and its acknowledge bit (high) against the released ATN holds NRFD and
    // NDAC, which read back low on bits 1 and 2.
    EXPECT_EQ(r.values["prb_ca2_high"], "1");
    EXPECT_EQ(r.values["write"], "0");
    EXPECT_EQ(r.values["has_via"], "1");
    EXPECT_EQ(r.values["has_riot"], "0");
    EXPECT_EQ(r.values["has_fdc"], "0");
}

// Raw GCR bytes (hex text) to their data bytes, five to four.
std::vector<uint8_t> gcr_decode(const std::string &hex)
{
    static const int nybble[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 8,  0,  1,  -1, 12, 4,  5,
                                   -1, -1, 2,  3,  -1, 15, 6,  7,  -1, 9,  10, 11, -1, 13, 14, -1};
    std::vector<uint8_t> raw;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        raw.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    std::vector<uint8_t> out;
    uint64_t bits = 0;
    int count = 0;
    for (uint8_t b : raw) {
        bits = (bits << 8) | b;
        count += 8;
        while (count >= 10) {
            int hi = nybble[(bits >> (count - 5)) & 31];
            int lo = nybble[(bits >> (count - 10)) & 31];
            count -= 10;
            out.push_back((uint8_t)(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
        }
    }
    return out;
}

TEST_F(IeeeDrive, A2031ReadsASectorThroughItsGcrVia)
{
    ASSERT_EQ(std::system(("cd '" + dir + "' && cc1541 -q -n twenty -i 31 t.d64 > /dev/null").c_str()), 0);
    const std::string raw = okra_test::read_file(d64);
    machine_child::Result r =
        machine_child::run("ieee2031gcr", {"-dos2031", okra_test::fixture("drive", "dos2031gcr")}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.values["set"], "0");
    EXPECT_EQ(r.values["attach"], "0");
    ASSERT_EQ(r.values["blocks"], "2") << r.log;
    std::vector<uint8_t> header = gcr_decode(r.values["header"]);
    ASSERT_EQ(header.size(), 8u);
    EXPECT_EQ(header[0], 0x08);
    EXPECT_EQ(header[3], 18);  // the track under the head
    EXPECT_EQ(header[4], '1');
    EXPECT_EQ(header[5], '3');
    EXPECT_EQ(header[1], header[2] ^ header[3] ^ header[4] ^ header[5]);
    unsigned int sector = header[2];
    ASSERT_LT(sector, 19u);
    std::vector<uint8_t> data = gcr_decode(r.values["data"]);
    ASSERT_EQ(data.size(), 260u);
    EXPECT_EQ(data[0], 0x07);
    size_t offset = (357 + sector) * 256;  // track 18 starts at block 357
    EXPECT_EQ(std::string(data.begin() + 1, data.begin() + 257), raw.substr(offset, 256)) << sector;
}

TEST_F(IeeeDrive, AD9090ReadRunsOverSectorsTracksAndJobBuffers)
{
    machine_child::Result r = machine_child::run("ieee9000", {"-dos9000", dos8050}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("created"), 0);
    EXPECT_EQ(v("set"), 0);
    EXPECT_EQ(v("attach"), 0);
    EXPECT_EQ(v("running"), 1);
    ASSERT_EQ(v("image"), 1);
    EXPECT_EQ(v("per_track"), 6);  // 192 sectors a track, in units of 32
    EXPECT_EQ(v("result"), 1);
    EXPECT_EQ(v("buf14"), 0x11);
    EXPECT_EQ(v("buf0"), 0x22);    // after job 14 comes job 0
    EXPECT_EQ(v("buf1"), 0x33);    // and the next track's sector 0
    EXPECT_EQ(v("track"), 2);
    EXPECT_EQ(v("sector"), 1);
}

}  // namespace
