// Video capture through the real program: a ZMBV recording started and
// stopped at given frames (the test build's switches), read back by ffprobe
// and ffmpeg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screenshot_test_support.h"
#include "support/test_support.h"

namespace {

using shot_test::have_tool;
using shot_test::run_capture;

// Runs the booted machine at normal speed up to frame `last` with extra arguments.
okra_test::RunResult run_frames(int last, const std::vector<std::string> &extra,
                                const std::string &wrapper = "")
{
    std::vector<std::string> args = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                     "-sounddev", "dummy", "-limitcycles",
                                     std::to_string((long)(last + 2) * 19656)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (wrapper.empty()) {
        return okra_test::run_okra(args);
    }
    std::string cmd = wrapper + " exec \"$0\" \"$@\"";
    std::vector<std::string> shell_args = {"-c", cmd, OKRA_BINARY};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    return okra_test::run_program("/bin/sh", shell_args);
}

std::string probe(const std::string &file, const std::string &what)
{
    return run_capture("ffprobe -v error -count_frames " + what + " -of csv=p=0 '" + file + "'");
}

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("ffprobe") || !have_tool("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        }
        dir = okra_test::make_temp_dir("rec");
    }
    std::string dir;
};

TEST_F(RecordingTest, ZmbvCaptureHasVideoAndSound)
{
    std::string avi = dir + "/movie.avi", png = dir + "/frame.png";
    // sound starts at the next flush: the first frame recorded is frame 11
    okra_test::RunResult r =
        run_frames(320, {"-testshot", "ZMBV", "10", avi, "-testshot", "PNG", "11", png, "-teststop", "320"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(probe(avi, "-select_streams v -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames"),
              "zmbv,384,272,25062271/500000,309\n");
    EXPECT_EQ(probe(avi, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
              "pcm_s16le,48000,2\n");
    std::string keys = probe(avi, "-select_streams v -show_entries frame=key_frame");
    ASSERT_EQ(keys.size(), 309u * 2);
    for (size_t frame = 0; frame < 309; ++frame) {
        EXPECT_EQ(keys[frame * 2], frame % 300 == 0 ? '1' : '0') << frame;
    }
    std::string first = run_capture("ffmpeg -v error -i '" + avi + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    std::string shot = run_capture("ffmpeg -v error -i '" + png + "' -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(first.size(), 384u * 272 * 3);
    EXPECT_TRUE(first == shot);
}

TEST_F(RecordingTest, FailuresLeaveNoFile)
{
    // a folder that does not exist fails at the start
    okra_test::RunResult r = run_frames(20, {"-testshot", "ZMBV", "10", dir + "/none/movie.avi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Saving failed..."), std::string::npos) << r.out;

    // a full disk (the file-size limit) ends the recording; the machine runs on
    std::string avi = dir + "/big.avi";
    r = run_frames(120, {"-testshot", "ZMBV", "5", avi, "-testshot", "PNG", "110", dir + "/after.png"},
                   "ulimit -f 64; trap '' XFSZ;");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(okra_test::file_exists(avi));
    EXPECT_TRUE(okra_test::file_exists(dir + "/after.png"));
    EXPECT_EQ(run_capture("ls '" + dir + "' | grep -c tmp"), "0\n");
}

}  // namespace
