// Typed-text buffer: text reaches the KERNAL keyboard buffer ($0277, count
// $C6) only while the KERNAL has emptied it, RETURN pauses in the autostart
// mode, the ring's limit, the "-keybuf" escapes and the start-up timing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/keyboard/kbdbuf.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/core/charset.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "mem_test_support.h"

namespace {

// One PAL frame: 63 cycles on each of 312 lines, 19656 cycles.
constexpr uint64_t FRAME = 63 * 312;
constexpr uint16_t BUFFER = 0x0277;
constexpr uint16_t COUNT = 0x00c6;

class KbdbufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved ahead of the first ASSERT, because TearDown still runs when SetUp stops early and
        // would otherwise restore null and 0.
        saved_alarms = maincpu_alarm_context;
        saved_clock = maincpu_clock;
        alarms = alarm_context_new("MainCPU");
        maincpu_alarm_context = alarms;
        maincpu_clock = 1000;
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);  // keeps build_memory from starting a new registry
        mem_test::build_memory();
        ASSERT_EQ(kbdbuf_resources_init(), 0);
        mem_store(COUNT, 0);
        kbdbuf_reset();
        // The last argument is the start-up time in cycles. With 1, the clock of 1000 is already
        // past it and text is typed at once; with 0, kbdbuf_feed refuses text.
        kbdbuf_init(BUFFER, COUNT, 10, 1);
        kbdbuf_reset();  // whatever an earlier start-up left queued
        mem_store(COUNT, 0);
    }

    void TearDown() override
    {
        alarm_context_destroy(alarms);
        maincpu_alarm_context = saved_alarms;
        maincpu_clock = saved_clock;
    }

    // Advances one cycle at a time so that each alarm is dispatched at its own clock. No CPU
    // instruction runs, so the tests play the KERNAL's part themselves through consume or by
    // storing the count.
    void run(uint64_t cycles)
    {
        for (uint64_t i = 0; i < cycles; i++) {
            maincpu_clock++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);
        }
    }

    // What the KERNAL buffer holds, and the KERNAL taking it all.
    std::string typed()
    {
        std::string s;
        for (int i = 0; i < mem_read(COUNT); i++) {
            s += (char)mem_read((uint16_t)(BUFFER + i));
        }
        return s;
    }
    // Only the count is cleared; the old characters stay in memory, but typed reads no further
    // than the count.
    std::string consume()
    {
        std::string s = typed();
        mem_store(COUNT, 0);
        return s;
    }

    // Options parsed as on the command line.
    int parse(const std::vector<std::string> &args)
    {
        std::vector<std::string> storage = args;
        storage.insert(storage.begin(), "okra");
        std::vector<char *> argv;
        // The pointers are taken after the program name has been inserted, since that insertion
        // may move the strings. storage must not change from here until parsing is done.
        for (auto &s : storage) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        int argc = (int)storage.size();
        cmdline_init();
        kbdbuf_cmdline_options_init();
        int r = cmdline_parse(&argc, argv.data());
        cmdline_shutdown();
        return r;
    }

private:
    alarm_context_t *saved_alarms = nullptr;
    alarm_context_t *alarms = nullptr;
    uint64_t saved_clock = 0;
};

TEST_F(KbdbufTest, TextIsTypedOnlyWhileTheKernalBufferIsEmpty)
{
    // Feeding already makes the first transfer without a flush: of the eleven characters ten fill
    // the KERNAL buffer and K stays in the ring.
    ASSERT_EQ(kbdbuf_feed("ABCDEFGHIJK"), 0);
    EXPECT_EQ(typed(), "ABCDEFGHIJ") << "ten characters in one transfer";
    EXPECT_FALSE(kbdbuf_queue_is_empty());
    kbdbuf_flush();
    EXPECT_EQ(typed(), "ABCDEFGHIJ") << "nothing is added while the count is not 0";
    mem_store(COUNT, 3);
    kbdbuf_flush();
    EXPECT_EQ(mem_read(COUNT), 3) << "a partly read buffer is not topped up";
    consume();
    kbdbuf_flush();
    EXPECT_EQ(consume(), "K");
    EXPECT_TRUE(kbdbuf_queue_is_empty());
}

TEST_F(KbdbufTest, ReturnPausesTheRunCommandForOneToTwoFrames)
{
    // The transfer stops before the RETURN, although the buffer of ten would have room for it.
    ASSERT_EQ(kbdbuf_feed_runcmd("LOAD\rRUN\r"), 0);
    EXPECT_EQ(consume(), "LOAD");
    uint64_t start = maincpu_clock;
    kbdbuf_flush();
    EXPECT_EQ(typed(), "") << "the pause holds the rest back";
    run(FRAME);
    EXPECT_EQ(typed(), "");
    // Brings the wait to 2 * 19656 + 1 = 39313 cycles, just over two frames. The alarm types the
    // RETURN by itself, with no flush in between.
    run(FRAME + 1);
    EXPECT_EQ(consume(), "\r") << "RETURN typed after " << maincpu_clock - start;
    // The rest needs a new flush once the RETURN has been taken, and it stops again before the
    // final RETURN.
    kbdbuf_flush();
    EXPECT_EQ(consume(), "RUN");
}

TEST_F(KbdbufTest, PlainFeedDoesNotPauseOnReturn)
{
    ASSERT_EQ(kbdbuf_feed("LIST\rRUN"), 0);
    EXPECT_EQ(consume(), "LIST\rRUN");
}

TEST_F(KbdbufTest, PausedReturnWaitsWhileTheKernalBufferIsFull)
{
    ASSERT_EQ(kbdbuf_feed_runcmd("AB\r"), 0);
    EXPECT_EQ(typed(), "AB");
    mem_store(COUNT, 10);  // the buffer filled up meanwhile
    // A marker in the first byte after the ten-character buffer, at $0281, which shows whether the
    // paused RETURN was written there.
    mem_store(BUFFER + 10, 0x55);
    run(2 * FRAME + 1);
    EXPECT_EQ(mem_read(COUNT), 10) << "no RETURN past the end of the KERNAL buffer";
    EXPECT_EQ(mem_read(BUFFER + 10), 0x55);
    EXPECT_FALSE(kbdbuf_queue_is_empty());
    mem_store(COUNT, 0);
    // The RETURN stayed queued while the buffer was full, so once the count is 0 a flush and up to
    // two more frames bring it out.
    kbdbuf_flush();
    run(2 * FRAME + 1);
    EXPECT_EQ(consume(), "\r");
    EXPECT_TRUE(kbdbuf_queue_is_empty());
}

TEST_F(KbdbufTest, RingTakesExactly16384Characters)
{
    mem_store(COUNT, 1);  // keep everything in the ring
    std::string full(16384, 'X');
    ASSERT_EQ(kbdbuf_feed(full.c_str()), 0);
    EXPECT_EQ(kbdbuf_feed("Y"), -1);
    kbdbuf_reset();
    EXPECT_TRUE(kbdbuf_queue_is_empty()) << "a reset outside the start-up text empties the ring";
    // One character too many refuses the whole text instead of queueing the first 16384.
    EXPECT_EQ(kbdbuf_feed(std::string(16385, 'X').c_str()), -1);
    EXPECT_TRUE(kbdbuf_queue_is_empty()) << "a refused text queues nothing";
}

TEST_F(KbdbufTest, FeedIsRefusedWithoutAStartClock)
{
    kbdbuf_set_params(BUFFER, COUNT, 10, 0);
    EXPECT_EQ(kbdbuf_feed("A"), -1);
    EXPECT_EQ(typed(), "");
    kbdbuf_set_params(BUFFER, COUNT, 10, 1);
    EXPECT_EQ(kbdbuf_feed("A"), 0);
}

TEST_F(KbdbufTest, KeybufEscapesAreConvertedToPetscii)
{
    ASSERT_EQ(parse({"-keybuf", "Run\\n\\x41\\q\\\\a\\x4"}), 0);
    kbdbuf_feed_cmdline();
    std::string expect;
    for (char c : std::string("Run")) {
        expect += (char)charset_ascii_to_petscii((uint8_t)c);
    }
    expect += '\r';
    expect += (char)0x41;  // not converted
    // An unknown escape such as \q loses its backslash and keeps the letter, while a double
    // backslash gives a single one.
    expect += (char)charset_ascii_to_petscii('q');
    expect += (char)charset_ascii_to_petscii('\\');
    expect += (char)charset_ascii_to_petscii('a');
    expect += (char)charset_ascii_to_petscii('x');  // "\x4" is too short: backslash dropped
    expect += (char)charset_ascii_to_petscii('4');
    EXPECT_EQ(consume(), expect.substr(0, 10));
    kbdbuf_flush();
    // The expected text is exactly ten characters long: three for Run, then RETURN, $41, q,
    // backslash, a, x and 4. The first transfer therefore takes it all, and substr(10) is the
    // empty string, which checks that nothing follows.
    EXPECT_EQ(consume(), expect.substr(10));
}

TEST_F(KbdbufTest, HexEscapeZeroEndsTheText)
{
    // The zero byte acts as the terminator, so CD is never queued. The upper-case A and B arrive
    // as PETSCII $C1 and $C2.
    ASSERT_EQ(kbdbuf_feed_string("AB\\x00CD"), 0);
    EXPECT_EQ(consume(), std::string("\xc1\xc2"));
    EXPECT_TRUE(kbdbuf_queue_is_empty());
}

TEST_F(KbdbufTest, StartupTextIsTypedOneSecondAfterPowerUpAndSurvivesResets)
{
    ASSERT_EQ(resources_set_int("KbdbufDelay", 500), 0);
    ASSERT_EQ(parse({"-keybuf", "RUN\\n"}), 0);
    maincpu_clock = 6;
    kbdbuf_init(BUFFER, COUNT, 10, 985248);
    if (kbdbuf_queue_is_empty()) {
        kbdbuf_feed_cmdline();  // init queues it only once per program run
    }
    kbdbuf_reset();
    EXPECT_FALSE(kbdbuf_queue_is_empty()) << "a reset keeps the start-up text";
    // From clock 6 this reaches 985747, one cycle short of 985248 + 500. The time is thus counted
    // from clock 0, not from the call to kbdbuf_init, and the single cycle that follows makes the
    // text due.
    run(985248 + 500 - 7);
    kbdbuf_flush();
    EXPECT_EQ(typed(), "") << "not before one second plus KbdbufDelay";
    run(1);
    kbdbuf_flush();
    EXPECT_EQ(consume(), "\xd2\xd5\xce") << "RUN";
    run(2 * FRAME + 1);
    EXPECT_EQ(consume(), "\r") << "KbdbufDelay makes RETURN pause";
    EXPECT_TRUE(kbdbuf_queue_is_empty());
    resources_set_int("KbdbufDelay", 0);
}

TEST_F(KbdbufTest, NegativeDelayIsStoredAsZero)
{
    ASSERT_EQ(resources_set_int("KbdbufDelay", -5), 0);
    // Starts at a value that differs from the expected 0, so a failed read cannot pass for a
    // stored zero.
    int value = -1;
    resources_get_int("KbdbufDelay", &value);
    EXPECT_EQ(value, 0);
}

}  // namespace
