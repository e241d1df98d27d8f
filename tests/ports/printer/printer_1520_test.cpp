// The 1520 plotter on unit #6 with the text output: one character per pixel,
// rows of 2405, read back after the device close ejects the paper.
#include <filesystem>
#include <string>
#include <vector>

#include "ports/printer/printer_internal.h"
#include "printer_fixture.h"

namespace {

struct PlotTest : public PrinterTest {
    void SetUp() override
    {
        PrinterTest::SetUp();
        // The output kind is set before the device opens, so the sheet started by the open already
        // uses text.
        ASSERT_EQ(set("Printer6Output", "text"), 0);
        ASSERT_EQ(driver_select_open(2, 0xffff), 0);
    }

    void send(unsigned int sa, const std::string &text)
    {
        for (char c : text) {
            // Unit #6 is printer index 2. The assertion leaves only this helper when a byte is
            // refused.
            ASSERT_EQ(driver_select_putc(2, sa, (uint8_t)c), 0);
        }
    }

    std::vector<std::string> close_and_read()
    {
        // The rows are complete only after this close, so a test draws everything before it calls
        // this.
        driver_select_close(2, 0xffff);
        return rows();
    }
};

// Pixel row of a plotter y step with the origin 70 steps down, as after the
// test squares.
size_t row_of(int y)
{
    // One step is five pixel rows and y falls down the page: y -300 gives -5 * -369 = row 1845.
    return (size_t)(-5 * (-70 + y + 1));
}

TEST_F(PlotTest, NumbersDropFractionsAndStopAt998)
{
    send(1, "M10,-300\rD1.5,-300\r");
    send(1, "M0,-100\rD0,-1200\r");
    auto r = close_and_read();
    // 5 * 1068 gives 5340 rows, so the requested y of -1200 must have been cut to -998.
    ASSERT_EQ(r.size(), (size_t)(5 * (1 + 70 + 998 - 1))) << "the line ends at y -998";
    const std::string &row = r[row_of(-300)];
    ASSERT_EQ(row.size(), 2405u);
    // Step x starts at column 5 + 5x, so x 1 to 10 covers columns 10 to 55: 46 stars with a blank
    // on either side.
    EXPECT_EQ(row.substr(9, 48), " " + std::string(46, '*') + " ") << "from x 1 to x 10";
}

TEST_F(PlotTest, DashesAlternateFivePixelsInOnePhase)
{
    send(5, "1\r");
    send(1, "M0,-300\rD20,-300\r");
    auto r = close_and_read();
    std::string want;
    for (int x = 5; x <= 105; ++x) {
        // Columns 5 to 9 are inked, 10 to 14 blank, and so on; column 105 begins an inked dash
        // again.
        want += ((x - 5) / 5) % 2 == 0 ? '*' : ' ';
    }
    // The line is five rows thick, and all of them must break at the same columns.
    for (int dy = -2; dy <= 2; ++dy) {
        EXPECT_EQ(r[(size_t)((int)row_of(-300) + dy)].substr(5, 101), want) << dy;
    }
}

TEST_F(PlotTest, OverlappingPensTurnBlack)
{
    send(2, "2\r");
    send(1, "M0,-300\rD40,-300\r");
    send(2, "1\r");
    send(1, "M20,-280\rD20,-320\r");
    auto r = close_and_read();
    const std::string &row = r[row_of(-300)];
    EXPECT_EQ(row[5 + 50], 'G');
    // Column 105 is x 20, where the two lines cross; ten steps higher only the blue line passes.
    EXPECT_EQ(row[5 + 100], '*') << "blue over green";
    EXPECT_EQ(r[row_of(-290)][5 + 100], 'B');
}

TEST_F(PlotTest, TextStartedBeyondTheEdgeMovesToANewLine)
{
    send(1, "M480,0\r");
    send(0, "A");
    auto r = close_and_read();
    // The letter lies one line (20 steps at size 2) below the squares'
    // line feed, at the left edge.
    bool left = false;
    // Row 445 belongs to y -20, so rows 345 to 454 are searched. A row without a star yields npos,
    // which is never below 100.
    for (size_t y = row_of(-20) - 100; y < row_of(-20) + 10 && y < r.size(); ++y) {
        left = left || r[y].find('*') < 100;
    }
    EXPECT_TRUE(left);
}

TEST_F(PlotTest, LongScrollsSendOneSheetAndStopAtThePaper)
{
    for (int i = 0; i < 6; ++i) {
        send(1, "I\rR0,-998\r");
    }
    send(0, "\r");
    auto r = close_and_read();
    // Six full moves would be 5988 steps, or 29940 rows, far over this bound of 19980 if scrolling
    // were not limited.
    EXPECT_LE(r.size(), 2u * 9990u) << "at most the sheet and a sheet of blank paper";
    EXPECT_GT(r.size(), 5000u) << "the pen went down by 2000 steps";
}

TEST_F(PlotTest, WithoutPaperNothingIsDrawn)
{
    driver_select_close(2, 0xffff);
    // Closing ejected the sheet opened in SetUp. Its file is removed so that the last existence
    // check can only see output made without paper.
    std::filesystem::remove(dir + "/out.txt");
    EXPECT_LT(driver_select_putc(2, 1, 'H'), 0);
    EXPECT_LT(driver_select_flush(2, 1), 0);
    driver_select_close(2, 0xffff);
    driver_select_formfeed(2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.txt"));
    ASSERT_EQ(driver_select_open(2, 0xffff), 0) << "the next device open starts a sheet";
}

}  // namespace
