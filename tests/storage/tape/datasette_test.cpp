// The datasette on its own: an alarm context of the test's, the machine
// clock moved by hand, the deck not plugged into the port (so no pulse
// reaches a CIA); the times of the deck's alarm are the played gaps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "storage/tape/datasette.h"
#include "framework/snapshot/snapshot.h"
#include "storage/tape/tap.h"
#include "storage/tape/tape.h"
#include "support/test_support.h"
#include "tape_encoder.h"

namespace {

class Deck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("DatasetteSound")) {
            resources_init("C64");
            datasette_resources_init();
        }
        resources_set_int("DatasetteTapeWobbleAmplitude", 0);
        resources_set_int("DatasetteSpeedTuning", 0);
        resources_set_int("DatasetteTapeAzimuthError", 0);
        resources_set_int("DatasetteZeroGapDelay", 2500);
        resources_set_int("DatasetteSound", 0);
        context = alarm_context_new("TestCPU");
        saved_context = maincpu_alarm_context;
        maincpu_alarm_context = context;
        maincpu_clock = 1000;
        datasette_init();
        static const tape_init_t no_traps = {0xb2, 0x90, 0x93, 0x29f, 0,   0,   0xc1, 0xae, 0x277,
                                             0xc6, nullptr, 288, 432, 440, 584, 592, 800};
        tape_init(&no_traps);
    }
    void TearDown() override
    {
        datasette_set_tape_image(0, nullptr);
        if (tap != nullptr) {
            tap_close(tap);
        }
        maincpu_alarm_context = saved_context;
    }

    void attach(const std::string &contents, int read_only = 0)
    {
        path = okra_test::make_temp_dir("deck") + "/d.tap";
        okra_test::write_file(path, contents);
        int ro = read_only;
        tap = tap_open(path.c_str(), &ro);
        ASSERT_NE(tap, nullptr);
        datasette_set_tape_image(0, tap);
    }

    // Runs the deck's alarm once; the cycles to its next run.
    uint64_t step()
    {
        uint64_t at = alarm_context_next_pending_clk(context);
        if (at == ALARM_CLOCK_NEVER) {
            return 0;
        }
        maincpu_clock = at;
        alarm_context_dispatch(context, maincpu_clock);
        uint64_t next = alarm_context_next_pending_clk(context);
        return next == ALARM_CLOCK_NEVER ? 0 : next - at;
    }

    std::string raw(int version, const std::vector<uint8_t> &data)
    {
        tape_test::TapWriter w(version);
        std::string f = w.file();
        f.append(data.begin(), data.end());
        uint32_t n = (uint32_t)data.size();
        for (int i = 0; i < 4; ++i) {
            f[16 + i] = (char)(n >> (8 * i));
        }
        return f;
    }

    alarm_context_t *context = nullptr;
    alarm_context_t *saved_context = nullptr;
    tap_t *tap = nullptr;
    std::string path;
};

TEST_F(Deck, GapsByVersion)
{
    struct Case {
        int version;
        std::vector<uint8_t> data;
        std::vector<uint64_t> gaps;
    } cases[] = {
        {0, {0x30, 0x00, 0x10}, {384, 2500, 128}},
        {1, {0x00, 0xa0, 0x86, 0x01, 0x30}, {100000, 384}},
        // 200000 cycles play as 100000 + 100000 with one pulse
        {1, {0x00, 0x40, 0x0d, 0x03, 0x30}, {100000, 100000, 384}},
        {1, {0x00, 0x00, 0x00, 0x00, 0x20}, {2500, 256}},
    };
    for (const Case &c : cases) {
        attach(raw(c.version, c.data));
        datasette_control_internal(0, DATASETTE_CONTROL_START);
        datasette_set_motor(0, 1);
        EXPECT_EQ(step(), c.gaps[0]) << c.version;  // the start delay ran first
        for (size_t i = 1; i < c.gaps.size(); ++i) {
            EXPECT_EQ(step(), c.gaps[i]) << c.version << " gap " << i;
        }
        datasette_set_tape_image(0, nullptr);
        tap_close(tap);
        tap = nullptr;
    }
}

TEST_F(Deck, TheMotorStartsAfterADelayAndRunsOnAfterItStops)
{
    attach(raw(1, std::vector<uint8_t>(2000, 0x40)));  // 512-cycle gaps
    datasette_control_internal(0, DATASETTE_CONTROL_START);
    uint64_t on = maincpu_clock;
    datasette_set_motor(0, 1);
    EXPECT_EQ(alarm_context_next_pending_clk(context), on + 32000);
    step();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(step(), 512u);
    }
    uint64_t off = maincpu_clock;
    datasette_set_motor(0, 0);
    EXPECT_EQ(datasette_get_motor(0), 1);
    // switched on again within the run-on: no new start delay
    for (int i = 0; i < 5; ++i) {
        step();
    }
    datasette_set_motor(0, 1);
    EXPECT_EQ(step(), 512u);
    datasette_set_motor(0, 0);
    off = maincpu_clock;
    while (datasette_get_motor(0) && maincpu_clock < off + 40000) {
        step();
    }
    EXPECT_EQ(datasette_get_motor(0), 0);
    EXPECT_GE(maincpu_clock, off + 32000);
    EXPECT_LT(maincpu_clock, off + 32000 + 600);
    EXPECT_EQ(alarm_context_next_pending_clk(context), ALARM_CLOCK_NEVER);
}

// The wind speed follows the tape on the reels: forward gets faster as the
// position grows, rewind as it shrinks.
TEST_F(Deck, WindingSpeedFollowsTheReels)
{
    attach(raw(1, std::vector<uint8_t>(60000, 0xff)));
    datasette_set_motor(0, 1);
    datasette_control_internal(0, DATASETTE_CONTROL_FORWARD);
    step();
    uint64_t early = step();
    for (int i = 0; i < 40000; ++i) {
        step();
    }
    uint64_t late = step();
    EXPECT_LT(late, early);
    EXPECT_LT(early, 2040u);  // faster than play
    datasette_control_internal(0, DATASETTE_CONTROL_REWIND);
    step();
    uint64_t back_far = step();
    for (int i = 0; i < 30000; ++i) {
        step();
    }
    uint64_t back_near = step();
    EXPECT_GT(back_far, late - 5);
    EXPECT_LT(back_near, back_far);
    int counter = datasette_get_counter(0);
    EXPECT_GT(counter, 0);
    datasette_control_internal(0, DATASETTE_CONTROL_RESET_COUNTER);
    EXPECT_EQ(datasette_get_counter(0), 0);
}

// Turning the tape inside a gap goes back over what of it had played, and
// turning again plays what is left: the tape position (counted in units of
// 8 cycles) stays the sum of the gaps before the read position.
TEST_F(Deck, TurningTheTapeKeepsItsPositionWithTheData)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        int forward;  // alarm runs before the turn (the start delay's included)
        uint64_t expected_at_five;  // tape position when five records have been read
    } cases[] = {
        // 512-cycle gaps: a turn after each whole gap
        {"short gaps", std::vector<uint8_t>(20, 0x40), 4, 5 * 64},
        // 250000 cycles (three runs), then 512-cycle gaps
        {"long gap", {0x00, 0x90, 0xd0, 0x03, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, 1,
         250000 / 8 + 4 * 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        attach(raw(1, c.data));
        datasette_control_internal(0, DATASETTE_CONTROL_START);
        datasette_set_motor(0, 1);
        for (int i = 0; i < c.forward; ++i) {
            step();
        }
        datasette_control_internal(0, DATASETTE_CONTROL_REWIND);
        step();  // back over the last gap (or what of it had played)
        datasette_control_internal(0, DATASETTE_CONTROL_START);
        const int64_t records_end = c.data[0] == 0 ? 8 : 5;  // five records, in bytes
        for (int i = 0; i < 20 && tap->cycle_counter < records_end; ++i) {
            step();
        }
        ASSERT_EQ(tap->cycle_counter, records_end);
        EXPECT_EQ(tap->tap_position, c.expected_at_five);
        datasette_set_tape_image(0, nullptr);
        tap_close(tap);
        tap = nullptr;
    }
}

TEST_F(Deck, RecordingWritesTheIntervalsBetweenRisingEdges)
{
    path = okra_test::make_temp_dir("deck") + "/blank.tap";
    ASSERT_EQ(tap_create(path.c_str()), 0);
    int ro = 0;
    tap = tap_open(path.c_str(), &ro);
    ASSERT_NE(tap, nullptr);
    datasette_set_tape_image(0, tap);
    datasette_control_internal(0, DATASETTE_CONTROL_RECORD);
    datasette_set_motor(0, 1);
    uint64_t t = maincpu_clock;
    auto edge = [&](uint64_t after) {
        t += after;
        maincpu_clock = t;
        datasette_toggle_write_bit(0, 1);
        datasette_toggle_write_bit(0, 0);
    };
    edge(400);   // 50 units
    edge(3);     // too short: joins the next one
    edge(2044);  // 2047 in all: a zero and the count
    edge(803);   // 100 units, 3 cycles carried
    edge(5);     // 5 + the 3 carried: one unit
    datasette_set_tape_image(0, nullptr);
    tap_close(tap);
    tap = nullptr;
    std::string f = okra_test::read_file(path);
    ASSERT_GE(f.size(), 20u);
    EXPECT_EQ(f.substr(20), std::string("\x32\x00\xff\x07\x00\x64\x01", 7));
    EXPECT_EQ((uint8_t)f[16], 7);
}

TEST_F(Deck, RecordOnAReadOnlyImageDoesNothing)
{
    attach(raw(1, {0x30, 0x30, 0x30}), 1);
    datasette_control_internal(0, DATASETTE_CONTROL_RECORD);
    EXPECT_EQ(datasette_get_mode(0), DATASETTE_CONTROL_STOP);
    datasette_control_internal(0, DATASETTE_CONTROL_START);
    EXPECT_EQ(datasette_get_mode(0), DATASETTE_CONTROL_START);
}

TEST_F(Deck, TapeSoundIsASquareWaveOfTheGaps)
{
    resources_set_int("DatasetteSound", 1);
    resources_set_int("DatasetteSoundVolume", 1000);
    attach(raw(1, {100, 100, 100, 100}));  // 800-cycle waves
    datasette_control_internal(0, DATASETTE_CONTROL_START);
    datasette_set_motor(0, 1);
    for (int i = 0; i < 4; ++i) {
        step();
    }
    ASSERT_TRUE(datasette_sound_enabled());
    // 100 cycles a sample: 4 high, 4 low per wave, after the silence before
    // the first pulse
    std::vector<int16_t> samples(400);
    datasette_sound_calculate_samples(samples.data(), 200, 20000);
    datasette_sound_calculate_samples(samples.data() + 200, 200, 20000);
    int flips = 0, high = 0, low = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        flips += i > 0 && samples[i] != samples[i - 1];
        high += samples[i] == 1000;
        low += samples[i] == -1000;
        EXPECT_TRUE(samples[i] == 0 || std::abs(samples[i]) == 1000) << i;
    }
    EXPECT_GE(flips, 6);
    EXPECT_GE(high, 8);
    EXPECT_GE(low, 8);
    EXPECT_EQ(samples.front(), 0);
    EXPECT_EQ(samples.back(), 0);  // the queue ran empty: silence
    EXPECT_FALSE(datasette_sound_enabled());
}

// A DATASETTE module as the deck writes it, with one setting replaced.
std::string deck_snapshot(int field, uint32_t value)
{
    std::string path = okra_test::make_temp_dir("decksnap") + "/s.osf";
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    EXPECT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "DATASETTE", 1, 5);
    snapshot_module_write_byte(m, 0);
    snapshot_module_write_byte(m, 0);
    snapshot_module_write_qword(m, 0);
    snapshot_module_write_qword(m, 0);
    snapshot_module_write_byte(m, 0);
    snapshot_module_write_qword(m, ~(uint64_t)0);
    snapshot_module_write_qword(m, 0);
    snapshot_module_write_qword(m, 0);
    snapshot_module_write_byte(m, 0);
    snapshot_module_write_dword(m, 0);
    snapshot_module_write_byte(m, 1);
    const uint32_t settings[5] = {2500, 0, 3000, 0, 0};  // the fixture's
    for (int i = 0; i < 5; ++i) {
        snapshot_module_write_dword(m, i == field ? value : settings[i]);
    }
    snapshot_module_write_byte(m, 0);
    snapshot_module_write_qword(m, 0);
    snapshot_module_close(m);
    snapshot_close(s);
    return path;
}

TEST_F(Deck, SnapshotSettingsOutOfRangeRefuseTheModule)
{
    struct Case {
        int field;
        uint32_t value;
        int result;
    } cases[] = {{-1, 0, 0},          {0, 5001, -1},        {1, (uint32_t)-50001, -1}, {1, (uint32_t)-50000, 0},
                 {2, 50001, -1},      {3, 50001, -1},       {4, 10001, -1},            {4, 10000, 0}};
    for (const Case &c : cases) {
        std::string path = deck_snapshot(c.field, c.value);
        uint8_t major = 0, minor = 0;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(datasette_snapshot_read(0, s), c.result) << c.field << " " << (int32_t)c.value;
        snapshot_close(s);
    }
    int delay = 0;
    resources_get_int("DatasetteZeroGapDelay", &delay);
    EXPECT_EQ(delay, 2500);
}

TEST_F(Deck, SnapshotOfATapeStandsTheDeckWhereItWas)
{
    tape_test::TapWriter w(1);
    for (int i = 0; i < 500; ++i) {
        w.pulse((uint32_t)(0x30 + (i % 20)));
    }
    w.cycles(250000);  // a long gap: played in parts
    w.pilot(50);
    path = okra_test::make_temp_dir("decksnap2") + "/t.tap";
    okra_test::write_file(path, w.file());
    ASSERT_EQ(tape_image_attach(1, path.c_str()), 0);
    datasette_control(0, DATASETTE_CONTROL_START);
    datasette_set_motor(0, 1);
    for (int i = 0; i < 501; ++i) {
        step();
    }
    std::string snap = okra_test::make_temp_dir("decksnap3") + "/s.osf";
    snapshot_t *s = snapshot_create(snap.c_str(), 2, 0, "C64");
    ASSERT_EQ(datasette_snapshot_write(0, s, 0), 0);
    snapshot_close(s);
    uint64_t at = maincpu_clock;
    std::vector<uint64_t> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(step());
    }
    maincpu_clock = at;
    uint8_t major = 0, minor = 0;
    s = snapshot_open(snap.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(datasette_snapshot_read(0, s), 0);
    snapshot_close(s);
    std::vector<uint64_t> again;
    for (int i = 0; i < 20; ++i) {
        again.push_back(step());
    }
    EXPECT_EQ(again, expected);
    // the rest of the long gap: its first 100000 cycles had played
    EXPECT_EQ(expected[0] + expected[1], 150000u);
    tape_image_detach(1);
}

// A snapshot's own copy of the tape: checked against its module, attached
// from a private temporary file that goes away with the image. A module
// newer than this reader is logged and still read as far as its layout goes.
TEST_F(Deck, SnapshotTapeImagesAreCheckedAndCopiedPrivately)
{
    tape_test::TapWriter w(1);
    w.pilot(100);
    std::string tap = w.file();
    struct Case {
        uint8_t major, minor;
        int size_delta;
        int result;
    } cases[] = {
        {1, 0, 0, 0},  {1, 0, 1, -1}, {1, 0, -1, -1},  // the size must cover the module
        {1, 1, 0, 0},  {2, 0, 0, 0},                    // newer: read all the same
        {1, 1, -1, 0},                                  // newer, with a byte it adds
        {1, 1, 1, -1},                                  // newer, but shorter than its size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.major) << "." << int(c.minor) << " " << c.size_delta);
        std::string snap = okra_test::make_temp_dir("tapimage") + "/s.osf";
        snapshot_t *s = snapshot_create(snap.c_str(), 2, 0, "C64");
        snapshot_module_t *m = snapshot_module_create(s, "TAPIMAGE", c.major, c.minor);
        snapshot_module_write_dword(m, (uint32_t)((int)tap.size() + c.size_delta));
        for (char b : tap) {
            snapshot_module_write_byte(m, (uint8_t)b);
        }
        snapshot_module_close(m);
        m = snapshot_module_create(s, "TAPE", 1, 0);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, 1);  // a TAP
        snapshot_module_write_dword(m, (uint32_t)tap.size() - 20);
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_byte(m, 0);
        for (uint32_t v : {20u, 20u, 10u, 10u, 0u, 0u, 0u, 0u}) {
            snapshot_module_write_dword(m, v);
        }
        snapshot_module_close(m);
        snapshot_close(s);
        uint8_t major = 0, minor = 0;
        s = snapshot_open(snap.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        okra_test::LogCapture log;
        EXPECT_EQ(tape_snapshot_read_module(0, s), c.result);
        const bool newer = c.major > 1 || c.minor > 0;
        const std::string logged = "Snapshot module version (" + std::to_string(c.major) + "."
                                   + std::to_string(c.minor) + ") newer than 1.0.";
        EXPECT_EQ(log.text().find(logged) != std::string::npos, newer) << log.text();
        EXPECT_NE(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_close(s);
        std::string attached = tape_get_file_name(0);
        if (c.result == 0) {
            ASSERT_FALSE(attached.empty());
            struct stat st {};
            ASSERT_EQ(stat(attached.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(okra_test::read_file(attached), tap.substr(0, tap.size() + c.size_delta));
            EXPECT_EQ(tape_image_get(1)->type, TAPE_TYPE_TAP);
            EXPECT_EQ(static_cast<tap_t *>(tape_image_get(1)->data)->cycle_counter, 10);
            tape_image_detach(1);
            EXPECT_FALSE(okra_test::file_exists(attached));
        } else {
            EXPECT_TRUE(attached.empty());
        }
    }
}

}  // namespace
