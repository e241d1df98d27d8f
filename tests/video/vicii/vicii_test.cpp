// The VIC-II in a small machine: raster interrupts and mid-line register
// changes seen in the drawn frame, the cycles bad lines and sprite fetches
// take from the CPU, sprite priority and collisions, the side border and the
// snapshot module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"
#include "video/output/screenshot.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"
#include "video/video_test_support.h"
#include "vicii_test_support.h"

namespace {

using vicii_test::ViciiMachine;

// Cycles of a PAL line. The helpers below that reduce a clock modulo this value hold for PAL
// alone; the NTSC tests work with 65 and must not use them.
constexpr int kCyclesPerLine = 63;

// Beam pixel of a clock in its line.
int beam_pixel(int left_border, uint64_t clk)
{
    // The beam moves 8 pixels per cycle and reaches the display window at cycle 17, since 8 * 17 =
    // 136. At cycle 30 it is 104 pixels into the window. Early cycles of a line give a negative
    // result, left of the shown area.
    return left_border + 8 * (int)(clk % kCyclesPerLine) - 136;
}

// The store of a value into a register during the given frame and line.
const vicii_test::RegisterStore *find_store(uint16_t addr, uint8_t value, uint64_t from,
                                            uint64_t to)
{
    for (const auto &s : ViciiMachine::stores()) {
        // Registers repeat every 64 bytes, so addresses are compared by their low six bits. The
        // window includes from and excludes to, and the first matching store is returned.
        if ((s.addr & 0x3f) == (addr & 0x3f) && s.value == value && s.clk >= from && s.clk < to) {
            return &s;
        }
    }
    return nullptr;
}

using ViciiRaster = ViciiMachine;

TEST_F(ViciiRaster, RasterInterruptChangesTheBorderOnTheProgrammedLineFromTheWritePixel)
{
    load_fixture("rasterirq", 0x1000);
    // Stopping just inside frame 3 leaves frame 2 complete, so the pixels read below belong to the
    // same frame as the stores looked up in it.
    run_to(clock_at(3, 0, 10));

    uint64_t line100 = clock_at(2, 100, 0);
    const auto *red = find_store(0xd020, 2, line100, line100 + kCyclesPerLine);
    ASSERT_NE(red, nullptr) << "no border store on line 100 of frame 2";
    uint64_t line200 = clock_at(2, 200, 0);
    const auto *black = find_store(0xd020, 0, line200, line200 + kCyclesPerLine);
    ASSERT_NE(black, nullptr) << "no border store on line 200 of frame 2";

    // The clock of the store depends on when the interrupt was taken, so the expected edge is
    // computed from the recorded clock and not written down as a number.
    int from_red = beam_pixel(left_border(), red->clk);
    int from_black = beam_pixel(left_border(), black->clk);
    ASSERT_GT(from_red, 0);
    ASSERT_LT(from_red, screen_width());

    std::vector<uint8_t> all_black(screen_width(), 0);
    std::vector<uint8_t> all_red(screen_width(), 2);
    EXPECT_EQ(line_pixels(99), all_black);
    EXPECT_EQ(line_pixels(101), all_red);
    EXPECT_EQ(line_pixels(199), all_red);
    EXPECT_EQ(line_pixels(201), all_black);
    for (int x = 0; x < screen_width(); x++) {
        ASSERT_EQ(pixel(100, x), x < from_red ? 0 : 2) << "line 100, pixel " << x;
        ASSERT_EQ(pixel(200, x), x < from_black ? 2 : 0) << "line 200, pixel " << x;
    }
}

TEST_F(ViciiRaster, D012ReadsTheLastLineInCycleZeroOfLineZero)
{
    idle_to(clock_at(1, 0, 0));
    EXPECT_EQ(peek(0xd012), 0x37);
    EXPECT_EQ(peek(0xd011) & 0x80, 0x80);
    idle_to(clock_at(1, 0, 1));
    EXPECT_EQ(peek(0xd012), 0x00);
    EXPECT_EQ(peek(0xd011) & 0x80, 0x00);
    idle_to(clock_at(1, 300, 5));
    EXPECT_EQ(peek(0xd012), 300 & 0xff);
    EXPECT_EQ(peek(0xd011) & 0x80, 0x80);
}

TEST_F(ViciiRaster, WritingTheCurrentLineIntoD012RaisesTheFlagAtOnce)
{
    poke(0xd01a, 0x01);
    idle_to(clock_at(1, 40, 20));
    // Writing ones clears pending flags, so a flag seen afterwards comes from the store into
    // $D012. Bit 7 joins bit 0 because the raster interrupt was enabled above.
    poke(0xd019, 0xff);
    EXPECT_EQ(peek(0xd019) & 0x81, 0x00);
    poke(0xd012, 40);
    EXPECT_EQ(peek(0xd019) & 0x81, 0x81);
    poke(0xd019, 0x01);
    poke(0xd012, 40);       // the same value again: nothing
    EXPECT_EQ(peek(0xd019) & 0x01, 0x00);
}

// Cycles taken from a run of NOPs that starts at the given line and cycle.
class ViciiSteal : public ViciiMachine {
protected:
    // Places NOPs at $2000, runs them from the given beam position and returns the time beyond
    // their two cycles apiece. The run must be long enough to reach the fetch in question: 20 NOPs
    // from cycle 0 would end at cycle 40 on their own, well past cycle 11.
    uint64_t stolen_from(unsigned int line, unsigned int cycle, int nops)
    {
        idle_to(clock_at(1, line, cycle));
        for (int i = 0; i < nops; i++) {
            mem_ram[0x2000 + i] = 0xea;
        }
        maincpu_regs.pc = 0x2000;
        return run_instructions((uint64_t)nops) - 2 * (uint64_t)nops;
    }
};

TEST_F(ViciiSteal, BadLinesTakeFortyThreeCyclesFromCycleEleven)
{
    poke(0xd011, 0x1b);     // display on, Y scroll 3: bad lines where (line & 7) == 3
    // The 43 cycles are three of take-over and forty of matrix fetches, cycles 11 to 53.
    EXPECT_EQ(stolen_from(51, 0, 20), 43u);
    EXPECT_EQ(stolen_from(52, 0, 20), 0u);
    EXPECT_EQ(stolen_from(243, 0, 20), 43u);
    EXPECT_EQ(stolen_from(251, 0, 20), 0u) << "below the last DMA line";
}

TEST_F(ViciiSteal, ABadLineIsNoBadLineWhenTheDisplayWasOffOnLine48)
{
    poke(0xd011, 0x0b);
    idle_to(clock_at(1, 49, 1));
    poke(0xd011, 0x1b);     // too late for this frame
    EXPECT_EQ(stolen_from(51, 0, 20), 0u);
    EXPECT_EQ(stolen_from(59, 0, 20), 0u);
    EXPECT_EQ(stolen_from(51 + 312, 0, 20), 43u) << "the next frame has bad lines again";
}

TEST_F(ViciiSteal, ADisplayEnableInCycleZeroOfLine49StillCounts)
{
    poke(0xd011, 0x0b);
    // One cycle earlier than in the test before, which makes the two a pair around the last moment
    // at which the display enable is still seen for the frame.
    idle_to(clock_at(1, 49, 0));
    poke(0xd011, 0x1b);
    EXPECT_EQ(stolen_from(51, 0, 20), 43u);
}

TEST_F(ViciiSteal, AStoreWhoseWriteCycleIsCycleElevenLosesOneCycleLess)
{
    poke(0xd011, 0x1b);
    idle_to(clock_at(1, 51, 0));
    // Four NOPs (cycles 0-7), then STA $3000 in cycles 8-11, then NOPs.
    load(0x2000, {0xea, 0xea, 0xea, 0xea, 0x8d, 0x00, 0x30});
    for (int i = 0; i < 20; i++) {
        mem_ram[0x2007 + i] = 0xea;
    }
    maincpu_regs.pc = 0x2000;
    uint64_t cycles = run_instructions(25);
    // Four NOPs take 8 cycles, STA 4 and the twenty NOPs after it 40. The bad line adds 42 and not
    // 43, because the write in cycle 11 goes ahead during the take-over.
    EXPECT_EQ(cycles, 8u + 4u + 40u + 42u);
}

// The bad line's take-over begins with cycles in which the CPU may go on
// writing: an instruction loses one cycle less for each of its writes from
// cycle 11 on, whether the fetch step runs after the instruction or from the
// store of its first write (RAM of the chip's bank goes through the
// synchronising store).
struct WriteStealCase {
    const char *name;
    std::vector<uint8_t> code;  // at $2000, NOPs after it
    uint64_t cycles;            // without the bad line
    int at;                     // the instruction's cycle on cycle 11
    uint64_t stolen;
};

class ViciiWriteSteal : public ViciiSteal,
                        public ::testing::WithParamInterface<WriteStealCase> {
};

// Starts the instruction so that its cycle `at`, counted from 0, falls on cycle 11 of a bad line.
// INC zp,X writes in its cycles 4 and 5: with at = 4 it starts in cycle 7 and both writes go
// ahead, 43 - 2 = 41. With at = 5 just the second write is left, 42. With at = 3 a read meets
// cycle 11 and the CPU stops at once, 43.
TEST_P(ViciiWriteSteal, WritesFromCycleElevenOnAreNotStolen)
{
    const WriteStealCase &c = GetParam();
    poke(0xd011, 0x1b);
    mem_ram[0x2100] = 0x60;  // RTS for the JSR
    for (int i = 0; i < 40; i++) {
        mem_ram[0x2000 + i] = 0xea;
    }
    for (size_t i = 0; i < c.code.size(); i++) {
        mem_ram[0x2000 + i] = c.code[i];
    }
    maincpu_regs.x = 0;
    maincpu_regs.sp = 0xff;
    idle_to(clock_at(1, 51, (unsigned int)(11 - c.at)));
    maincpu_regs.pc = 0x2000;
    bool jsr = c.code[0] == 0x20;
    int nops = 20;
    // JSR needs one more instruction for the RTS at $2100, which brings it back to the NOPs. Its
    // case therefore gives 12 cycles, 6 for each of the two.
    uint64_t taken = run_instructions((uint64_t)(1 + (jsr ? 1 : 0) + nops));
    EXPECT_EQ(taken - c.cycles - 2 * (uint64_t)nops, c.stolen) << c.name << " at " << c.at;
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, ViciiWriteSteal,
    ::testing::Values(WriteStealCase{"INC zp,X", {0xf6, 0x40}, 6, 3, 43},
                      WriteStealCase{"INC zp,X", {0xf6, 0x40}, 6, 4, 41},
                      WriteStealCase{"INC zp,X", {0xf6, 0x40}, 6, 5, 42},
                      WriteStealCase{"INC zp,X", {0xf6, 0x40}, 6, 6, 43},
                      WriteStealCase{"INC abs", {0xee, 0x00, 0x30}, 6, 3, 43},
                      WriteStealCase{"INC abs", {0xee, 0x00, 0x30}, 6, 4, 41},
                      WriteStealCase{"INC abs", {0xee, 0x00, 0x30}, 6, 5, 42},
                      WriteStealCase{"STA abs", {0x8d, 0x00, 0x30}, 4, 2, 43},
                      WriteStealCase{"STA abs", {0x8d, 0x00, 0x30}, 4, 3, 42},
                      WriteStealCase{"PHA", {0x48}, 3, 2, 42},
                      WriteStealCase{"JSR", {0x20, 0x00, 0x21}, 12, 2, 43},
                      WriteStealCase{"JSR", {0x20, 0x00, 0x21}, 12, 3, 41},
                      WriteStealCase{"JSR", {0x20, 0x00, 0x21}, 12, 4, 42},
                      WriteStealCase{"JSR", {0x20, 0x00, 0x21}, 12, 5, 43},
                      WriteStealCase{"ORA (zp,X)", {0x01, 0x40}, 6, 4, 43}),
    [](const auto &info) {
        // Test names may not hold spaces or punctuation, and an instruction occurs several times
        // with different positions. "INC zp,X" at 3 becomes INC_zp_X_cycle3_on_11, which is
        // distinct from its other cases.
        std::string n;
        for (const char *p = info.param.name; *p; p++) {
            n += isalnum((unsigned char)*p) ? *p : '_';
        }
        return n + "_cycle" + std::to_string(info.param.at) + "_on_11";
    });

// Sprite 0's fetch takes five cycles from cycle 54, the first three of them
// left to writes: INC zp,X writing in cycles 54 and 55 loses three.
TEST_F(ViciiSteal, SpriteDmaLetsTheWritesOfTheCurrentInstructionFinish)
{
    struct Case { int at; uint64_t stolen; };
    // INC zp,X writes in its cycles 4 and 5. With cycle 4 on 54 both writes fall in the take-over,
    // 5 - 2 = 3; with cycle 5 there one is left, 4. With cycle 6 the instruction is already over
    // and the next NOP loses the full 5.
    const Case cases[] = {{3, 5}, {4, 3}, {5, 4}, {6, 5}};
    for (const Case &c : cases) {
        // The fixture is rebuilt by hand inside the loop. The last SetUp() is matched by the
        // TearDown() that the test framework calls after the body.
        TearDown();  // a fresh machine for each case
        SetUp();
        poke(0xd001, 100);
        poke(0xd015, 0x01);
        for (int i = 0; i < 40; i++) {
            mem_ram[0x2000 + i] = 0xea;
        }
        load(0x2000, {0xf6, 0x40});  // INC $40,X
        maincpu_regs.x = 0;
        idle_to(clock_at(1, 100, (unsigned int)(54 - c.at)));
        maincpu_regs.pc = 0x2000;
        EXPECT_EQ(run_instructions(21) - 6 - 40, c.stolen) << "cycle " << c.at << " on 54";
    }
}

// The interrupt sequence pushes in its cycles 2-4: a raster interrupt taken
// after CLI and one NOP starts the sequence at a chosen cycle before the bad
// line's cycle 11.
TEST_F(ViciiSteal, TheInterruptSequenceFinishesItsPushes)
{
    struct Case { int at; uint64_t stolen; };
    // With the sequence's cycle 2 on cycle 11 all three pushes go ahead, 43 - 3 = 40. Each later
    // start position leaves one push fewer, and at 1 or 5 none meets the start of the take-over.
    const Case cases[] = {{1, 43}, {2, 40}, {3, 41}, {4, 42}, {5, 43}};
    for (const Case &c : cases) {
        TearDown();  // a fresh machine for each case
        SetUp();
        poke(0xd011, 0x1b);
        poke(0xd012, 51);
        poke(0xd01a, 0x01);
        for (int i = 0; i < 40; i++) {
            mem_ram[0x2000 + i] = 0xea;
            mem_ram[0x3000 + i] = 0xea;
        }
        // CLI takes effect one instruction late, so the pending interrupt is taken after the NOP
        // that follows. These two take 4 cycles, which is why the start below is set to 11 - at -
        // 4.
        mem_ram[0x2000] = 0x58;  // CLI, NOP, then the interrupt
        mem_ram[0xfffe] = 0x00;
        mem_ram[0xffff] = 0x30;
        maincpu_regs.p |= P_INTERRUPT;
        maincpu_regs.sp = 0xff;
        idle_to(clock_at(1, 51, (unsigned int)(11 - c.at - 4)));
        maincpu_regs.pc = 0x2000;
        uint64_t taken = run_instructions(2 + 20);
        EXPECT_EQ(maincpu_regs.pc, 0x3000u + 20) << "the interrupt was not taken after the NOP";
        // What is taken off is CLI and NOP (4), the interrupt sequence (7) and twenty NOPs at
        // $3000 (40). The program counter check before it confirms that exactly these ran.
        EXPECT_EQ(taken - 4 - 7 - 40, c.stolen) << "cycle " << c.at << " on 11";
    }
}

struct SpriteStealCase {
    uint8_t mask;
    uint64_t stolen;
};

class ViciiSpriteSteal : public ViciiSteal,
                         public ::testing::WithParamInterface<SpriteStealCase> {
};

TEST_P(ViciiSpriteSteal, SpriteFetchesTakeTheirGroupsFromCycle54)
{
    const SpriteStealCase &c = GetParam();
    for (int n = 0; n < 8; n++) {
        poke(0xd001 + 2 * n, 100);
    }
    poke(0xd015, c.mask);
    EXPECT_EQ(stolen_from(100, 40, 25), c.stolen);
}

// A take-over costs 3 cycles and a sprite's fetch 2. Sprite 0 alone gives 5, sprites 0 and 1 give
// 7, and all eight give 3 + 16 = 19. With sprites 0 and 2 the gap of 2 cycles is too short to give
// the bus back, so it is paid too: 3 + 6 = 9. With sprites 0 and 3 the gap is 4 cycles, the CPU
// gets one of them and a second take-over follows: 5 + 5 = 10.
INSTANTIATE_TEST_SUITE_P(Masks, ViciiSpriteSteal,
                         ::testing::Values(SpriteStealCase{0x01, 5}, SpriteStealCase{0x03, 7},
                                           SpriteStealCase{0x05, 9}, SpriteStealCase{0x09, 10},
                                           SpriteStealCase{0xff, 19}));

}  // namespace

namespace {

// A text screen at $0400 with the character set of the ROM: spaces, one
// reverse space (all pixels set) at the start of row 6 in colour 5, a
// background of 6 and a border of 14. Sprite data at $0340: all pixels set.
class ViciiScreen : public ViciiMachine {
protected:
    void SetUp() override
    {
        ViciiMachine::SetUp();
        std::memset(mem_ram + 0x0400, 0x20, 1000);
        mem_ram[0x0400 + 6 * 40] = 0xa0;
        mem_color_ram[6 * 40] = 5;
        std::memset(mem_ram + 0x0340, 0xff, 63);
        for (int n = 0; n < 8; n++) {
            // The sprite pointers are the last eight bytes of the 1 KB screen block, and they
            // count in units of 64 bytes: $0D * 64 = $0340.
            mem_ram[0x07f8 + n] = 0x0d;
        }
        poke(0xd018, 0x14);
        poke(0xd011, 0x1b);
        poke(0xd016, 0x08);
        poke(0xd020, 14);
        poke(0xd021, 6);
    }

    // Sets position and colour without enabling the sprite; a test does that through $D015. The
    // ninth X bits of the eight sprites share $D010, so the register is read and written back with
    // just bit n changed.
    void sprite(int n, int x, int y, int color)
    {
        poke(0xd000 + 2 * n, (uint8_t)(x & 0xff));
        uint8_t msb = peek(0xd010);
        poke(0xd010, (uint8_t)((x & 0x100) ? (msb | (1 << n)) : (msb & ~(1 << n))));
        poke(0xd001 + 2 * n, (uint8_t)y);
        poke(0xd027 + n, (uint8_t)color);
    }

    // Draw position of sprite X.
    int at(int x) const { return x + left_border() - 24; }
};

TEST_F(ViciiScreen, TextRowsAreDrawnFromTheMatrixAndTheCharacterRom)
{
    idle_to(clock_at(2, 0, 5));
    // Row 6 is lines 99-106 with Y scroll 3; column 0 is the reverse space.
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(pixel(100, left_border() + x), 5) << x;
    }
    EXPECT_EQ(pixel(100, left_border() + 8), 6);
    EXPECT_EQ(pixel(98, left_border()), 6);
    EXPECT_EQ(pixel(100, left_border() - 1), 14);
    EXPECT_EQ(pixel(100, left_border() + 320), 14);
    EXPECT_EQ(pixel(50, left_border() + 100), 14) << "above the 25-row window";
}

TEST_F(ViciiScreen, OverlappingSpritesShowTheLowerNumberAndLatchBothInD01E)
{
    sprite(0, 100, 150, 1);
    sprite(1, 104, 150, 2);
    poke(0xd015, 0x03);
    idle_to(clock_at(2, 0, 5));
    int line = 151;     // the first line after the DMA start on line 150
    EXPECT_EQ(pixel(line, at(100) - 1), 6);
    EXPECT_EQ(pixel(line, at(100)), 1);
    // Sprite 0 covers X 100 to 123 and sprite 1 covers 104 to 127, so X 114 lies in both and X 124
    // is the first one that shows sprite 1.
    EXPECT_EQ(pixel(line, at(104) + 10), 1) << "sprite 0 in front of sprite 1";
    EXPECT_EQ(pixel(line, at(100) + 24), 2);
    EXPECT_EQ(pixel(line, at(104) + 23), 2);
    EXPECT_EQ(pixel(line, at(104) + 24), 6);
    EXPECT_EQ(pixel(line + 21, at(100)), 6) << "21 lines tall";
    EXPECT_EQ(pixel(line + 20, at(100)), 1);
    // vicii_peek() looks at a register without side effects, while peek() is a real read that
    // clears the collision latch. The order of these checks matters for that reason: the flag
    // first, then the read, then what the read left behind.
    EXPECT_EQ(vicii_peek(0xd019) & 0x04, 0x04);
    EXPECT_EQ(peek(0xd01e), 0x03);
    EXPECT_EQ(vicii_peek(0xd019) & 0x04, 0x00) << "reading $D01E clears the flag";
    EXPECT_EQ(peek(0xd01e), 0x00) << "and the latch";
    EXPECT_EQ(peek(0xd01f), 0x00);
}

TEST_F(ViciiScreen, ASpriteBehindTextKeepsItsCollisionWithTheText)
{
    sprite(2, 24, 100, 7);
    poke(0xd01b, 0x04);
    poke(0xd015, 0x04);
    idle_to(clock_at(2, 0, 5));
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(pixel(101, left_border() + x), 5) << "text in front, pixel " << x;
    }
    EXPECT_EQ(pixel(101, left_border() + 8), 7);
    EXPECT_EQ(pixel(101, left_border() + 23), 7);
    EXPECT_EQ(pixel(101, left_border() + 24), 6);
    EXPECT_EQ(peek(0xd01f), 0x04);
    EXPECT_EQ(peek(0xd01e), 0x00);
}

TEST_F(ViciiScreen, CollisionRegistersCanBeSwitchedOff)
{
    resources_set_int("VICIICheckSsColl", 0);
    sprite(0, 100, 150, 1);
    sprite(1, 104, 150, 2);
    poke(0xd015, 0x03);
    idle_to(clock_at(2, 0, 5));
    // With the check switched off the latch still fills, but a real read returns 0 and raises no
    // flag. That read still empties the latch, as the second look without side effects shows.
    EXPECT_EQ(vicii_peek(0xd01e), 0x03) << "the latch still collects";
    EXPECT_EQ(vicii_peek(0xd019) & 0x04, 0x00) << "no interrupt flag";
    EXPECT_EQ(peek(0xd01e), 0x00);
    EXPECT_EQ(vicii_peek(0xd01e), 0x00) << "the read cleared it";
    resources_set_int("VICIICheckSsColl", 1);  // the factory value, for the tests after this one
}

TEST_F(ViciiScreen, SpriteXPositionsAreMeasuredFromTheDisplayWindow)
{
    sprite(0, 24, 150, 1);
    // X 1 lies 23 pixels left of the window, so the sprite's 24th pixel is the first one inside
    // it.
    sprite(1, 1, 180, 2);
    poke(0xd015, 0x03);
    idle_to(clock_at(2, 0, 5));
    EXPECT_EQ(pixel(151, left_border() - 1), 14);
    EXPECT_EQ(pixel(151, left_border()), 1);
    EXPECT_EQ(pixel(181, left_border() - 1), 14) << "the border covers the sprite";
    EXPECT_EQ(pixel(181, left_border()), 2) << "the last of its 24 pixels";
    EXPECT_EQ(pixel(181, left_border() + 1), 6);
}

struct SideBorderCase {
    int cycle;
    bool opens;
};

class ViciiSideBorder : public ViciiScreen, public ::testing::WithParamInterface<SideBorderCase> {
};

// With 38 columns the right border closes slightly earlier than with 40. Switching to 38 columns
// between the two points misses both of them and the border stays open for the rest of the line.
// One cycle earlier the 38-column point still catches it, and one cycle later the 40-column point
// has already closed it.
TEST_P(ViciiSideBorder, The38ColumnSwitchOpensTheRightBorderOnlyAtCycle56)
{
    const SideBorderCase &c = GetParam();
    idle_to(clock_at(1, 100, (unsigned int)c.cycle));
    poke(0xd016, 0x00);
    idle_to(clock_at(1, 101, 5));
    poke(0xd016, 0x08);
    idle_to(clock_at(2, 0, 5));
    int right = left_border() + 330;
    EXPECT_EQ(pixel(100, right), c.opens ? 6 : 14);
    EXPECT_EQ(pixel(101, right), 14);
    EXPECT_EQ(pixel(99, right), 14);
}

INSTANTIATE_TEST_SUITE_P(Cycles, ViciiSideBorder,
                         ::testing::Values(SideBorderCase{55, false}, SideBorderCase{56, true},
                                           SideBorderCase{57, false}));

TEST_F(ViciiScreen, AMidLineBorderWriteChangesTheBorderFromItsPixel)
{
    poke(0xd011, 0x0b);     // display off: the whole line is border
    idle_to(clock_at(1, 120, 30));
    poke(0xd020, 3);
    idle_to(clock_at(1, 121, 62));
    poke(0xd020, 4);        // the last cycle: only the next line
    idle_to(clock_at(2, 0, 5));
    int from = left_border() + 8 * 30 - 136;
    EXPECT_EQ(pixel(120, from - 1), 14);
    EXPECT_EQ(pixel(120, from), 3);
    EXPECT_EQ(pixel(121, screen_width() - 1), 3);
    EXPECT_EQ(pixel(122, 0), 4);
}

TEST_F(ViciiScreen, AD018WriteAtCycle20ChangesTheCharactersFromColumn5)
{
    // Screen code 1 is "A" in the upper-case set and "a" in the lower-case
    // set ($D018 = $16); their second pixel rows differ.
    std::memset(mem_ram + 0x0400 + 8 * 40, 0x01, 40);     // row 8: lines 115-122
    for (int i = 0; i < 40; i++) {
        mem_color_ram[8 * 40 + i] = 1;
    }
    idle_to(clock_at(2, 0, 5));
    std::vector<uint8_t> upper = line_pixels(116);
    poke(0xd018, 0x16);
    idle_to(clock_at(3, 0, 5));
    std::vector<uint8_t> lower = line_pixels(116);
    poke(0xd018, 0x14);
    idle_to(clock_at(3, 116, 20));
    poke(0xd018, 0x16);
    idle_to(clock_at(3, 117, 1));
    poke(0xd018, 0x14);
    idle_to(clock_at(4, 0, 5));
    std::vector<uint8_t> mixed = line_pixels(116);
    for (int col = 0; col < 40; col++) {
        int x = left_border() + 8 * col;
        const std::vector<uint8_t> &want = col < 5 ? upper : lower;
        EXPECT_TRUE(std::equal(want.begin() + x, want.begin() + x + 8, mixed.begin() + x))
            << "column " << col;
    }
}

TEST_F(ViciiScreen, AYScrollWriteAtCycle20MakesABadLineFromColumn9)
{
    std::memset(mem_ram + 0x0400, 0xa0, 1000);
    // PC at $2000 holding $x7: the $FF columns take colour 7.
    mem_ram[0x2000] = 0x17;
    maincpu_regs.pc = 0x2000;
    maincpu_pc = 0x2000;
    idle_to(clock_at(1, 100, 20));
    uint64_t before = maincpu_clock;
    poke(0xd011, 0x1c);      // line 100: (100 & 7) == 4
    // The store itself starts the bad line, so the time passes inside poke(): 34 cycles from cycle
    // 20 reach cycle 54, where a normal bad line also ends.
    EXPECT_EQ(maincpu_clock - before, 34u);
    EXPECT_EQ(vicii.matrix_line[5], 0xa0) << "old data";
    // The three columns of the take-over have no matrix data yet. The chip reads $FF for them, and
    // their colour is the low nibble of the byte at the program counter, $17, hence 7. From column
    // 9 on the matrix is fetched again.
    for (int col = 6; col <= 8; col++) {
        EXPECT_EQ(vicii.matrix_line[col], 0xff) << col;
        EXPECT_EQ(vicii.color_line[col], 7) << col;
    }
    EXPECT_EQ(vicii.matrix_line[9], 0xa0);
}

}  // namespace

namespace {

// Snapshots of the chip with the CPU module and a copy of the RAM: the
// machine state at a clock, to be restored later.
class ViciiSnapshot : public ViciiScreen {
protected:
    void SetUp() override
    {
        ViciiScreen::SetUp();
        dir = okra_test::make_temp_dir("vicii");
        path = dir + "/s.osf";
    }

    // The CPU and chip modules go into the file, while RAM and colour RAM are kept in the
    // fixture's vectors. The file is closed even if a module failed, and the result is true when
    // the modules and the close all succeeded.
    bool write_snapshot()
    {
        snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
        if (s == nullptr) {
            return false;
        }
        bool ok = maincpu_snapshot_write(s) >= 0 && vicii_snapshot_write_module(s) >= 0;
        ram.assign(mem_ram, mem_ram + 0x10000);
        color.assign(mem_color_ram, mem_color_ram + 0x400);
        return snapshot_close(s) >= 0 && ok;
    }

    // Restores the CPU and RAM, then the chip, optionally moving the clock
    // before the chip's module is read; the chip's result.
    int read_snapshot(int64_t clock_shift = 0)
    {
        uint8_t major = 0, minor = 0;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        // Reading the CPU module moves the clock, and the chip's alarms are set for clocks of the
        // run being abandoned. They are stopped first, and reading the chip's module has to set
        // them up again.
        vicii_alarms_stop();
        int result = maincpu_snapshot_read(s);
        if (result >= 0) {
            std::memcpy(mem_ram, ram.data(), ram.size());
            std::memcpy(mem_color_ram, color.data(), color.size());
            maincpu_clock += (uint64_t)clock_shift;
            result = vicii_snapshot_read_module(s);
        }
        snapshot_close(s);
        return result;
    }

    std::string dir, path;
    std::vector<uint8_t> ram, color;
};

TEST_F(ViciiSnapshot, ASnapshotTakenMidFrameGivesTheSameNextFramePixelForPixel)
{
    // Raster interrupts changing the border, a text screen, two sprites with
    // a collision and a sprite behind the text.
    load_fixture("rasterirq", 0x1000);
    mem_ram[0x100b] = 0x1b;     // the program keeps the display on
    sprite(0, 100, 150, 1);
    sprite(1, 104, 160, 2);
    sprite(2, 24, 95, 7);
    poke(0xd01b, 0x04);
    poke(0xd015, 0x07);
    run_to(clock_at(2, 160, 30));
    ASSERT_TRUE(write_snapshot());
    uint64_t taken = maincpu_clock;

    // Running on into frame 4 makes frame 3 the picture compared. It is drawn entirely after the
    // snapshot, so lines drawn before the snapshot do not have to be stored.
    run_to(clock_at(4, 0, 10));
    uint64_t end = maincpu_clock;
    std::vector<uint8_t> expected = frame_pixels();
    uint8_t collisions = vicii_peek(0xd01e);

    ASSERT_EQ(read_snapshot(), 0);
    EXPECT_EQ(maincpu_clock, taken);
    run_to(end);
    EXPECT_EQ(maincpu_clock, end);
    std::vector<uint8_t> got = frame_pixels();
    ASSERT_EQ(got.size(), expected.size());
    // Differing pixels are counted, so a mismatch gives one failure with its size and not one for
    // each pixel.
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); i++) {
        differ += got[i] != expected[i];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(vicii_peek(0xd01e), collisions);
}

TEST_F(ViciiSnapshot, ASnapshotOfAnotherRasterCycleOrLineIsRefusedAndChangesNothing)
{
    idle_to(clock_at(1, 120, 30));
    poke(0xd020, 3);
    ASSERT_TRUE(write_snapshot());
    // A border colour other than the stored 3, so that a refused read that had changed registers
    // would show. The last read, with no shift, brings back the 3 and proves that the file itself
    // was good.
    poke(0xd020, 9);
    video_test::log_lines().clear();
    EXPECT_EQ(read_snapshot(1), -1);
    EXPECT_TRUE(video_test::logged("Not matching raster cycle (30) in snapshot; should be 31."))
        << video_test::log_lines();
    EXPECT_EQ(vicii_peek(0xd020) & 0x0f, 9);
    EXPECT_EQ(read_snapshot(kCyclesPerLine), -1);
    EXPECT_TRUE(video_test::logged(
        "VIC-II: Not matching raster line (120) in snapshot; should be 121."));
    EXPECT_EQ(vicii_peek(0xd020) & 0x0f, 9);
    EXPECT_EQ(read_snapshot(), 0);
    EXPECT_EQ(vicii_peek(0xd020) & 0x0f, 3);
}

TEST_F(ViciiSnapshot, ARamPositionOutsideTheMachineRamIsRefused)
{
    idle_to(clock_at(1, 10, 5));
    uint8_t *ram_phi1 = vicii.ram_phi1;
    vicii.ram_phi1 = mem_ram + 0x10000;     // no array the chip was handed
    bool written = write_snapshot();
    // The real pointer goes back in before the assertion, because a failing ASSERT leaves the test
    // at once and would keep the chip pointing past the RAM.
    vicii.ram_phi1 = ram_phi1;
    ASSERT_TRUE(written);
    EXPECT_EQ(read_snapshot(), -1);
    EXPECT_EQ(vicii.ram_phi1, mem_ram);
}

TEST_F(ViciiSnapshot, ATruncatedModuleIsRefusedAndChangesNothing)
{
    idle_to(clock_at(1, 10, 5));
    poke(0xd021, 2);
    ASSERT_TRUE(write_snapshot());
    poke(0xd021, 11);
    std::string data = okra_test::read_file(path);
    ASSERT_GT(data.size(), 2000u);
    // The chip's module is written after the CPU's, so shortening the file takes bytes from the
    // chip's module first.
    okra_test::write_file(path, data.substr(0, data.size() - 1500));
    int result = read_snapshot();
    EXPECT_LT(result, 0);
    EXPECT_EQ(vicii_peek(0xd021) & 0x0f, 11);
}

TEST_F(ViciiSnapshot, TheRasterInterruptFiresOnTheStoredCompareLineAfterReading)
{
    poke(0xd01a, 0x01);
    poke(0xd012, 200);
    idle_to(clock_at(1, 150, 10));
    ASSERT_TRUE(write_snapshot());
    idle_to(clock_at(1, 250, 10));
    ASSERT_EQ(read_snapshot(), 0);
    poke(0xd019, 0xff);
    idle_to(clock_at(1, 199, 62));
    EXPECT_EQ(vicii_peek(0xd019) & 0x01, 0x00);
    idle_to(clock_at(1, 200, 1));
    EXPECT_EQ(vicii_peek(0xd019) & 0x81, 0x81);
}

}  // namespace

namespace {

using ViciiSettings = ViciiScreen;

TEST_F(ViciiSettings, TheDumpShowsTheCharacterSetInTheRomWindow)
{
    struct Case {
        uint8_t d018;
        const char *text;
    };
    // Bits 1 to 3 of $D018 pick the character set in steps of 2 KB: $14 gives $1000 and $16 gives
    // $1800, where the chip sees the ROM, reported as $D000 and $D800. $1C gives $3000, which is
    // plain RAM. The high nibble stays 1, so the screen remains at $0400.
    for (const Case &c : {Case{0x14, "Character Set:     $d000\n"},
                          Case{0x16, "Character Set:     $d800\n"},
                          Case{0x1c, "Character Set:     $3000\n"}}) {
        poke(0xd018, c.d018);
        testing::internal::CaptureStdout();
        EXPECT_EQ(vicii_dump(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_NE(out.find("Video Memory:      $0400\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Display Mode: Standard Hires Text\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Screen Size:  40 x 25\n"), std::string::npos) << out;
    }
}

TEST_F(ViciiSettings, TheBorderOptionTakesNamesAndNumbers)
{
    struct Case {
        const char *param;
        int mode;
    };
    // The option takes names in either case and turns the number 5, which is no mode, into 0. That
    // entry comes after one that sets 3, so its 0 cannot be left over from before.
    for (const Case &c : {Case{"full", 1}, Case{"1", 1}, Case{"DEBUG", 2}, Case{"3", 3},
                          Case{"none", 3}, Case{"5", 0}, Case{"normal", 0}}) {
        EXPECT_EQ(vicii_border_mode_option(c.param, nullptr), 0);
        int mode = -1;
        EXPECT_EQ(resources_get_int("VICIIBorderMode", &mode), 0);
        EXPECT_EQ(mode, c.mode) << c.param;
    }
    // Unlike the option, the resource refuses a value out of range instead of replacing it.
    EXPECT_LT(resources_set_int("VICIIBorderMode", 4), 0);
}

struct BorderModeCase {
    int mode;
    int width;
    int first_line, last_line;
};

class ViciiBorderModes : public ViciiScreen, public ::testing::WithParamInterface<BorderModeCase> {
};

TEST_P(ViciiBorderModes, TheBorderModeSetsTheShownArea)
{
    const BorderModeCase &c = GetParam();
    vicii_change_timing(nullptr, c.mode);
    EXPECT_EQ(screen_width(), c.width);
    EXPECT_EQ(vicii.first_displayed_line, c.first_line);
    EXPECT_EQ(vicii.last_displayed_line, c.last_line);
    // Whatever part of the line a mode shows, the hidden left border, the shown width and the
    // hidden right border must add up to the width at which sprite positions wrap.
    EXPECT_EQ((int)vicii.raster.geometry->extra_border_left + screen_width()
                  + (int)vicii.raster.geometry->extra_border_right,
              vicii.sprite_x_wrap);
}

// Mode 0 shows 287 - 16 + 1 = 272 lines, mode 2 the whole frame of 312 lines at 63 * 8 = 504
// pixels, and mode 3 just the display window, 320 by 200.
INSTANTIATE_TEST_SUITE_P(Pal, ViciiBorderModes,
                         ::testing::Values(BorderModeCase{0, 384, 16, 287},
                                           BorderModeCase{1, 404, 8, 300},
                                           BorderModeCase{2, 504, 0, 311},
                                           BorderModeCase{3, 320, 51, 250}));

TEST_F(ViciiSettings, UnusedRegistersReadFFAndMirrorsRepeatEvery64Bytes)
{
    poke(0xd02f, 0x12);
    EXPECT_EQ(peek(0xd02f), 0xff);
    EXPECT_EQ(peek(0xd07f), 0xff);
    // Offset $40 is register 0 again, and $D3C0 is 15 * 64 bytes above $D000, so the stored value
    // shows up at both.
    poke(0xd040, 77);
    EXPECT_EQ(peek(0xd000), 77);
    EXPECT_EQ(peek(0xd3c0), 77);
    // Unconnected bits read as 1: the stored $08 comes back as $C8, $14 as $15, and the border
    // colour with its upper nibble set.
    EXPECT_EQ(vicii_peek(0xd016), 0xc8);
    EXPECT_EQ(vicii_peek(0xd018), 0x15);
    EXPECT_EQ(vicii_peek(0xd020) & 0xf0, 0xf0);
}

}  // namespace

namespace {

// The chip switched to another video standard before anything ran.
class ViciiNtsc : public ViciiScreen {
protected:
    void SetUp() override
    {
        ViciiScreen::SetUp();
        ASSERT_EQ(resources_set_int("MachineVideoStandard", 2), 0);
        // The resource is set first, because this call is passed the border mode but no standard.
        // The reset afterwards starts the raster anew with the changed line and frame lengths.
        vicii_change_timing(nullptr, 0);
        vicii_reset();
    }
};

TEST_F(ViciiNtsc, NtscHas263LinesOf65Cycles)
{
    EXPECT_EQ(vicii.cycles_per_line, 65);
    EXPECT_EQ(vicii.screen_height, 263u);
    idle_to(clock_at(1, 0, 0));
    EXPECT_EQ(peek(0xd012), 0x06);
    idle_to(clock_at(1, 0, 1));
    EXPECT_EQ(peek(0xd012), 0x00);
    EXPECT_EQ(vicii.raster.current_line, 0u);
}

TEST_F(ViciiNtsc, EightSpritesStealNineteenCyclesFromCycle55)
{
    for (int n = 0; n < 8; n++) {
        poke(0xd001 + 2 * n, 100);
    }
    poke(0xd015, 0xff);
    idle_to(clock_at(1, 100, 50));
    for (int i = 0; i < 40; i++) {
        mem_ram[0x2000 + i] = 0xea;
    }
    maincpu_regs.pc = 0x2000;
    uint64_t start = maincpu_clock;
    run_instructions(2);            // cycles 50-53: nothing taken yet
    EXPECT_EQ(maincpu_clock - start, 4u);
    run_instructions(2);            // the bus is taken from cycle 55 on
    // Four NOPs take 8 cycles. The fetch of eight sprites, 3 + 16 cycles, falls entirely into the
    // second pair.
    EXPECT_EQ(maincpu_clock - start, 8u + 19u);
}

TEST_F(ViciiNtsc, ASpriteAtX400IsDrawnEightPixelsFurtherRightThanOnPal)
{
    // X = 400 is at draw position 400 + 8 + left border - 24 - 520 on NTSC:
    // it wraps to the left side of the line, 8 pixels later than on PAL.
    sprite(0, 400, 150, 1);
    poke(0xd015, 0x01);
    idle_to(clock_at(1, 150, 10));
    // With a wrap of 520 the sum is left_border() - 136, off the left side of the shown picture.
    // The test therefore reads the position from the sprite state and not from pixels.
    EXPECT_EQ(vicii.raster.sprite_status->sprites[0].x,
              400 + 8 + left_border() - 24 - vicii.sprite_x_wrap);
}

TEST_F(ViciiRaster, CompareLineZeroFiresOneCycleIntoLineZero)
{
    poke(0xd01a, 0x01);
    idle_to(clock_at(1, 311, 10));
    poke(0xd019, 0xff);
    idle_to(clock_at(1, 311, 62));
    EXPECT_EQ(vicii_peek(0xd019) & 0x01, 0x00);
    idle_to(clock_at(2, 0, 0));
    EXPECT_EQ(vicii_peek(0xd019) & 0x01, 0x00);
    idle_to(clock_at(2, 0, 1));
    EXPECT_EQ(vicii_peek(0xd019) & 0x81, 0x81);
}

}  // namespace

namespace {

TEST_F(ViciiSettings, OldNtscLoadsTheOldLuminances)
{
    const video_palette_def_t *pal = vicii_get_canvas()->render_config->color_defs;
    ASSERT_NE(pal, nullptr);
    ASSERT_EQ(pal->num_entries, 16u);
    EXPECT_FLOAT_EQ(pal->entries[2].luminance, 78.336f);
    EXPECT_STREQ(pal->entries[13].name, "Light Green");
    EXPECT_FLOAT_EQ(pal->entries_even[6].angle, -372.4f);
    ASSERT_EQ(resources_set_int("MachineVideoStandard", 3), 0);
    vicii_change_timing(nullptr, 0);
    // The colour table is fetched again after the change of timing, because the render
    // configuration may then point to a different one.
    pal = vicii_get_canvas()->render_config->color_defs;
    EXPECT_FLOAT_EQ(pal->entries[2].luminance, 60.672f);
    EXPECT_FLOAT_EQ(pal->entries[4].luminance, 128.0f);
    EXPECT_EQ(vicii.cycles_per_line, 64);
    EXPECT_EQ(vicii.screen_height, 262u);
}

}  // namespace

namespace {

using ViciiMemory = ViciiScreen;

TEST_F(ViciiMemory, ThePhi1BusShowsIdleByteSpritePointerAndGraphics)
{
    mem_ram[0x3fff] = 0x5a;
    mem_ram[0x07f8] = 0x77;
    mem_ram[0x0400 + 6 * 40 + 5] = 0x01;    // "A" in row 6 (lines 99-106)
    // After the last graphics fetch of the line the bus shows the idle byte at $3FFF, and two
    // cycles later it shows sprite 0's pointer, whether or not the sprite is enabled.
    idle_to(clock_at(1, 90, 55));
    EXPECT_EQ(vicii_read_phi1(), 0x5a);
    idle_to(clock_at(1, 90, 57));
    EXPECT_EQ(vicii_read_phi1(), 0x77);
    idle_to(clock_at(1, 101, 20));          // pixel row 2 of the character row
    EXPECT_EQ(vicii.raster.ycounter, 2u);
    EXPECT_EQ(vicii_read_phi1(), mem_chargen_rom[1 * 8 + 2]);
}

TEST_F(ViciiMemory, TheCharacterRomShowsInBanks0And2Only)
{
    EXPECT_EQ(vicii.chargen_ptr, mem_chargen_rom);
    EXPECT_EQ(vicii.screen_ptr, mem_ram + 0x0400);
    vicii_bank_select(1);
    // Bank 1 starts at $4000 and $D018 selects offset $1000, so the character set comes from RAM
    // at $5000 and the screen moves along to $4400.
    EXPECT_EQ(vicii.chargen_ptr, mem_ram + 0x5000);
    EXPECT_EQ(vicii.screen_ptr, mem_ram + 0x4400);
    vicii_bank_select(2);
    EXPECT_EQ(vicii.chargen_ptr, mem_chargen_rom);
    poke(0xd018, 0x18);                     // bitmap at bank offset $2000
    vicii_bank_select(0);
    EXPECT_EQ(vicii.bitmap_low_ptr, mem_ram + 0x2000);
    EXPECT_EQ(vicii.bitmap_high_ptr, mem_ram + 0x3000);
    poke(0xd018, 0x10);                     // bitmap at $0000: its upper half is the ROM
    // The ROM covers offsets $1000 to $1FFF of the bank, the upper half of a bitmap at 0. This is
    // why the chip keeps separate pointers for the two halves.
    EXPECT_EQ(vicii.bitmap_high_ptr, mem_chargen_rom);
}

}  // namespace

namespace {

TEST_F(ViciiScreen, EnablingASpriteOneCycleAfterTheDmaCheckStillStartsItsDma)
{
    sprite(0, 100, 100, 1);
    sprite(1, 200, 100, 2);
    idle_to(clock_at(1, 100, 55));
    poke(0xd015, 0x01);
    idle_to(clock_at(1, 100, 56));
    poke(0xd015, 0x03);     // one cycle too late for sprite 1
    idle_to(clock_at(2, 0, 5));
    EXPECT_EQ(pixel(101, at(100)), 1);
    EXPECT_EQ(pixel(101, at(200)), 6);
}

TEST_F(ViciiScreen, TheLightPenLatchesOncePerFrame)
{
    poke(0xd01a, 0x08);
    idle_to(clock_at(1, 120, 40));
    vicii_light_pen_line_set(maincpu_clock, 1);
    EXPECT_EQ(peek(0xd014), 120);
    // The latched X counts in steps of two pixels: (320 - 104) / 2 + 2 = 110.
    EXPECT_EQ(peek(0xd013), (8 * 40 - 104) / 2 + 2);
    EXPECT_EQ(vicii_peek(0xd019) & 0x88, 0x88);
    idle_to(clock_at(1, 150, 10));
    vicii_light_pen_trigger_at(maincpu_clock);
    EXPECT_EQ(peek(0xd014), 120) << "once per frame";
    // The line is released and the next frame begun before the last trigger, which must latch
    // again because the limit of one per frame starts over.
    vicii_light_pen_line_set(maincpu_clock, 0);
    idle_to(clock_at(2, 10, 0));
    vicii_light_pen_trigger_at(maincpu_clock);
    EXPECT_EQ(peek(0xd014), 10);
}

}  // namespace

namespace {

TEST_F(ViciiScreen, EnablingAnotherSpriteAfterTheCheckKeepsTheShownSpritesIntact)
{
    // Sprite 7 shows rows of alternating $FF and $00 bytes: each line is
    // either full or empty. Sprite 0 is enabled one cycle after the check
    // (sprite 7 takes the bus only from cycle 65).
    std::memset(mem_ram + 0x0340, 0, 64);
    for (int row = 0; row < 21; row += 2) {
        std::memset(mem_ram + 0x0340 + 3 * row, 0xff, 3);
    }
    sprite(7, 100, 100, 1);
    sprite(0, 200, 110, 2);
    poke(0xd015, 0x80);
    idle_to(clock_at(1, 110, 55));
    // Sprite 7's own fetches take cycles on the lines before, so idle_to() could end late. The
    // test means something only if the store below happens exactly in cycle 55.
    ASSERT_EQ(maincpu_clock % kCyclesPerLine, 55u);
    poke(0xd015, 0x81);
    idle_to(clock_at(2, 0, 5));
    for (int line = 101; line <= 121; line++) {
        EXPECT_EQ(pixel((unsigned int)line, at(100)), (line - 101) % 2 == 0 ? 1 : 6)
            << "line " << line;
    }
    EXPECT_EQ(pixel(110, at(200)), 6);
    EXPECT_EQ(pixel(111, at(200)), 2);
}

}  // namespace

namespace {

TEST_F(ViciiScreen, The24RowSwitchBetweenLines247And251OpensTheLowerBorder)
{
    idle_to(clock_at(1, 249, 10));
    poke(0xd011, 0x13);
    idle_to(clock_at(1, 270, 10));
    poke(0xd011, 0x1b);
    idle_to(clock_at(2, 0, 5));
    EXPECT_EQ(pixel(255, left_border() + 100), 6) << "the display goes on below row 25";
    EXPECT_EQ(pixel(280, left_border() + 100), 6);
    EXPECT_EQ(pixel(255, left_border() - 1), 14) << "the side borders stay";

    // Without the switch the border closes at line 251.
    idle_to(clock_at(3, 0, 5));
    EXPECT_EQ(pixel(30, left_border() + 100), 6) << "still open at the top of the next frame";
    idle_to(clock_at(4, 0, 5));
    EXPECT_EQ(pixel(255, left_border() + 100), 14);
    EXPECT_EQ(pixel(30, left_border() + 100), 14);
}

}  // namespace

namespace {

TEST_F(ViciiRaster, D019ShowsTheRasterFlagBeforeItsAlarmHasRun)
{
    poke(0xd01a, 0x01);
    poke(0xd012, 100);
    idle_to(clock_at(1, 99, 62));
    poke(0xd019, 0xff);
    load(0x2000, {0xad, 0x19, 0xd0});       // LDA $D019: its read lands in line 100
    maincpu_regs.pc = 0x2000;
    run_instructions(1);
    EXPECT_EQ(maincpu_regs.a & 0x81, 0x81);
}

TEST_F(ViciiRaster, IncD019AcknowledgesTheFlagsItRead)
{
    poke(0xd01a, 0x01);
    poke(0xd012, 100);
    idle_to(clock_at(1, 100, 10));
    ASSERT_EQ(vicii_peek(0xd019) & 0x81, 0x81);
    // A read-modify-write instruction first stores the value it read and then the changed one.
    // Ones written to $D019 clear flags, so the first of the two stores acknowledges the flag that
    // was read.
    load(0x2000, {0xee, 0x19, 0xd0});       // INC $D019
    maincpu_regs.pc = 0x2000;
    run_instructions(1);
    EXPECT_EQ(vicii_peek(0xd019) & 0x8f, 0x00);
}

}  // namespace

namespace {

TEST_F(ViciiScreen, ExpandedSpritesAreTwiceAsWideAndTall)
{
    sprite(0, 100, 150, 1);
    poke(0xd017, 0x01);
    poke(0xd01d, 0x01);
    poke(0xd015, 0x01);
    idle_to(clock_at(2, 0, 5));
    EXPECT_EQ(pixel(151, at(100) + 47), 1);
    EXPECT_EQ(pixel(151, at(100) + 48), 6);
    // 21 rows shown twice make 42 lines, 151 to 192, and 24 pixels doubled make 48.
    EXPECT_EQ(pixel(151 + 41, at(100)), 1);
    EXPECT_EQ(pixel(151 + 42, at(100)), 6);
}

TEST_F(ViciiScreen, MulticolourSpritePairsTakeTheirColours)
{
    // One line of pairs 01 10 11 00: multicolour 1, sprite colour,
    // multicolour 2, transparent; two pixels each.
    std::memset(mem_ram + 0x0340, 0, 64);
    // $6C is 01 10 11 00 in binary.
    mem_ram[0x0340] = 0x6c;
    poke(0xd025, 9);
    poke(0xd026, 10);
    sprite(0, 100, 150, 3);
    poke(0xd01c, 0x01);
    poke(0xd015, 0x01);
    idle_to(clock_at(2, 0, 5));
    const int want[8] = {9, 9, 3, 3, 10, 10, 6, 6};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pixel(151, at(100) + i), want[i]) << i;
    }
}

// A $D01C write while the beam is inside a sprite: the switch into
// multicolour takes effect 6 pixels after the beam (5 for an X-expanded
// sprite at an odd X) and its bit pairs begin 6 pixels after the beam, so a
// pair may straddle the switch or begin before the sprite; the switch out
// takes effect 6 to 8 pixels after the beam, by the sprite's X. A later
// change on the line keeps the pairing.
struct McSwitchCase {
    const char *name;
    int x;
    bool expanded;
    bool on;          // hires to multicolour, else multicolour to hires
    int cycle;        // of line 151, the sprite's first line
    int color_cycle;  // a later multicolour 1 change on the line (0: none)
};

// The test framework picks up this overload to print a parameter, so a failure shows the case's
// name and not its raw bytes.
void PrintTo(const McSwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class ViciiMcSwitch : public ViciiScreen, public ::testing::WithParamInterface<McSwitchCase> {};

TEST_P(ViciiMcSwitch, PairsBeginWhereTheSwitchTookEffect)
{
    const McSwitchCase &c = GetParam();
    // $33 is 00110011. Pairs starting at an even pixel read 00 and 11, pairs starting at an odd
    // pixel read 01 and 10, so the colours reveal where the pairing began.
    const uint8_t data[3] = {0x33, 0x33, 0x33};
    std::memset(mem_ram + 0x0340, 0, 64);
    std::memcpy(mem_ram + 0x0340, data, 3);
    poke(0xd025, 9);
    poke(0xd026, 10);
    sprite(0, c.x, 150, 3);
    poke(0xd01d, c.expanded ? 0x01 : 0x00);
    poke(0xd01c, c.on ? 0x00 : 0x01);
    poke(0xd015, 0x01);
    idle_to(clock_at(1, 151, c.cycle));
    poke(0xd01c, c.on ? 0x01 : 0x00);
    if (c.color_cycle != 0) {
        idle_to(clock_at(1, 151, c.color_cycle));
        poke(0xd025, 12);
    }
    idle_to(clock_at(2, 0, 5));

    const int scale = c.expanded ? 2 : 1, pair = 2 * scale;
    // With a left border of 32, X 100 is drawn from position 108 and the beam at cycle 27 is at
    // 112. The switch into multicolour then takes effect at 118, pixel 10 of the sprite. For X 101
    // the same switch falls on pixel 9, so its first pair is 01 and not 11.
    const int x0 = at(c.x), beam = left_border() + 8 * c.cycle - 136;
    const int xp = c.x + left_border();
    int h = 6;
    if (c.on && c.expanded) {
        h = 6 - (c.x & 1);
    } else if (!c.on) {
        h = !c.expanded ? 6 + (xp & 1) : ((xp & 1) ? 7 : 8 - (xp & 2));
    }
    const int change = beam + h;
    const int color_change = left_border() + 8 * c.color_cycle - 136 + 1;
    // Data bit shown at a draw position, or 0 on either side of the sprite. The position is tested
    // before the array is indexed, because pairs that straddle the sprite's edge ask for bits
    // outside it.
    auto bit = [&](int p) {
        int i = (p - x0) / scale;
        return p >= x0 && i < 24 && ((data[i / 8] >> (7 - i % 8)) & 1);
    };
    for (int p = x0 - 2; p < x0 + 24 * scale + 2; p++) {
        // From the change on the new mode holds, before it the old one; comparing with c.on covers
        // both directions of the switch.
        bool mc = (p >= change) == c.on;
        int want;
        if (p < x0 || p >= x0 + 24 * scale) {
            want = 6;
        } else if (!mc) {
            want = bit(p) ? 3 : 6;
        } else {
            // pairs from the sprite's first pixel, or from 6 after the beam
            int start = c.on ? beam + 6 : x0;
            // floor() is needed because p can lie before start: an expanded sprite at an odd X
            // changes at beam + 5 while its pairs count from beam + 6. For p - start = -1 and
            // pairs of 4 this gives the pair at start - 4, where integer division would round to
            // start itself.
            int g = start + (int)std::floor((p - start) / (double)pair) * pair;
            int value = (bit(g) << 1) | (int)bit(g + scale);
            int mc1 = c.color_cycle != 0 && p >= color_change ? 12 : 9;
            const int colors[4] = {6, mc1, 3, 10};
            want = colors[value];
        }
        EXPECT_EQ(pixel(151, p), want) << "position " << p - x0 << " of the sprite";
    }
}

// In OnJustBeforeTheSprite, with a border of 32, the pairs count from 104 + 6 = 110 and the sprite
// starts at 111. Its first pair therefore takes one bit from outside the sprite, and the pairing
// is shifted for the whole line.
INSTANTIATE_TEST_SUITE_P(
    Switches, ViciiMcSwitch,
    ::testing::Values(McSwitchCase{"OnEvenX", 100, false, true, 27, 0},
                      McSwitchCase{"OnOddX", 101, false, true, 27, 0},
                      McSwitchCase{"OnJustBeforeTheSprite", 103, false, true, 26, 0},
                      McSwitchCase{"OnThenAColourChange", 101, false, true, 27, 28},
                      McSwitchCase{"OnExpandedX0", 100, true, true, 28, 0},
                      McSwitchCase{"OnExpandedX1", 101, true, true, 28, 0},
                      McSwitchCase{"OnExpandedX2", 102, true, true, 28, 0},
                      McSwitchCase{"OnExpandedX3", 103, true, true, 28, 0},
                      McSwitchCase{"OffOddX", 101, false, false, 27, 0},
                      McSwitchCase{"OffExpandedX1", 101, true, false, 28, 0}),
    [](const ::testing::TestParamInfo<McSwitchCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

TEST_F(ViciiSnapshot, ANewerModuleVersionIsRefusedWithItsMessage)
{
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "VIC-II", 1, 4);
    ASSERT_NE(m, nullptr);
    // The module holds one byte of data, so the expected message can appear only if the version is
    // checked before the contents are read.
    snapshot_module_write_byte(m, 0);
    snapshot_module_close(m);
    ASSERT_EQ(snapshot_close(s), 0);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    video_test::log_lines().clear();
    EXPECT_EQ(vicii_snapshot_read_module(s), -1);
    snapshot_close(s);
    EXPECT_TRUE(video_test::logged("Snapshot module version (1.4) newer than 1.3."))
        << video_test::log_lines();
}

}  // namespace

namespace {

TEST_F(ViciiScreen, AnXScrollRiseAtCycle30MovesTheGraphicsFromColumn14)
{
    idle_to(clock_at(1, 100, 30));
    poke(0xd016, 0x0f);
    // A register write in the middle of a line is queued and applied when the line is drawn. The
    // test looks at the queues: foreground entries are placed by column, background entries by
    // pixel.
    const raster_changes_t *ch = vicii.raster.changes;
    bool xsmooth_at_14 = false;
    for (uint32_t i = 0; i < ch->foreground.count; i++) {
        const raster_change_t &c = ch->foreground.actions[i];
        if (c.ptr == &vicii.raster.xsmooth) {
            // The flag is overwritten at each entry for the same variable, so the last one queued
            // has to be the expected one.
            xsmooth_at_14 = c.where == 14 && c.value.ivalue == 7;
        }
    }
    EXPECT_TRUE(xsmooth_at_14);
    bool shift_at_p = false;
    for (uint32_t i = 0; i < ch->background.count; i++) {
        const raster_change_t &c = ch->background.actions[i];
        if (c.ptr == &vicii.raster.xsmooth_shift_left) {
            shift_at_p = c.where == left_border() + 8 * 30 - 136 && c.value.ivalue == 7;
        }
    }
    EXPECT_TRUE(shift_at_p);
    EXPECT_EQ(vicii.raster.xsmooth, 0) << "not yet";
    idle_to(clock_at(1, 101, 5));
    EXPECT_EQ(vicii.raster.xsmooth, 7);
}

}  // namespace

namespace {

TEST_F(ViciiScreen, ASpriteReachingItsFetchPointIsCutAndItsLastPixelStretched)
{
    // Sprite 0 fetches at draw position left border + 343: a sprite from
    // 350 shows its data up to 330 + left border, that pixel's colour for 7
    // more, then nothing. (Drawn straight into a line: the border would
    // cover it, and the CPU cannot open it while sprite 0 takes the bus.)
    raster_sprite_status_t *s = vicii.raster.sprite_status;
    // The second pattern clears the sprite's last data pixel, which lies beyond the cut. Its
    // result must equal the first one's, which shows that the stretch repeats the pixel at 330 and
    // not the end of the data.
    const uint8_t bytes[3][3] = {{0xff, 0xff, 0xff}, {0xff, 0xff, 0xfe}, {0x00, 0x00, 0x00}};
    const int last_color[3] = {1, 1, -1};
    for (int c = 0; c < 3; c++) {
        std::vector<uint8_t> row(1000, 6);
        // The line starts 200 bytes into the buffer, so positions left of 0 and beyond the right
        // edge stay inside it.
        uint8_t *line = row.data() + 200;
        s->visible_msk = 0x01;
        s->new_dma_msk = 0x01;
        std::memcpy(s->sprite_data, bytes[c], 3);
        s->sprites[0] = raster_sprite_t{};
        // From 318 to 330 the sprite shows 13 of its 24 pixels; the stretch then fills 331 to 337.
        s->sprites[0].x = left_border() + 318;
        s->sprites[0].color = 1;
        vicii_sprite_line_buffer_clear();
        s->draw_partial_function(line, vicii.raster.zero_gfx_msk, 0, screen_width() - 1);
        int lb = left_border();
        EXPECT_EQ(line[lb + 317], 6);
        EXPECT_EQ(line[lb + 318], c < 2 ? 1 : 6);
        EXPECT_EQ(line[lb + 329], c < 2 ? 1 : 6) << "case " << c;
        EXPECT_EQ(line[lb + 330], c < 2 ? 1 : 6) << "the last pixel from the data";
        for (int x = lb + 331; x <= lb + 337; x++) {
            EXPECT_EQ(line[x], last_color[c] < 0 ? 6 : last_color[c]) << "case " << c << " " << x;
        }
        EXPECT_EQ(line[lb + 338], 6) << "nothing after the stretch";
    }
    s->sprites[0].x = left_border() + 331;      // from the fetch point - 12 on: not drawn
    std::vector<uint8_t> row(1000, 6);
    std::memcpy(s->sprite_data, bytes[0], 3);
    vicii_sprite_line_buffer_clear();
    s->draw_partial_function(row.data() + 200, vicii.raster.zero_gfx_msk, 0, screen_width() - 1);
    EXPECT_EQ(row[200 + left_border() + 331], 6);
}

}  // namespace

namespace {

TEST_F(ViciiScreen, AScreenshotCarriesTheChipMemory)
{
    idle_to(clock_at(1, 0, 5));
    screenshot_t shot{};
    ASSERT_EQ(vicii_screenshot(&shot), 0);
    EXPECT_STREQ(shot.chip_id, "VICII");
    EXPECT_EQ(shot.chip_regs[0x20] & 0x0f, 14);
    EXPECT_EQ(shot.screen_ptr, mem_ram + 0x0400);
    EXPECT_EQ(shot.chargen_ptr, mem_chargen_rom);
    // The screen is in text mode here, so no bitmap is reported.
    EXPECT_EQ(shot.bitmap_ptr, nullptr);
    EXPECT_EQ(shot.color_ram_ptr, mem_color_ram);
    EXPECT_EQ(shot.max_width, (uint32_t)screen_width());
}

}  // namespace

namespace {

TEST_F(ViciiScreen, ClearingYExpansionAtCycle15AppliesTheCrunchTable)
{
    sprite(0, 100, 100, 1);
    poke(0xd017, 0x01);
    poke(0xd015, 0x01);
    idle_to(clock_at(1, 101, 15));
    // A reference into the live sprite state, so the later checks see the values as the raster
    // moves on.
    const raster_sprite_t &sp = vicii.raster.sprite_status->sprites[0];
    ASSERT_EQ(sp.memptr, 0);
    ASSERT_EQ(sp.exp_flop, 0);
    poke(0xd017, 0x00);
    // The counter normally advances by 3 bytes a row. Clearing the expansion bit in this cycle
    // makes the step 1 for this row, so it goes 0, 1 and then, with the usual step again, 4.
    EXPECT_EQ(sp.memptr_inc, 1);
    idle_to(clock_at(1, 101, 60));
    EXPECT_EQ(sp.memptr, 1) << "the data counter went to an odd offset";
    idle_to(clock_at(1, 102, 60));
    EXPECT_EQ(sp.memptr, 4);
}

}  // namespace
