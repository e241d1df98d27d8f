// The bitmap screenshot writers: files that the standard tools read back with
// the right pixels, the format details that matter, and failures that leave
// no file behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "screenshot_test_support.h"
#include "support/test_support.h"
#include "video_test_support.h"

namespace {

using shot_test::Picture;

// One row per writer, used as the test parameter. The command has exactly one %s, placed inside
// single quotes, so a path must not contain a single quote itself.
struct Format {
    const char *driver;
    const char *ext;
    const char *tool;       // decodes the file to PPM on standard output
    const char *command;    // %s = file
};

// Where standard error is discarded, the tool's chatter stays out of the test log; failures still
// show through the exit status. The ppmtoppm command reads standard input, hence the redirection.
const Format formats[] = {
    {"PNG", "png", "pngtopnm", "pngtopnm '%s'"},
    {"BMP", "bmp", "bmptopnm", "bmptopnm '%s' 2>/dev/null"},
    {"PCX", "pcx", "pcxtoppm", "pcxtoppm '%s' 2>/dev/null"},
    {"PPM", "ppm", "ppmtoppm", "ppmtoppm < '%s'"},
    {"IFF", "iff", "ilbmtoppm", "ilbmtoppm '%s' 2>/dev/null"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Format. Without it a parameter would be printed as the raw bytes of its pointers.
void PrintTo(const Format &f, std::ostream *os)
{
    *os << f.driver;
}

// The format string comes from the table, not from a literal. A command longer than 1023
// characters is cut off by snprintf, not written past the buffer.
std::string format_command(const Format &f, const std::string &path)
{
    char buf[1024];
    snprintf(buf, sizeof buf, f.command, path.c_str());
    return buf;
}

// A directory that cannot be opened gives an empty list, so the tests that expect one entry fail
// instead of crashing.
std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    return names;
}

class BitmapDriverTest : public ::testing::TestWithParam<Format> {
protected:
    // The output drivers are set up on a new registry before the screenshot code, and TearDown
    // undoes the steps in reverse. The tests count the entries of dir_, so the directory has to
    // start empty.
    void SetUp() override
    {
        video_test::fresh_registry();
        gfxoutput_early_init(0);
        screenshot_init();
        dir_ = okra_test::make_temp_dir("shot");
    }
    void TearDown() override
    {
        screenshot_shutdown();
        gfxoutput_shutdown();
        video_test::end_registry();
    }

    // The name carries no extension; the writer adds the one of its format, so "shot" becomes
    // "shot.png" for PNG. The source object has to live until the save returns, which its scope
    // ensures.
    int save(Picture &picture, const std::string &name)
    {
        shot_test::PictureSource source(picture);
        return screenshot_save(GetParam().driver, name.c_str(), nullptr);
    }

    std::string dir_;
};

TEST_P(BitmapDriverTest, WritesAPictureTheToolsReadBack)
{
    const Format &f = GetParam();
    if (!shot_test::have_tool(f.tool)) {
        GTEST_SKIP() << f.tool << " is not installed";
    }
    Picture picture;
    ASSERT_EQ(save(picture, dir_ + "/shot"), 0);
    std::string path = dir_ + "/shot." + f.ext;
    ASSERT_TRUE(okra_test::file_exists(path));
    EXPECT_EQ(dir_entries(dir_).size(), 1u) << "no temporary file is left";

    int status = 0;
    shot_test::Pnm pnm = shot_test::parse_pnm(shot_test::run_capture(format_command(f, path),
                                                                     &status));
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(pnm.ok);
    ASSERT_EQ(pnm.channels, 3);
    ASSERT_EQ(pnm.width, picture.width());
    ASSERT_EQ(pnm.height, picture.height());
    for (unsigned int y = 0; y < pnm.height; ++y) {
        for (unsigned int x = 0; x < pnm.width; ++x) {
            uint8_t rgb[3];
            shot_test::colour_of(picture.index_at(x, y), rgb);
            // Rows are packed without padding, three bytes a pixel. In a picture 20 wide, pixel
            // 2,1 starts at byte (1 * 20 + 2) * 3 = 66.
            const uint8_t *got = &pnm.data[(y * pnm.width + x) * 3];
            // ASSERT ends the test at the first wrong pixel, which keeps a broken writer from
            // flooding the log.
            ASSERT_EQ(memcmp(got, rgb, 3), 0) << "pixel " << x << "," << y;
        }
    }
}

TEST_P(BitmapDriverTest, MemoryMapPictureReadsBack)
{
    const Format &f = GetParam();
    if (!shot_test::have_tool(f.tool)) {
        GTEST_SKIP() << f.tool << " is not installed";
    }
    const unsigned int w = 20, h = 6;
    std::vector<uint8_t> gfx(w * h);
    std::vector<uint8_t> palette(768);
    for (unsigned int i = 0; i < 256; ++i) {
        // All 256 entries differ and the three channels run differently, entry 1 being 1, 254, 91,
        // so a wrong index or swapped channels cannot pass unnoticed.
        palette[i * 3] = (uint8_t)i;
        palette[i * 3 + 1] = (uint8_t)(255 - i);
        palette[i * 3 + 2] = (uint8_t)(i ^ 0x5a);
    }
    for (unsigned int i = 0; i < gfx.size(); ++i) {
        // 37 is odd, so the products modulo 256 do not repeat within the 120 pixels; pixel 7 gets
        // 259 - 256 = 3. A shifted row or column therefore changes the colours read back.
        gfx[i] = (uint8_t)(i * 37);
    }
    std::string name = dir_ + "/memmap";
    ASSERT_EQ(screenshot_save_memmap(f.driver, name.c_str(), w, h, gfx.data(), palette.data()),
              0);
    int status = 0;
    shot_test::Pnm pnm = shot_test::parse_pnm(
        shot_test::run_capture(format_command(f, name + "." + f.ext), &status));
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(pnm.ok);
    ASSERT_EQ(pnm.width, w);
    ASSERT_EQ(pnm.height, h);
    for (unsigned int i = 0; i < gfx.size(); ++i) {
        ASSERT_EQ(memcmp(&pnm.data[i * 3], &palette[gfx[i] * 3], 3), 0) << "pixel " << i;
    }
}

TEST_P(BitmapDriverTest, UnwritablePlaceFailsWithoutFile)
{
    Picture picture;
    // A regular file stands where the path needs a directory. That fails for every user, whereas
    // missing write permission would not stop root.
    okra_test::write_file(dir_ + "/plain", "not a directory");
    // Cleared so that the message found below can only come from this save.
    video_test::log_lines().clear();
    EXPECT_EQ(save(picture, dir_ + "/plain/shot"), -1);
    EXPECT_TRUE(video_test::logged("Saving failed: '" + dir_ + "/plain/shot': Not a directory"))
        << video_test::log_lines();
    // The one entry left is the file "plain" made above.
    EXPECT_EQ(dir_entries(dir_).size(), 1u);
}

// A disk that fills up during the save: the save fails, an older file under
// the target name stays as it was and no temporary file is left.
TEST_P(BitmapDriverTest, FullDiskFailsAndKeepsTheOldFile)
{
    const Format &f = GetParam();
    std::string target = dir_ + "/shot." + f.ext;
    okra_test::write_file(target, "GOOD");
    // large enough that the writes reach the file before it is closed
    Picture picture;
    picture.max_width = 400;
    picture.line_size = 404;
    picture.last_line = 201;
    // Noise keeps the compressing formats from shrinking the picture below the file size limit set
    // in the child. The fields take effect through build(), so it has to come after them.
    picture.noisy = true;
    picture.build();
    // Empties the stdio buffers before the fork; otherwise the child would hold a copy of pending
    // output and could write it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The limit applies to a whole process and a lowered hard limit cannot normally be raised
        // again, so it is set in a child. By default SIGXFSZ would kill that child; ignored, it
        // lets the write fail with EFBIG, whose text is the "File too large" looked for below.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        int result = save(picture, dir_ + "/shot");
        // The log lines live in the child's memory, so they are checked here and only a verdict is
        // passed on as the exit status. _exit skips the exit handlers and the rest of the test
        // run, which belong to the parent.
        _exit(result == -1 && video_test::logged("Saving failed: '" + dir_ + "/shot': File too large") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status to read and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failure";
    EXPECT_EQ(okra_test::read_file(target), "GOOD");
    EXPECT_EQ(dir_entries(dir_).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapDriverTest, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             // The driver name becomes the last part of the test name. GoogleTest
                             // requires such names to be unique and made of letters, digits or
                             // underscores.
                             return std::string(info.param.driver);
                         });

// Format details, read from the bytes of the files.
class BitmapFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_test::fresh_registry();
        gfxoutput_early_init(0);
        screenshot_init();
        dir_ = okra_test::make_temp_dir("fmt");
    }
    void TearDown() override
    {
        screenshot_shutdown();
        gfxoutput_shutdown();
        video_test::end_registry();
    }
    std::string save(const char *driver, Picture &picture, const char *ext)
    {
        shot_test::PictureSource source(picture);
        std::string name = dir_ + "/pic";
        // EXPECT rather than ASSERT, since the fatal form returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_EQ(screenshot_save(driver, name.c_str(), nullptr), 0);
        return okra_test::read_file(name + "." + ext);
    }
    // The height follows from the pixel count, so w must not be zero and should divide gfx.size().
    // The palette is all black because only the coded indices matter to the callers. The pixels
    // are copied to give the call a writable buffer.
    std::string memmap(const char *driver, const std::vector<uint8_t> &gfx, unsigned int w,
                       const char *ext)
    {
        std::vector<uint8_t> palette(768, 0);
        std::string name = dir_ + "/map";
        std::vector<uint8_t> pixels = gfx;
        EXPECT_EQ(screenshot_save_memmap(driver, name.c_str(), (int)w,
                                         (int)(gfx.size() / w), pixels.data(), palette.data()),
                  0);
        return okra_test::read_file(name + "." + ext);
    }
    // Each char is made unsigned first, as a byte from 0x80 up could otherwise extend its sign
    // over the higher bits. The top byte is widened to unsigned int before the shift so that it
    // does not land in the sign bit of an int.
    static unsigned int le32(const std::string &s, size_t at)
    {
        return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16
               | (unsigned int)(uint8_t)s[at + 3] << 24;
    }
    static unsigned int be32(const std::string &s, size_t at)
    {
        return (unsigned int)(uint8_t)s[at] << 24 | (uint8_t)s[at + 1] << 16
               | (uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
    }
    std::string dir_;
};

TEST_F(BitmapFormatTest, SixteenColoursMakeAFourBitBmp)
{
    Picture picture;
    std::string bmp = save("BMP", picture, "bmp");
    // Guards the fixed offsets read below. 118 is the 14-byte file header, the 40-byte info header
    // and 16 palette entries of 4 bytes.
    ASSERT_GE(bmp.size(), 118u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ((uint8_t)bmp[28], 4);             // bits per pixel
    EXPECT_EQ(le32(bmp, 10), 118u);             // pixel data offset
    EXPECT_EQ(le32(bmp, 46), 16u);              // colours used
    // BMP stores the resolution in pixels per metre: 100 / 0.0254 is about 3937.
    EXPECT_EQ(le32(bmp, 38), 3937u);            // 100 dpi
    EXPECT_EQ(le32(bmp, 2), bmp.size());
}

TEST_F(BitmapFormatTest, PcxRunsAreSplitAtSixtyThree)
{
    // A run is a byte 0xc0 + count, with a count of at most 63, then the value. So 64 sevens
    // become 0xff 7 and a lone 7, and 62 pixels give 0xfe. A single value from 0xc0 up would look
    // like a count, so it needs a run of one: 0xc5 becomes 0xc1 0xc5.
    struct Case {
        std::vector<uint8_t> line;
        std::vector<uint8_t> coded;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(63, 7), {0xff, 7}},
        {std::vector<uint8_t>(64, 7), {0xff, 7, 7}},
        {std::vector<uint8_t>(62, 0xd0), {0xfe, 0xd0}},
        {{0xc5}, {0xc1, 0xc5}},
        {{1, 2, 2, 0xc0}, {1, 0xc2, 2, 0xc1, 0xc0}},
    };
    for (const Case &c : cases) {
        std::string pcx = memmap("PCX", c.line, (unsigned int)c.line.size(), "pcx");
        // The file is a 128-byte header, the coded line, and 769 bytes of palette: one marker byte
        // and 256 entries of three bytes.
        ASSERT_EQ(pcx.size(), 128 + c.coded.size() + 769);
        EXPECT_EQ(pcx.substr(128, c.coded.size()),
                  std::string(c.coded.begin(), c.coded.end()));
    }
}

TEST_F(BitmapFormatTest, PcxEndsWithTheFullPalette)
{
    Picture picture;
    std::string pcx = save("PCX", picture, "pcx");
    ASSERT_GT(pcx.size(), 769u);
    std::string tail = pcx.substr(pcx.size() - 769);
    EXPECT_EQ((uint8_t)tail[0], 12);
    uint8_t rgb[3];
    shot_test::colour_of(15, rgb);
    EXPECT_EQ(tail.substr(1 + 15 * 3, 3), std::string((char *)rgb, 3));
    // The picture has 16 colours; the other 240 entries, 720 bytes, must be zero rather than
    // leftover memory.
    EXPECT_EQ(tail.substr(1 + 16 * 3), std::string(720, '\0'));
}

TEST_F(BitmapFormatTest, PpmHeader)
{
    Picture picture;
    std::string ppm = save("PPM", picture, "ppm");
    std::string header = "P6\n# OKRA generated PPM screenshot\n20 10\n255\n";
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    // The exact size rules out row padding and trailing bytes: 600 bytes of pixels follow the
    // header.
    EXPECT_EQ(ppm.size(), header.size() + 20 * 10 * 3);
}

TEST_F(BitmapFormatTest, IffRowsArePaddedWithColourZero)
{
    Picture picture;
    picture.max_width = 100;
    picture.line_size = 104;
    picture.colours = 16;
    picture.build();
    std::string iff = save("IFF", picture, "iff");
    // Bytes per plane row: 100 pixels need 13 bytes, rounded up to an even 14.
    const size_t p = 14;
    // Ten lines of eight planes take 14 * 80 = 1120 bytes after the 836 bytes before the pixels,
    // 1956 in all. The size in the FORM header leaves out its own first 8 bytes, hence 1948.
    ASSERT_EQ(iff.size(), 836 + p * 10 * 8);
    EXPECT_EQ(be32(iff, 4), p * 10 * 8 + 828);
    EXPECT_EQ(iff.substr(828, 4), "BODY");
    for (size_t row = 0; row < 10 * 8; ++row) {
        // Byte 12 holds pixels 96 to 103, so its low four bits lie beyond the width of 100, and
        // byte 13 is padding altogether. The source lines are 104 long, so bytes past the visible
        // width would show up here if they were copied.
        const uint8_t last = (uint8_t)iff[836 + row * p + 13];
        const uint8_t before = (uint8_t)iff[836 + row * p + 12];
        EXPECT_EQ(last, 0) << "plane row " << row;
        EXPECT_EQ(before & 0x0f, 0) << "pixels 100-103 of plane row " << row;
    }
}

TEST_F(BitmapFormatTest, PngIsOpaqueRgba)
{
    if (!shot_test::have_tool("pngcheck") || !shot_test::have_tool("pngtopnm")) {
        GTEST_SKIP() << "pngcheck or pngtopnm is not installed";
    }
    Picture picture;
    std::string png = save("PNG", picture, "png");
    // The signature takes 8 bytes and the IHDR length and type another 8; width and height fill
    // bytes 16 to 23, which puts the depth at 24 and the colour type at 25.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ((uint8_t)png[24], 8);     // bit depth
    EXPECT_EQ((uint8_t)png[25], 6);     // RGBA
    int status = 0;
    shot_test::run_capture("pngcheck -q '" + dir_ + "/pic.png'", &status);
    EXPECT_EQ(status, 0);
    // With -alpha the tool writes the transparency as a grey picture, hence the single channel,
    // where 255 means fully opaque.
    shot_test::Pnm alpha = shot_test::parse_pnm(
        shot_test::run_capture("pngtopnm -alpha '" + dir_ + "/pic.png'", &status));
    ASSERT_TRUE(alpha.ok);
    ASSERT_EQ(alpha.channels, 1);
    for (uint8_t a : alpha.data) {
        ASSERT_EQ(a, 255);
    }
}

}  // namespace
