// Keyboard matrix: host keys through the keymap into the matrix that CIA1
// reads, the key queue's timing and limits, modifiers, shift lock, RESTORE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/settings/cmdline.h"
#include "framework/core/interrupt.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "keyboard_test_support.h"
#include "support/test_support.h"

using keyboard_test::down;
using keyboard_test::key;

namespace {

// Feeds host key events into the keyboard module and checks the matrix that comes out, with the
// clock stepped by hand. Presses and releases only join a queue, and an alarm applies them later,
// so most tests call a key function, run the clock and then look at down(). Direct matrix writes,
// the shift lock setter and event playback are checked with no cycles run in between. The same
// stepping counts NMI edges, which is how RESTORE is observed, since it never shows in the matrix.
constexpr uint64_t FRAME = 63 * 312;

// No CPU code runs here. The run method moves maincpu_clock itself and dispatches the alarms, so
// the only changes to the matrix are those the test asked for.
class KeyboardTest : public keyboard_test::KeyboardMachine {
protected:
    // Runs the clock forward, counting NMI edges.
    void run(uint64_t cycles)
    {
        // One cycle at a time, so each alarm is dispatched at its own clock value. The pending NMI
        // is a single flag bit, and a jump over several frames could fold two edges into one
        // count.
        for (uint64_t i = 0; i < cycles; i++) {
            maincpu_clock++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);
            // Nothing acknowledges the NMI in this loop, so the flag is cleared by hand. Left set,
            // it would be counted again on each later cycle.
            if (status->pending_flags & INTERRUPT_FLAG_NMI) {
                nmis++;
                status->pending_flags &= ~INTERRUPT_FLAG_NMI;
            }
        }
    }

    // Waits three frames after each event, more than the two frames a single queued change may
    // take. With an empty queue beforehand, the key has gone down and up again by the time this
    // returns.
    void tap(const char *name, int mod = 0)
    {
        keyboard_key_pressed(key(name), mod);
        run(3 * FRAME);
        keyboard_key_released(key(name), mod);
        run(3 * FRAME);
    }

    // Counts over the whole test and is not reset between presses, so later checks expect the
    // running total.
    int nmis = 0;
};

TEST_F(KeyboardTest, KeyReachesMatrixWithinTwoFramesAndNotAtOnce)
{
    keyboard_key_pressed(key("a"), 0);
    EXPECT_FALSE(down(1, 2));
    // Exactly 1000 cycles have passed since the press, the last point at which the key must still
    // be up. The next run brings the total to 1000 + 39312 cycles, past the two-frame limit.
    run(1000);
    EXPECT_FALSE(down(1, 2)) << "a change is applied at least 1000 cycles later";
    run(2 * FRAME);
    EXPECT_TRUE(down(1, 2));
    keyboard_key_released(key("a"), 0);
    // Two frames are 39312 cycles. The extra cycle puts the check just beyond the latest moment at
    // which the release may be applied.
    run(2 * FRAME + 1);
    EXPECT_FALSE(down(1, 2));
    const keyboard_matrix_t *m = keyboard_get_published_matrix();
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(m->rows[r], 0u);
    }
}

TEST_F(KeyboardTest, AutoRepeatIsQueuedOnce)
{
    // Five presses with no release between them look like host auto-repeat. One press and one
    // release are published, so the count is 2; queueing each repeat would give 6.
    for (int i = 0; i < 5; i++) {
        keyboard_key_pressed(key("s"), 0);
    }
    keyboard_key_released(key("s"), 0);
    run(10 * FRAME);
    EXPECT_EQ(publish_count, 2);
    EXPECT_FALSE(down(1, 5));
}

// A burst of quick typing waits in the queue: 255 events fit, the next is
// dropped.
TEST_F(KeyboardTest, RingHolds255EventsAndDropsTheNext)
{
    // The two arrays run in parallel: pos[i] is the row and column of keys[i].
    const char *keys[] = {"q", "w", "e", "r", "t", "y", "u", "i"};
    const int pos[][2] = {{7, 6}, {1, 1}, {1, 6}, {2, 1}, {2, 6}, {3, 1}, {3, 6}, {4, 1}};
    // The clock stands still in this loop, so nothing leaves the queue: 127 taps put in 254
    // events. Neighbouring taps use different keys.
    for (int i = 0; i < 127; i++) {
        keyboard_key_pressed(key(keys[i % 8]), 0);
        keyboard_key_released(key(keys[i % 8]), 0);
    }
    keyboard_key_pressed(key("o"), 0);   // the 255th
    keyboard_key_released(key("o"), 0);  // no room
    // Each event may take up to two frames, so 255 of them need at most 510 frames to drain.
    run(255 * 2 * FRAME);
    for (int i = 0; i < 8; i++) {
        EXPECT_FALSE(down(pos[i][0], pos[i][1])) << keys[i];
    }
    EXPECT_TRUE(down(4, 6)) << "the release of the 256th event is dropped";
    // Each event that fitted is published once. The key "o" stays down because its press was the
    // last to fit and its release was not kept.
    EXPECT_EQ(publish_count, 255);
}

TEST_F(KeyboardTest, QueuedEventsAreSpacedAndNeverLaterThanTwoFrames)
{
    keyboard_key_pressed(key("d"), 0);
    keyboard_key_pressed(key("f"), 0);
    // The clock has not moved since the two presses, so this is also the time at which they were
    // queued.
    uint64_t start = maincpu_clock;
    uint64_t first = 0;
    uint64_t second = 0;
    // Zero means not seen yet. The ten-frame limit ends the loop if a key never arrives, and the
    // assertions below then fail before the times are compared.
    while ((first == 0 || second == 0) && maincpu_clock < start + 10 * FRAME) {
        run(1);
        if (first == 0 && down(2, 2)) {
            first = maincpu_clock;
        }
        if (second == 0 && down(2, 5)) {
            second = maincpu_clock;
        }
    }
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_GE(first, start + 1000);
    EXPECT_LE(first, start + 2 * FRAME);
    EXPECT_GE(second, first + 1000);
    // The limit counts from the first change, not from the start: the second key may come as late
    // as start + 4 frames, or 78624 cycles.
    EXPECT_LE(second, first + 2 * FRAME);
}

TEST_F(KeyboardTest, ReleaseAfterModifierChangeReleasesTheShiftedMapping)
{
    // Without host shift the key is D, with it G.
    int sym = 0x123456;
    // KEYBOARD_FLAG_ALLOW_OTHER on the first entry lets the second one stand beside it. Without
    // it, a repeated symbol replaces the earlier definition.
    ASSERT_EQ(keyboard_keymap_set(sym, 2, 2, KEYBOARD_FLAG_ALLOW_OTHER), 0);
    ASSERT_EQ(keyboard_keymap_set(sym, 3, 2, KEYBOARD_FLAG_NEEDSSHIFT), 0);
    keyboard_key_pressed(sym, KEYBOARD_MOD_LSHIFT);
    run(3 * FRAME);
    EXPECT_TRUE(down(3, 2));
    EXPECT_FALSE(down(2, 2));
    // Looked up with no modifier, this release would select row 2, column 2, which was never
    // pressed. The position that went down must come up all the same, or it would stay stuck.
    keyboard_key_released(sym, 0);  // shift let go first
    run(3 * FRAME);
    EXPECT_FALSE(down(3, 2)) << "the shifted mapping is released as well";
    EXPECT_FALSE(down(2, 2));
}

TEST_F(KeyboardTest, DeshiftKeyLiftsTheHeldShiftWhileDown)
{
    // Shift_L goes down first and is applied, so the matrix really holds a shift at row 1, column
    // 7 for the next key to lift.
    keyboard_key_pressed(key("Shift_L"), 0);
    run(3 * FRAME);
    EXPECT_TRUE(down(1, 7));
    keyboard_key_pressed(key("at"), KEYBOARD_MOD_LSHIFT);
    run(3 * FRAME);
    EXPECT_TRUE(down(5, 6));
    EXPECT_FALSE(down(1, 7)) << "@ is unshifted on the 64";
    keyboard_key_released(key("at"), KEYBOARD_MOD_LSHIFT);
    run(3 * FRAME);
    EXPECT_FALSE(down(5, 6));
    EXPECT_TRUE(down(1, 7)) << "shift comes back while the host key is still held";
}

TEST_F(KeyboardTest, VirtualShiftPressesRightShiftWithTheKey)
{
    // The modifier is 0 and no shift key is pressed, so the shift at row 6, column 4 can only come
    // from the keymap entry.
    keyboard_key_pressed(key("quotedbl"), 0);
    run(3 * FRAME);
    EXPECT_TRUE(down(7, 3));
    EXPECT_TRUE(down(6, 4));
    keyboard_key_released(key("quotedbl"), 0);
    run(3 * FRAME);
    EXPECT_FALSE(down(7, 3));
    EXPECT_FALSE(down(6, 4));
}

// A deshift or virtual-shift key changes the emulated shift and the key at
// separate firings, at least 1000 cycles apart: the shift first on a press,
// last on a release. Changed together, a keyboard scan that reads one row
// before the change and the other after it takes the key under the wrong
// shift state.
TEST_F(KeyboardTest, ModifierKeysChangeTheShiftAndTheKeyAtSeparateFirings)
{
    struct Case {
        const char *name;
        const char *host_shift;  // held on the host around the key, or null
        int mod;
        int key_row, key_col, shift_row, shift_col;
    };
    // The two cases move the shift in opposite directions: "at" lifts a held left shift when
    // pressed, while "quotedbl" puts a right shift down. The measuring code therefore looks for a
    // change, not for a key that is down.
    const Case cases[] = {
        {"at", "Shift_L", KEYBOARD_MOD_LSHIFT, 5, 6, 1, 7},
        {"quotedbl", nullptr, 0, 7, 3, 6, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.host_shift != nullptr) {
            keyboard_key_pressed(key(c.host_shift), 0);
            run(3 * FRAME);
        }
        // Runs until both positions have changed; their clocks, or 0.
        auto changes = [&](uint64_t &key_at, uint64_t &shift_at) {
            // These readings still show the old state, although the key call came first, because
            // the event is only queued until the clock moves.
            bool key_was = down(c.key_row, c.key_col);
            bool shift_was = down(c.shift_row, c.shift_col);
            key_at = shift_at = 0;
            // The loop goes on for the full five frames even after both positions have changed, so
            // the queue is drained before the next key call.
            for (uint64_t i = 0; i < 5 * FRAME; i++) {
                run(1);
                // The zero test keeps the clock of the first change and ignores later ones.
                if (key_at == 0 && down(c.key_row, c.key_col) != key_was) {
                    key_at = maincpu_clock;
                }
                if (shift_at == 0 && down(c.shift_row, c.shift_col) != shift_was) {
                    shift_at = maincpu_clock;
                }
            }
        };
        uint64_t key_at = 0, shift_at = 0;
        keyboard_key_pressed(key(c.name), c.mod);
        changes(key_at, shift_at);
        ASSERT_NE(key_at, 0u);
        ASSERT_NE(shift_at, 0u);
        EXPECT_GE(key_at, shift_at + 1000) << "the shift changes before the key goes down";
        keyboard_key_released(key(c.name), c.mod);
        changes(key_at, shift_at);
        ASSERT_NE(key_at, 0u);
        ASSERT_NE(shift_at, 0u);
        EXPECT_GE(shift_at, key_at + 1000) << "the key goes up before the shift changes back";
        if (c.host_shift != nullptr) {
            EXPECT_TRUE(down(c.shift_row, c.shift_col)) << "the host shift is still held";
            keyboard_key_released(key(c.host_shift), 0);
            run(3 * FRAME);
        }
        EXPECT_FALSE(down(c.shift_row, c.shift_col));
    }
}

TEST_F(KeyboardTest, ShiftLockTogglesAndHoldsShift)
{
    tap("Caps_Lock");
    EXPECT_EQ(keyboard_get_shiftlock(), 1) << "the release does not undo the lock";
    EXPECT_TRUE(down(1, 7));
    // Shift_L and the lock share the position at row 1, column 7. The release of one must not lift
    // it while the other still holds it.
    tap("Shift_L");
    EXPECT_TRUE(down(1, 7)) << "releasing a shift key the lock holds leaves it down";
    tap("Caps_Lock");
    EXPECT_EQ(keyboard_get_shiftlock(), 0);
    EXPECT_FALSE(down(1, 7));

    // The setter bypasses the queue, so the matrix is checked with no cycles run.
    keyboard_set_shiftlock(1);
    EXPECT_TRUE(down(1, 7));
    keyboard_set_shiftlock(0);
    EXPECT_FALSE(down(1, 7));
}

TEST_F(KeyboardTest, ClearReleasesEveryKeyAndTheLock)
{
    keyboard_key_pressed(key("a"), 0);
    keyboard_key_pressed(key("Caps_Lock"), 0);
    // Six frames leave time for both queued presses. The queue is then empty, so the clear takes
    // effect at once; with events still waiting it would take its turn behind them.
    run(6 * FRAME);
    ASSERT_TRUE(down(1, 2));
    keyboard_key_clear();
    EXPECT_FALSE(down(1, 2));
    EXPECT_FALSE(down(1, 7));
    EXPECT_EQ(keyboard_get_shiftlock(), 0);
}

// What the window sends for a hotkey such as Alt+Shift+P: the modifiers as
// keys, a clear when the hotkey is taken, and a clear at each release of a
// key it no longer holds. While the machine stands still (paused, or run one
// frame at a time) none of it may pile up ahead of the keys typed next.
TEST_F(KeyboardTest, HotkeysWhileTheMachineStandsStillHoldBackNoTypedKey)
{
    bool a_seen = false;
    uint64_t i_seen = 0;
    // Stops at the first cycle in which "i" is down, so i_seen keeps that clock. A call with 0
    // cycles leaves the machine standing still.
    auto watch = [&](uint64_t cycles) {
        for (uint64_t c = 0; c < cycles && i_seen == 0; c++) {
            run(1);
            a_seen = a_seen || down(1, 2);
            i_seen = down(4, 1) ? maincpu_clock : 0;
        }
    };
    keyboard_key_pressed(key("a"), 0);  // typed before the first hotkey
    keyboard_key_released(key("a"), 0);
    // Each round adds two presses and three clears, 100 events in all, while only ten frames pass.
    // If each one took its own slot in the queue, "i" would come far later than the four frames
    // allowed below.
    for (int i = 0; i < 20; i++) {
        keyboard_key_pressed(key("Alt_L"), 0);
        keyboard_key_pressed(key("Shift_L"), 16);
        keyboard_key_clear();
        keyboard_key_clear();
        keyboard_key_clear();
        watch(i % 2 == 0 ? FRAME : 0);  // a frame advanced, or none
    }
    keyboard_key_pressed(key("i"), 0);
    keyboard_key_released(key("i"), 0);
    uint64_t start = maincpu_clock;
    watch(100 * FRAME);
    EXPECT_TRUE(a_seen) << "a key typed before a hotkey still reaches the scan";
    ASSERT_NE(i_seen, 0u);
    EXPECT_LE(i_seen - start, 4 * FRAME) << "the typed key waits behind "
                                         << (i_seen - start) / FRAME << " frames of events";
}

TEST_F(KeyboardTest, DirectMatrixAccessIgnoresPositionsOutsideTheMatrix)
{
    keyboard_set_matrix_key(2, 3, 1);
    EXPECT_TRUE(down(2, 3)) << "published at once";
    // Valid rows are 0 to 15 and valid columns 0 to 7. These four calls step just past each end or
    // use a negative row, and the loop below compares whole rows so that a stray bit anywhere
    // shows.
    keyboard_set_matrix_key(16, 0, 1);
    keyboard_set_matrix_key(0, 8, 1);
    keyboard_set_matrix_key(0, -1, 1);
    keyboard_set_matrix_key(-7, 0, 1);
    const keyboard_matrix_t *m = keyboard_get_published_matrix();
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(m->rows[r], r == 2 ? 1u << 3 : 0u) << r;
    }
    keyboard_set_matrix_key(2, 3, 0);
    EXPECT_FALSE(down(2, 3));
}

TEST_F(KeyboardTest, RestoreGivesOneNmiPerPressHoweverLongItIsHeld)
{
    keyboard_key_pressed(key("Page_Up"), 0);
    // The key is held for twenty half frames with a repeated press after each, yet only the first
    // press may raise an NMI.
    for (int i = 0; i < 20; i++) {
        run(FRAME / 2);
        keyboard_key_pressed(key("Page_Up"), 0);  // host auto-repeat
    }
    EXPECT_EQ(nmis, 1);
    keyboard_key_released(key("Page_Up"), 0);
    run(10 * FRAME);
    EXPECT_EQ(nmis, 1);
    EXPECT_FALSE(down(0, 0)) << "RESTORE is not in the matrix";

    tap("Page_Down");  // the second RESTORE key
    EXPECT_EQ(nmis, 2);
}

TEST_F(KeyboardTest, RestoreTapShorterThanTheDelayGivesNoNmi)
{
    keyboard_key_pressed(key("Page_Up"), 0);
    // The release comes after 100 cycles and cancels the NMI that is still waiting. The tap
    // further down shows that the cancelled press leaves no state behind that would block the next
    // one.
    run(100);
    keyboard_key_released(key("Page_Up"), 0);
    run(10 * FRAME);
    EXPECT_EQ(nmis, 0);
    tap("Page_Up");
    EXPECT_EQ(nmis, 1) << "the next press works again";
}

TEST_F(KeyboardTest, RestoreThroughTheMatrixPathOfSpecialRows)
{
    // Row -3 is the row that keymap files use for RESTORE, so this call takes the RESTORE path and
    // sets no matrix bit. The press gives the NMI and the release adds none.
    keyboard_set_matrix_key(-3, 0, 1);
    run(3 * FRAME);
    keyboard_set_matrix_key(-3, 0, 0);
    run(3 * FRAME);
    EXPECT_EQ(nmis, 1);
}

TEST_F(KeyboardTest, KeyWithoutMappingChangesNothing)
{
    keyboard_key_pressed(0x7654321, 0);
    run(3 * FRAME);
    const keyboard_matrix_t *m = keyboard_get_published_matrix();
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(m->rows[r], 0u);
    }
}

TEST_F(KeyboardTest, PlaybackRebuildsColumnsFromRows)
{
    uint32_t rows[16] = {};
    // 0x81 has bits 0 and 7 set, so columns 0 and 7 of row 3 must be down and column 1 up. Only
    // rows are passed in; the column view has to be worked out from them.
    rows[3] = 0x81;
    rows[9] = 0x02;
    keyboard_event_playback(0, rows);
    EXPECT_TRUE(down(3, 0));
    EXPECT_TRUE(down(3, 7));
    EXPECT_TRUE(down(9, 1));
    EXPECT_FALSE(down(3, 1));
}

TEST_F(KeyboardTest, SnapshotRestoresThePublishedMatrix)
{
    std::string path = okra_test::make_temp_dir("kbdsnap") + "/k.osf";
    keyboard_set_matrix_key(3, 4, 1);
    keyboard_set_matrix_key(12, 7, 1);
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(keyboard_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // Empties the matrix, so the keys found after the read can only come from the snapshot.
    keyboard_key_clear();
    ASSERT_FALSE(down(3, 4));
    uint8_t major = 0;
    uint8_t minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keyboard_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_TRUE(down(3, 4));
    EXPECT_TRUE(down(12, 7));
    EXPECT_FALSE(down(3, 5));
}

TEST_F(KeyboardTest, SnapshotReaderRefusesNewerModulesAndSkipsMissingOnes)
{
    std::string dir = okra_test::make_temp_dir("kbdsnap");
    snapshot_t *s = snapshot_create((dir + "/new.osf").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "KEYBOARD", 1, 2);
    ASSERT_NE(m, nullptr);
    uint32_t words[24] = {};
    // This bit would put row 0, column 0 down if the reader took any data before it checked the
    // version.
    words[0] = 1;
    snapshot_module_write_dword_array(m, words, 24);
    snapshot_module_close(m);
    ASSERT_EQ(snapshot_close(s), 0);

    uint8_t major = 0;
    uint8_t minor = 0;
    s = snapshot_open((dir + "/new.osf").c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keyboard_snapshot_read_module(s), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
    snapshot_close(s);
    EXPECT_FALSE(down(0, 0)) << "nothing of the refused module is taken";

    // A snapshot with no keyboard module is not an error: the read returns 0.
    s = snapshot_create((dir + "/empty.osf").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(snapshot_close(s), 0);
    s = snapshot_open((dir + "/empty.osf").c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keyboard_snapshot_read_module(s), 0);
    snapshot_close(s);
}

TEST_F(KeyboardTest, OptionsOfKeyboardKeymapsAndTypedText)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(keyboard_cmdline_options_init(), 0);
    for (const char *name : {"-keymap", "-keyboardmapping", "-keyboardtype", "-symkeymap",
                             "-poskeymap", "-kbdstatusbar", "+kbdstatusbar", "-keybuf",
                             "-keybuf-delay"}) {
        EXPECT_TRUE(cmdline_option_exists(name)) << name;
    }
    std::vector<std::string> args = {"okra", "-kbdstatusbar", "-keybuf-delay", "77"};
    std::vector<char *> argv;
    // argv points into the strings of args, so args must stay unchanged until the parse is done.
    // The null pointer added after the loop ends the list, as in main.
    for (auto &s : args) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    int argc = (int)args.size();
    EXPECT_EQ(cmdline_parse(&argc, argv.data()), 0);
    cmdline_shutdown();
    EXPECT_EQ(keyboard_statusbar_enabled(), 1);
    int delay = 0;
    resources_get_int("KbdbufDelay", &delay);
    EXPECT_EQ(delay, 77);
    // Both settings go back to 0 at the end, so the values used here are not carried further.
    resources_set_int("KbdbufDelay", 0);
    resources_set_int("KbdStatusbar", 5);
    EXPECT_EQ(keyboard_statusbar_enabled(), 1) << "stored as 0 or 1";
    resources_set_int("KbdStatusbar", 0);
}

}  // namespace
