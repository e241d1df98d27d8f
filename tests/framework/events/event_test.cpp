// Event recording and playback: the real program records matrix keys and
// disk attaches through the test build's switches, and a fresh program plays
// the recording back to the same screen. The "EVENT" module is read here on
// its own to see what the recording carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/events/event.h"
#include "framework/snapshot/snapshot.h"
#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

// Matrix positions (row = CIA1 port A bit, column = port B bit).
const std::map<char, std::pair<int, int>> keys = {
    {'L', {5, 2}}, {'O', {4, 6}}, {'A', {1, 2}}, {'D', {2, 2}}, {'I', {4, 1}}, {'S', {1, 5}},
    {'T', {2, 6}}, {'8', {3, 3}}, {',', {5, 7}}, {'\n', {0, 1}}, {'2', {7, 3}}, {'4', {1, 3}},
};
constexpr std::pair<int, int> SHIFT = {1, 7};

// -testkey switches typing text from frame `frame` on, three frames down
// and three up per key; '"' and '$' are shifted 2 and 4. Returns the frame
// after the last release.
int type_keys(std::vector<std::string> &args, const std::string &text, int frame)
{
    for (char c : text) {
        std::vector<std::pair<int, int>> chord;
        if (c == '"' || c == '$') {
            chord = {SHIFT, keys.at(c == '"' ? '2' : '4')};
        } else {
            chord = {keys.at(c)};
        }
        for (int pressed : {1, 0}) {
            for (auto [row, col] : chord) {
                args.insert(args.end(), {"-testkey", std::to_string(frame), std::to_string(row),
                                         std::to_string(col), std::to_string(pressed)});
            }
            frame += 3;
        }
    }
    return frame;
}

std::vector<std::string> base_args(const std::string &dir, const std::string &shot,
                                   const char *cycles)
{
    return {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
            "-eventsnapshotdir", dir, "-limitcycles", cycles, "-exitscreenshot", shot};
}

// The 64 KiB of RAM written through the monitor a frame before the end.
void dump_ram(std::vector<std::string> &args, const std::string &file)
{
    args.insert(args.end(), {"-testmon", "15900000", "bank ram", "-testmon", "15900000",
                             "bsave \"" + file + "\" 0 0000 ffff"});
}

// The records of the "EVENT" module of a snapshot file: (type, payload).
std::vector<std::pair<uint32_t, std::string>> event_records(const std::string &path)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    okra_test::read_snapshot(path, [&](snapshot_t *s) {
        uint8_t major = 0, minor = 0;
        snapshot_module_t *m = snapshot_module_open(s, "EVENT", &major, &minor);
        if (m == nullptr) {
            return -1;
        }
        EXPECT_EQ(major, 0);
        EXPECT_EQ(minor, 1);
        for (;;) {
            uint32_t type = 0, size = 0;
            uint64_t clock = 0;
            if (snapshot_module_read_dword(m, &type) < 0 || snapshot_module_read_qword(m, &clock) < 0
                || snapshot_module_read_dword(m, &size) < 0) {
                break;
            }
            std::string data(size, '\0');
            if (size > 0
                && snapshot_module_read_byte_array(m, (uint8_t *)data.data(), size) < 0) {
                break;
            }
            out.emplace_back(type, data);
        }
        snapshot_module_close(m);
        return 0;
    });
    return out;
}

std::string make_disk(const std::string &dir)
{
    std::string d64 = dir + "/rec.d64";
    std::string prg = dir + "/hello.prg";
    okra_test::write_file(prg, std::string("\x01\x08\x00\x00\x00", 5));
    EXPECT_EQ(std::system(("cc1541 -q -n 'event disk' -i 'ev' -f hello -w '" + prg + "' '" + d64
                           + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    return d64;
}

}  // namespace

// Start modes 0 (start snapshot, with a reset recorded), 2 (hard reset) and
// 1 (append to the end snapshot of a first recording): a fresh program plays
// the recording back to the recording run's screen and RAM, byte for byte.
TEST(EventRecording, PlaybackEndsOnTheRecordedScreen)
{
    struct Row {
        int mode;
        bool reset;     // a soft reset recorded before the typing
        bool same_ram;  // see below
    };
    for (const Row &row : {Row{0, false, true}, Row{0, true, true}, Row{2, false, false},
                           Row{1, false, true}}) {
        const int mode = row.mode;
        SCOPED_TRACE("start mode " + std::to_string(mode) + (row.reset ? " with a reset" : ""));
        std::string dir = okra_test::make_temp_dir("events");
        std::string d64 = make_disk(dir);
        std::string rec_shot = dir + "/r.png";
        std::string play_shot = dir + "/p.png";
        const char *cycles = "16000000";
        if (mode == 1) {
            // a first recording whose end the second one continues
            std::vector<std::string> first = base_args(dir, dir + "/first.png", "6000000");
            first.insert(first.end(), {"-testop", "130", "recstart"});
            type_keys(first, "LIST\n", 140);
            first.insert(first.end(), {"-testop", "200", "recstop"});
            auto r = okra_test::run_okra(first);
            ASSERT_EQ(r.status, 1) << r.out << r.err;
        }
        std::vector<std::string> args = base_args(dir, rec_shot, cycles);
        args.insert(args.end(), {"-eventstartmode", std::to_string(mode), "-testop", "130",
                                 "recstart", "-testarg", "135", "attach", "8", "0", d64});
        if (row.reset) {
            // a reset record: the clocks after it start again
            args.insert(args.end(), {"-testarg", "140", "reset", "0", "0", "-"});
        }
        int f = type_keys(args, "LOAD\"$\",8\n", mode == 2 || row.reset ? 300 : 150);
        f = type_keys(args, "LIST\n", f + 200);
        args.insert(args.end(), {"-testarg", std::to_string(f + 10), "attach", "8", "0", d64,
                                 "-testop", std::to_string(f + 30), "recstop"});
        dump_ram(args, dir + "/r.ram");
        auto r = okra_test::run_okra(args);
        ASSERT_EQ(r.status, 1) << r.out << r.err;

        auto records = event_records(dir + "/end.osf");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().first, (uint32_t)EVENT_REC_INITIAL);
        std::string image = okra_test::read_file(d64);
        int with_bytes = 0, attaches = 0;
        for (const auto &[type, data] : records) {
            if (type == EVENT_REC_ATTACHIMAGE) {
                ++attaches;
                with_bytes += data.find(image) != std::string::npos;
            }
        }
        EXPECT_EQ(attaches, 2);
        EXPECT_EQ(with_bytes, 1);

        // the disk is gone: playback must bring its own copy
        std::remove(d64.c_str());
        std::vector<std::string> play = base_args(dir, play_shot, cycles);
        play.push_back("-playback");
        dump_ram(play, dir + "/p.ram");
        r = okra_test::run_okra(play);
        ASSERT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(okra_test::read_file(play_shot) == okra_test::read_file(rec_shot))
            << "the played-back screen differs from the recorded one";
        std::string ram = okra_test::read_file(dir + "/r.ram");
        EXPECT_EQ(ram.size(), 65536u);
        // A recording that starts with a hard reset restores nothing: what
        // a reset leaves alone (the VIC-II's raster position, the random
        // generator) is wherever each run had it, so only the screen is
        // compared there.
        if (row.same_ram) {
            EXPECT_TRUE(okra_test::read_file(dir + "/p.ram") == ram) << "the RAM differs";
        }

        okra_test::Picture picture;
        okra_test::ScreenText text;
        std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
        ASSERT_TRUE(okra_test::load_png(play_shot, picture));
        ASSERT_TRUE(okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()),
                                                text));
        std::string screen;
        for (const std::string &row : text.rows) {
            screen += row + "\n";
        }
        EXPECT_NE(screen.find("EVENT DISK"), std::string::npos) << screen;
    }
}

// A stop whose end snapshot cannot be written leaves the recording going on
// as if it had not been asked for: what is typed afterwards is recorded
// before the end, and the next stop's recording plays back to its screen.
TEST(EventRecording, AStopWhoseEndSnapshotFailsLeavesTheRecordingGoingOn)
{
    std::string dir = okra_test::make_temp_dir("events");
    std::string rec_shot = dir + "/r.png";
    std::string play_shot = dir + "/p.png";
    const char *cycles = "8000000";
    std::vector<std::string> args = base_args(dir, rec_shot, cycles);
    args.insert(args.end(), {"-eventendsnapshot", "missing/end.osf", "-testop", "130", "recstart", "-testop",
                             "140", "recstop", "-testmon", "3200000", "resset \"EventEndSnapshot\" \"end.osf\""});
    int f = type_keys(args, "LIST\n", 170);
    args.insert(args.end(), {"-testop", std::to_string(f + 30), "recstop"});
    auto r = okra_test::run_okra(args);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Could not create end snapshot file " + dir + "/missing/end.osf."),
              std::string::npos)
        << r.out << r.err;

    // one end record, and the empty one behind it
    int ends = 0;
    for (const auto &[type, data] : event_records(dir + "/end.osf")) {
        ends += type == EVENT_REC_LIST_END;
    }
    EXPECT_EQ(ends, 2);

    std::vector<std::string> play = base_args(dir, play_shot, cycles);
    play.push_back("-playback");
    r = okra_test::run_okra(play);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(okra_test::read_file(play_shot) == okra_test::read_file(rec_shot))
        << "the played-back screen differs from the recorded one";
}

// Playback without a usable end snapshot stays idle and says why: a file
// that is not there cannot be opened, one that is there is not a snapshot.
TEST(EventRecording, PlaybackWithoutEndSnapshotStaysIdle)
{
    const struct {
        const char *contents;  // nullptr: no file
        const char *message;
    } rows[] = {
        {nullptr, "Could not open end snapshot file %s."},
        {"not a snapshot at all", "End snapshot file %s is not a valid snapshot."},
    };
    for (const auto &row : rows) {
        std::string dir = okra_test::make_temp_dir("noend");
        std::string end = dir + "/end.osf";
        if (row.contents != nullptr) {
            okra_test::write_file(end, row.contents);
        }
        std::vector<std::string> args = base_args(dir, dir + "/p.png", "3000000");
        args.push_back("-playback");
        auto r = okra_test::run_okra(args);
        EXPECT_EQ(r.status, 1);
        std::string message = row.message;
        message.replace(message.find("%s"), 2, end);
        EXPECT_NE((r.out + r.err).find(message), std::string::npos) << r.out << r.err;
    }
}

// Without the image in the recording, playback asks for the file; with no
// chooser it says so and plays on.
TEST(EventRecording, ChecksumFormPlaysOnWithoutTheImage)
{
    std::string dir = okra_test::make_temp_dir("crc");
    std::string d64 = make_disk(dir);
    std::vector<std::string> args = base_args(dir, dir + "/r.png", "6000000");
    args.insert(args.end(), {"+eventimageinc", "-testop", "130", "recstart", "-testarg", "140",
                             "attach", "8", "0", d64, "-testop", "200", "recstop"});
    auto r = okra_test::run_okra(args);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    auto records = event_records(dir + "/end.osf");
    bool found = false;
    for (const auto &[type, data] : records) {
        if (type == EVENT_REC_ATTACHIMAGE) {
            ASSERT_GE(data.size(), 9u);
            EXPECT_EQ(data[3], '\0');
            EXPECT_EQ(data.substr(8), std::string("rec.d64") + '\0');
            found = true;
        }
    }
    EXPECT_TRUE(found);
    std::vector<std::string> play = base_args(dir, dir + "/p.png", "6000000");
    play.push_back("-playback");
    r = okra_test::run_okra(play);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Image wasn't attached. Playback will probably get out of sync."),
              std::string::npos)
        << r.out << r.err;
}

// A recording's start snapshot name is looked up inside EventSnapshotDir by
// its last path element only.
TEST(EventRecording, StartSnapshotNameStaysInsideTheDirectory)
{
    std::string parent = okra_test::make_temp_dir("outside");
    std::string dir = parent + "/events";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    // a start snapshot outside the directory that must not be read
    auto r = okra_test::run_okra({"-console", "-default", "-warp", "-directory",
                                  okra_test::testdata("roms"), "-eventsnapshotdir", parent,
                                  "-testop", "20", "recstart", "-testop", "30", "recstop",
                                  "-eventstartsnapshot", "outside.osf", "-limitcycles", "1000000"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_TRUE(okra_test::file_exists(parent + "/outside.osf"));
    std::string name = std::string(1, '\0') + "../outside.osf" + '\0' + "3.10" + '\0';
    ASSERT_EQ(okra_test::write_snapshot(dir + "/end.osf",
                                        [&](snapshot_t *s) {
                                            snapshot_module_t *m = snapshot_module_create(s, "EVENT", 0, 1);
                                            for (uint32_t type : {5u, 0u}) {
                                                std::string data = type == 5 ? name : "";
                                                snapshot_module_write_dword(m, type);
                                                snapshot_module_write_qword(m, 100);
                                                snapshot_module_write_dword(m, (uint32_t)data.size());
                                                snapshot_module_write_byte_array(
                                                    m, (const uint8_t *)data.data(), (unsigned int)data.size());
                                            }
                                            return snapshot_module_close(m);
                                        }),
              0);
    std::vector<std::string> play = base_args(dir, dir + "/p.png", "2000000");
    play.push_back("-playback");
    r = okra_test::run_okra(play);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find("Error reading start snapshot file. Tried " + dir + "/outside.osf and " + dir
                                   + "/start.osf"),
              std::string::npos)
        << r.out << r.err;
}

// Going back to a milestone drops what was typed after it: the recording
// goes on from the milestone, and playback repeats that.
TEST(EventRecording, ResetToMilestoneDropsTheLaterInput)
{
    std::string dir = okra_test::make_temp_dir("milestone");
    std::vector<std::string> args = base_args(dir, dir + "/r.png", "12000000");
    args.insert(args.end(), {"-testop", "130", "recstart"});
    int f = type_keys(args, "LIST\n", 140);
    args.insert(args.end(), {"-testop", std::to_string(f + 10), "milestone"});
    f = type_keys(args, "LOAD\n", f + 20);
    args.insert(args.end(), {"-testop", std::to_string(f + 10), "resetmilestone"});
    f = type_keys(args, "SAD\n", f + 20);
    args.insert(args.end(), {"-testop", std::to_string(f + 10), "recstop"});
    auto r = okra_test::run_okra(args);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    std::vector<std::string> play = base_args(dir, dir + "/p.png", "12000000");
    play.push_back("-playback");
    r = okra_test::run_okra(play);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(okra_test::read_file(dir + "/p.png") == okra_test::read_file(dir + "/r.png"))
        << "the played-back screen differs from the recorded one";

    okra_test::Picture picture;
    okra_test::ScreenText text;
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    ASSERT_TRUE(okra_test::load_png(dir + "/p.png", picture));
    ASSERT_TRUE(okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()),
                                            text));
    std::string screen;
    for (const std::string &row : text.rows) {
        screen += row + "\n";
    }
    EXPECT_NE(screen.find("LIST"), std::string::npos) << screen;
    EXPECT_NE(screen.find("SAD"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("LOAD"), std::string::npos) << screen;
}
