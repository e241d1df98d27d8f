// What the status bar is told about a true drive in a running machine: the
// LED's brightness and the half track under the head, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "c64machine_harness.h"
#include "support/test_support.h"

namespace {

TEST(DriveStatus, LedAndHeadFollowALoad)
{
    std::string dir = okra_test::make_temp_dir("drivestatus");
    std::string d64 = dir + "/disk.d64";
    ASSERT_EQ(std::system(("cc1541 -q -n 'status' -i 'st' -f prog -w '" + okra_test::fixture("storage", "prog")
                           + "' '" + d64 + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // The first track of the file, from its directory entry (track 18 sector 1).
    const std::string raw = okra_test::read_file(d64);
    ASSERT_GE(raw.size(), 174848u);
    const unsigned int file_track = (uint8_t)raw[358 * 256 + 3];
    ASSERT_NE(file_track, 18u);
    okra_test::write_file(dir + "/interval", "20000000");
    auto r = c64machine::run_child("drive-status", dir,
                                   {"-console", "-default", "-seed", "1234", "-directory",
                                    okra_test::testdata("roms"), "-8", d64, "-keybuf", "load\"prog\",8\\n"});
    ASSERT_EQ(r.status, 0) << r.log;
    const std::string status = okra_test::read_file(dir + "/status");
    std::istringstream lines(status);
    std::string pwm_line, track_line;
    std::getline(lines, pwm_line);
    std::getline(lines, track_line);
    // The DOS lights the LED while the file is open: full brightness in
    // some frame.
    EXPECT_EQ(pwm_line, "pwm_max=1000") << status;
    std::vector<unsigned int> tracks;
    std::istringstream t(track_line.substr(track_line.find('=') + 1));
    for (unsigned int ht; t >> ht;) {
        tracks.push_back(ht);
    }
    ASSERT_FALSE(tracks.empty()) << status;
    EXPECT_EQ(tracks.front(), 36u) << status;
    // The head visits the directory track and steps out to the file.
    EXPECT_NE(std::find(tracks.begin(), tracks.end(), 2 * file_track), tracks.end()) << status;
}

}  // namespace
