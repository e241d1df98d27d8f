// Video capture through the real program: a ZMBV recording started and
// stopped at given frames (the test build's switches), read back by ffprobe
// and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "screenshot_test_support.h"
#include "support/test_support.h"

namespace {

using shot_test::have_tool;
using shot_test::run_capture;

// Runs the booted machine at normal speed up to frame `last` with extra arguments.
// A settings file (`config`) replaces "-default".
okra_test::RunResult run_frames(int last, const std::vector<std::string> &extra,
                                const std::string &wrapper = "", const std::string &config = "")
{
    std::vector<std::string> args = {"-console", "-default"};
    if (!config.empty()) {
        args = {"-console", "-config", config};
    }
    // A PAL frame is 63 * 312 = 19656 cycles, and two frames are added so that `last` is complete:
    // 160 gives 162 * 19656 = 3184272. Reaching the limit ends the program with status 1, which is
    // why the tests expect 1 from a normal run.
    args.insert(args.end(), {"-directory", okra_test::testdata("roms"), "-sounddev", "dummy", "-limitcycles",
                             std::to_string((long)(last + 2) * 19656)});
    // The extra options come after "-default" or "-config", so they are not undone by the settings
    // loaded there.
    args.insert(args.end(), extra.begin(), extra.end());
    if (wrapper.empty()) {
        return okra_test::run_okra(args);
    }
    // After "sh -c" the first word is $0 and the others are "$@", so the binary and its arguments
    // need no quoting. The wrapper is pasted in front as shell text and has to end in a semicolon.
    // exec puts the program in the shell's place, with the limits, ignored signals and PATH set
    // there.
    std::string cmd = wrapper + " exec \"$0\" \"$@\"";
    std::vector<std::string> shell_args = {"-c", cmd, OKRA_BINARY};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    return okra_test::run_program("/bin/sh", shell_args);
}

// One shell word holding `s` unchanged.
std::string shell_word(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string probe(const std::string &file, const std::string &what)
{
    // -count_frames decodes the stream, so nb_read_frames is what can really be read and not a
    // number from the header. The output is bare values with a newline at the end.
    return run_capture("ffprobe -v error -count_frames " + what + " -of csv=p=0 " + shell_word(file));
}

// The booted screen in the native formats: light blue text on blue, two
// colours in every cell.
TEST(NativeSave, BootScreenInEveryFormat)
{
    std::string dir = okra_test::make_temp_dir("native");
    // The four saves share a frame and a base name; the extensions added by the drivers keep them
    // apart.
    okra_test::RunResult r = run_frames(160, {"-testshot", "ARTSTUDIO", "150", dir + "/s", "-testshot", "KOALA",
                                              "150", dir + "/s", "-testshot", "MINIPAINT", "150", dir + "/s",
                                              "-testshot", "4BT", "150", dir + "/s"});
    ASSERT_EQ(r.status, 1) << r.out;
    std::string ocp = okra_test::read_file(dir + "/s.ocp");
    ASSERT_EQ(ocp.size(), 9009u);
    // The length is given because the text starts with a zero byte, which would end a plain
    // literal.
    EXPECT_EQ(ocp.substr(0, 2), std::string("\x00\x20", 2));
    // the first text row: cells of blue paper (6) with light blue ink (14), or plain blue
    for (int cell = 0; cell < 40; ++cell) {
        uint8_t colours = (uint8_t)ocp[8002 + cell];
        // Either colour may be the set one, hence both orders. 0x6F is a cell of blue alone, with
        // 15 in the unused clear half.
        EXPECT_TRUE(colours == 0x6E || colours == 0xE6 || colours == 0x6F) << cell << " " << (int)colours;
    }
    std::string koala = okra_test::read_file(dir + "/s.koa");
    ASSERT_EQ(koala.size(), 10003u);
    EXPECT_EQ(koala.substr(0, 2), std::string("\x00\x60", 2));
    EXPECT_EQ(okra_test::read_file(dir + "/s.prg").size(), 4097u);
    std::string godot = okra_test::read_file(dir + "/s.4bt");
    EXPECT_EQ(godot.substr(0, 8), std::string("GOD1\0\0\x30\x22", 8));
    EXPECT_EQ((uint8_t)godot.back(), 0xAD);
}

// Network play locks the recording device: a ZMBV recording would get no
// sound and so no frame, and is refused at its start.
TEST(ZmbvRecording, RefusedWhileNetworkPlayLocksTheSound)
{
    std::string dir = okra_test::make_temp_dir("netrec");
    // The server starts at frame 10 and the recording at frame 20, so the lock is already in place
    // when the recording asks for sound.
    okra_test::RunResult r = run_frames(40, {"-netplayport", std::to_string(okra_test::free_port()), "-testop",
                                             "10", "server", "-testshot", "ZMBV", "20", dir + "/movie.avi",
                                             "-teststop", "30"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Server is waiting for a client..."), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("zmbvdrv: the sound cannot be recorded now (network play); no file was written."),
              std::string::npos)
        << r.out << r.err;
    EXPECT_FALSE(okra_test::file_exists(dir + "/movie.avi"));
    // Even an abandoned temporary file would count. grep prints 0 when nothing matches.
    EXPECT_EQ(run_capture("ls '" + dir + "' | grep -c tmp"), "0\n");
}

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, but a derived SetUp goes on and has
        // to check for itself.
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
    // The rate is the exact fraction 25062271/500000 = 50.124542 frames per second.
    EXPECT_EQ(probe(avi, "-select_streams v -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames"),
              "zmbv,384,272,25062271/500000,309\n");
    EXPECT_EQ(probe(avi, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
              "pcm_s16le,48000,2\n");
    std::string keys = probe(avi, "-select_streams v -show_entries frame=key_frame");
    // Each frame gives one digit and a newline, so the digit of frame n is at n * 2. Key frames
    // are due every 300 frames, here at 0 and 300.
    ASSERT_EQ(keys.size(), 309u * 2);
    for (size_t frame = 0; frame < 309; ++frame) {
        EXPECT_EQ(keys[frame * 2], frame % 300 == 0 ? '1' : '0') << frame;
    }
    std::string first = run_capture("ffmpeg -v error -i '" + avi + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    std::string shot = run_capture("ffmpeg -v error -i '" + png + "' -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(first.size(), 384u * 272 * 3);
    // The codec is lossless, so the pixels must be equal to the byte. Comparing inside EXPECT_TRUE
    // keeps a failure from printing 313344 bytes.
    EXPECT_TRUE(first == shot);
}

TEST_F(RecordingTest, FailuresLeaveNoFile)
{
    // a folder that does not exist fails at the start
    okra_test::RunResult r = run_frames(20, {"-testshot", "ZMBV", "10", dir + "/none/movie.avi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Saving failed: '" + dir + "/none/movie.avi': No such file or directory"), std::string::npos)
        << r.err;

    // a full disk (the file-size limit) ends the recording; the machine runs on
    std::string avi = dir + "/big.avi";
    // Crossing a file-size limit normally kills the process with SIGXFSZ. Ignored, the signal
    // stays ignored across exec and the write fails with an error instead, much as on a full disk.
    // The picture at frame 110 shows that the machine outlived the failure.
    r = run_frames(120, {"-testshot", "ZMBV", "5", avi, "-testshot", "PNG", "110", dir + "/after.png"},
                   "ulimit -f 64; trap '' XFSZ;");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(okra_test::file_exists(avi));
    EXPECT_TRUE(okra_test::file_exists(dir + "/after.png"));
    EXPECT_EQ(run_capture("ls '" + dir + "' | grep -c tmp"), "0\n");
}

}  // namespace

namespace {

// A stand-in "ffmpeg" first in PATH: it writes its arguments, one per line,
// into args.<pid> of its folder and runs the real one.
class FfmpegTest : public RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        real = run_capture("command -v ffmpeg");
        real.erase(real.find_last_not_of('\n') + 1);
        bin = dir + "/bin";
        run_capture("mkdir -p '" + bin + "'");
        // A run without arguments leaves no file, so arguments() sees just the runs that were told
        // to do something. The shell's process number keeps parallel runs apart, and exec passes
        // input, output and exit status straight through.
        okra_test::write_file(bin + "/ffmpeg", "#!/bin/sh\n[ $# -gt 0 ] && printf '%s\\n' \"$@\" > \"" + bin
                                                    + "/args.$$\"\nexec " + real + " \"$@\"\n");
        run_capture("chmod +x '" + bin + "/ffmpeg'");
    }
    // Records from frame `start` to `stop` in the test's folder; `path` replaces
    // the search path when given.
    okra_test::RunResult record(int start, int stop, const std::string &file, const std::string &config = "",
                                const std::string &path = "")
    {
        std::vector<std::string> extra = {"-testshot", "FFMPEG", std::to_string(start), file, "-teststop",
                                          std::to_string(stop)};
        std::string wrapper = "cd " + shell_word(dir) + "; PATH=" + (path.empty() ? shell_word(bin) + ":\"$PATH\"" : shell_word(path)) + ";";
        if (!config.empty()) {
            // With a settings file the run starts without "-default", so the values written here
            // stay in force.
            okra_test::write_file(dir + "/okra.rc", "[C64]\n" + config);
        }
        return run_frames(stop + 2, extra, wrapper, config.empty() ? "" : dir + "/okra.rc");
    }
    std::vector<std::string> arguments()
    {
        std::string files = run_capture("ls '" + bin + "' | grep args");
        // Exactly one recording is expected since the last call. The files are removed at the end
        // so that a test can record again and read the new arguments.
        EXPECT_EQ(std::count(files.begin(), files.end(), '\n'), 1) << files;
        std::string text = okra_test::read_file(bin + "/" + files.substr(0, files.find('\n')));
        std::vector<std::string> args;
        // Splits at newlines and drops text after the last one; printf ends each argument with a
        // newline, so nothing is lost.
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            args.push_back(text.substr(at, end - at));
        }
        run_capture("rm -f '" + bin + "'/args.*");
        return args;
    }
    static std::string after(const std::vector<std::string> &args, const std::string &option, int nth = 0)
    {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            // nth counts from 0 and goes down only on a match, because && skips the decrement
            // otherwise. With nth = 1 the second "-acodec" is taken, as the first one describes
            // the sound input.
            if (args[i] == option && nth-- == 0) {
                return args[i + 1];
            }
        }
        return "(none)";
    }
    std::string real, bin;
};

TEST_F(FfmpegTest, DefaultMp4WithAnAwkwardName)
{
    // Starts like an option and holds both kinds of quote, a command substitution, a semicolon and
    // a protocol name. It stays relative because a leading folder would hide the dash.
    std::string relative = "-a b 'c\" $(touch x); pipe:1.mp4";
    std::string name = dir + "/" + relative;
    okra_test::RunResult r = record(10, 110, relative);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    std::vector<std::string> args = arguments();
    EXPECT_EQ(after(args, "-vcodec"), "h264");
    EXPECT_EQ(after(args, "-b:v"), "800000");
    EXPECT_EQ(after(args, "-acodec", 1), "aac");
    EXPECT_EQ(after(args, "-b:a"), "64000");
    EXPECT_EQ(after(args, "-framerate"), "50.124542");
    EXPECT_EQ(after(args, "-s"), "384x272");
    ASSERT_FALSE(args.empty());
    // The file: prefix stops ffmpeg from reading the name as an option or a protocol. It writes to
    // a temporary name first; the final one appears after success.
    EXPECT_EQ(args.back().rfind("file:" + relative + ".tmp", 0), 0u) << args.back();
    // x would exist if a shell had expanded the name, since the run's working directory is this
    // folder.
    EXPECT_FALSE(okra_test::file_exists(dir + "/x"));
    ASSERT_TRUE(okra_test::file_exists(name)) << r.out;
    EXPECT_EQ(run_capture("ls '" + dir + "' | grep -c tmp"), "0\n");
    std::string duration = probe(name, "-show_entries format=duration");
    // From 10 to 110 are 100 frames, about 1.995 seconds; the tolerance allows for sound and video
    // starting and ending at slightly different times.
    EXPECT_NEAR(atof(duration.c_str()), 100 / 50.124542, 0.3) << duration;
}

TEST_F(FfmpegTest, LosslessAviWithoutSoundHasEveryFrame)
{
    std::string name = dir + "/ffv1.avi";
    // Audio codec 0 records no sound, so the stray audio bitrate of 10 must not stop the
    // recording.
    okra_test::RunResult r = record(10, 70, name,
                                    "FFMPEGFormat=\"avi\"\nFFMPEGAudioCodec=0\nFFMPEGVideoCodec=9\n"
                                    "FFMPEGAudioBitrate=10\nFFMPEGVideoHalveFramerate=0\n");
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    std::vector<std::string> args = arguments();
    EXPECT_EQ(after(args, "-vcodec"), "ffv1");
    EXPECT_EQ(after(args, "-acodec"), "(none)");
    // Frames 11 to 69, the same counting as for ZMBV: 59, with none dropped or doubled.
    EXPECT_EQ(probe(name, "-select_streams v -show_entries stream=codec_name,nb_read_frames"), "ffv1,59\n");

    name = dir + "/sound.wav";
    r = record(10, 60, name, "FFMPEGFormat=\"wav\"\nFFMPEGAudioCodec=4\nFFMPEGVideoHalveFramerate=1\n");
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    args = arguments();
    // A sound-only format must not even be offered a video input.
    EXPECT_EQ(std::count(args.begin(), args.end(), "rawvideo"), 0);
    EXPECT_EQ(after(args, "-acodec", 1), "pcm_s16le");
    EXPECT_EQ(probe(name, "-show_entries stream=codec_name"), "pcm_s16le\n");
}

TEST_F(FfmpegTest, MissingFfmpegFailsTheStart)
{
    std::string name = dir + "/none.mp4";
    // The folder is never created, so the search path holds no program at all.
    okra_test::RunResult r = record(5, 20, name, "", dir + "/empty");  // no ffmpeg on the path
    EXPECT_EQ(r.status, 1);
    std::string log = r.out + r.err;
    size_t count = 0;
    // Counts the message itself, as more or fewer attempts to find ffmpeg would change the number.
    for (size_t at = log.find("ffmpeg not found."); at != std::string::npos; at = log.find("ffmpeg not found.", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u) << log;
    EXPECT_NE(log.find("ffmpeg executable could not be started."), std::string::npos) << log;
    EXPECT_NE(log.find("Saving failed: '" + name + "': "), std::string::npos) << log;
    // Covers the movie and any temporary file, as both names contain "none".
    EXPECT_EQ(run_capture("ls '" + dir + "' | grep -c none"), "0\n");
}

// As the ZMBV recording: network play locks the recording device, so ffmpeg
// would never be started; the recording is refused at its start.
TEST_F(FfmpegTest, RefusedWhileNetworkPlayLocksTheSound)
{
    std::string name = dir + "/movie.mp4";
    okra_test::RunResult r = run_frames(40, {"-netplayport", std::to_string(okra_test::free_port()), "-testop", "10",
                                             "server", "-testshot", "FFMPEG", "20", name, "-teststop", "30"},
                                        "PATH=" + shell_word(bin) + ":\"$PATH\";");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Server is waiting for a client..."), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("ffmpegexedrv: the sound cannot be recorded now (network play); no file was written."),
              std::string::npos)
        << r.out << r.err;
    EXPECT_FALSE(okra_test::file_exists(name));
    EXPECT_EQ(run_capture("ls " + shell_word(dir) + " | grep -c tmp"), "0\n");
    EXPECT_EQ(run_capture("ls " + shell_word(bin) + " | grep -c args"), "0\n") << "no recording ffmpeg started";
}

TEST_F(FfmpegTest, FullDiskLeavesNoFile)
{
    // ffmpeg inherits the file-size limit: it fails, its file goes, the machine runs on
    std::string name = dir + "/big.avi";
    // Written by hand, as record() has no place for the limit or for a second picture. Lossless
    // codecs make the file outgrow the limit quickly.
    okra_test::write_file(dir + "/okra.rc", "[C64]\nFFMPEGFormat=\"avi\"\nFFMPEGAudioCodec=4\nFFMPEGVideoCodec=9\n");
    // The picture at frame 190 comes well after the stop at 150, so it shows that the machine
    // survived both the failure and the closing of the recording.
    okra_test::RunResult r = run_frames(202, {"-testshot", "FFMPEG", "5", name, "-teststop", "150", "-testshot", "PNG", "190",
                         dir + "/after.png"},
                   "ulimit -f 64; trap '' XFSZ; PATH=" + shell_word(bin) + ":\"$PATH\";", dir + "/okra.rc");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(okra_test::file_exists(name));
    EXPECT_NE(r.err.find("no file was written"), std::string::npos) << r.err;
    EXPECT_TRUE(okra_test::file_exists(dir + "/after.png"));
    EXPECT_EQ(run_capture("ls " + shell_word(dir) + " | grep -c tmp"), "0\n");
}

TEST_F(FfmpegTest, TenRecordingsInARowLeaveNoChild)
{
    std::vector<std::string> extra;
    for (int i = 0; i < 10; ++i) {
        // Recording i runs from 10 + 30 * i to 30 + 30 * i, which leaves 10 frames between two of
        // them. The last stops at 300, before the run ends.
        extra.insert(extra.end(), {"-testshot", "FFMPEG", std::to_string(10 + i * 30),
                                   dir + "/r" + std::to_string(i) + ".mp4", "-teststop", std::to_string(30 + i * 30)});
    }
    okra_test::RunResult r = run_frames(310, extra, "PATH='" + bin + "':\"$PATH\";");
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    for (int i = 0; i < 10; ++i) {
        std::string file = dir + "/r" + std::to_string(i) + ".mp4";
        EXPECT_EQ(probe(file, "-select_streams v -show_entries stream=codec_name"), "h264\n") << file;
    }
    // each recording takes the next free pair of ports, from 53248 and 53249 on
    std::string ports = run_capture("grep -h 'tcp://' '" + bin + "'/args.* | sed 's/.*://' | sort -n");
    std::vector<int> numbers;
    for (size_t at = 0, end; (end = ports.find('\n', at)) != std::string::npos; at = end + 1) {
        numbers.push_back(atoi(ports.substr(at, end - at).c_str()));
    }
    // Two connections for each of the ten recordings.
    ASSERT_EQ(numbers.size(), 20u) << ports;
    EXPECT_GE(numbers[0], 53248);
    // Pairs start at an even number. A pair may be skipped when something else holds it, so no
    // fixed distance between pairs is checked.
    for (size_t i = 0; i < 20; i += 2) {
        EXPECT_EQ(numbers[i] % 2, 0);
        EXPECT_EQ(numbers[i + 1], numbers[i] + 1);
    }
    EXPECT_EQ(run_capture("ps -eo args | grep -c " + shell_word("^[f]fmpeg.*file:" + dir)), "0\n");
}

}  // namespace
