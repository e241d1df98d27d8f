// The key queue against a keyboard scan: host presses and releases that come
// a few cycles apart all reach a scan of the matrix, in the order they came.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "keyboard_test_support.h"

using keyboard_test::key;

namespace {

constexpr uint64_t FRAME = 63 * 312;
constexpr uint64_t KERNAL_SCAN = 0x4025;  // the KERNAL's interrupt period on a PAL machine
constexpr uint64_t SCAN_LENGTH = 2000;    // one pass over the eight rows, with slack

// Where the keys of the cases sit in the matrix: bit 8 * row + column.
struct Position {
    char name;
    const char *host;
    int row, column;
};
const Position positions[] = {
    {'a', "a", 1, 2}, {'b', "b", 3, 4}, {'c', "c", 2, 4}, {'d', "d", 2, 2}, {'e', "e", 1, 6},
    {'f', "f", 2, 5}, {'g', "g", 3, 2}, {'h', "h", 3, 5}, {'i', "i", 4, 1}, {'j', "j", 4, 2},
    {'k', "k", 4, 5}, {'l', "l", 5, 2}, {'m', "m", 4, 4}, {'n', "n", 4, 7}, {'o', "o", 4, 6},
    {'p', "p", 5, 1}, {'q', "q", 7, 6}, {'r', "r", 2, 1}, {'s', "s", 1, 5}, {'t', "t", 2, 6},
    {'u', "u", 3, 6}, {'v', "v", 3, 7}, {'w', "w", 1, 1}, {'x', "x", 2, 7}, {'y', "y", 3, 1},
    {'z', "z", 1, 4}, {'\n', "Return", 0, 1},
};

const Position &position_of(char name)
{
    for (const Position &p : positions) {
        if (p.name == name) {
            return p;
        }
    }
    ADD_FAILURE() << "no position for " << name;
    return positions[0];
}

uint64_t matrix_bits()
{
    const keyboard_matrix_t *m = keyboard_get_published_matrix();
    uint64_t bits = 0;
    for (int r = 0; r < 8; r++) {
        bits |= (uint64_t)(m->rows[r] & 0xff) << (8 * r);
    }
    return bits;
}

class KeyboardQueueTest : public keyboard_test::KeyboardMachine {
protected:
    void SetUp() override
    {
        KeyboardMachine::SetUp();
        start_ = maincpu_clock;
    }

    // Runs the clock for `cycles`, scanning the matrix every `interval`
    // cycles (counted from the test's start): a key is seen by a scan when it
    // is down from the scan's start to its end, and it is typed when a scan
    // sees it that the scan before did not see, as the KERNAL takes a key.
    void run(uint64_t cycles, uint64_t interval)
    {
        uint64_t end = maincpu_clock + cycles;
        while (maincpu_clock < end) {
            uint64_t next = start_ + ((maincpu_clock - start_) / interval + 1) * interval;
            cpu->run((next < end ? next : end) - maincpu_clock);
            if (maincpu_clock != next) {
                continue;
            }
            uint64_t first = matrix_bits();
            cpu->run(SCAN_LENGTH);
            uint64_t seen = first & matrix_bits();
            for (const Position &p : positions) {
                uint64_t bit = 1ull << (8 * p.row + p.column);
                if ((seen & bit) && !(last_seen_ & bit)) {
                    typed_ += p.name;
                }
            }
            last_seen_ = seen;
        }
    }

    uint64_t start_ = 0;
    uint64_t last_seen_ = 0;
    std::string typed_;
};

// Events of a case: "+x" presses key x, "-x" releases it, "C" clears every key
// (as focus loss does). They are given 5 cycles apart.
struct Case {
    const char *what;
    std::vector<std::string> events;
    const char *typed;
};

std::vector<std::string> taps(const std::string &keys)
{
    std::vector<std::string> events;
    for (char k : keys) {
        events.push_back(std::string("+") + k);
        events.push_back(std::string("-") + k);
    }
    return events;
}

TEST_F(KeyboardQueueTest, QuickPressesAndReleasesAllReachTheScanInTheirOrder)
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    const Case cases[] = {
        {"the alphabet typed quickly", taps(alphabet), "abcdefghijklmnopqrstuvwxyz"},
        {"a key typed twice goes up in between", taps("lloo"), "lloo"},
        {"a line and its RETURN", taps("ab\nc\n"), "ab\nc\n"},
        {"a press before the last key is let go", {"+a", "+b", "-a", "-b"}, "ab"},
        {"a key pressed again while another is held",
         {"+s", "+d", "-s", "+s", "-d", "-s"},
         "sds"},
        {"a clear comes after the keys queued before it", {"+a", "-a", "+b", "C", "+b", "-b"},
         "abb"},
    };
    for (uint64_t interval : {KERNAL_SCAN, FRAME}) {
        for (uint64_t phase : {(uint64_t)0, interval / 3, 2 * interval / 3}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", scan every " + std::to_string(interval)
                             + " cycles, phase " + std::to_string(phase));
                run(phase, interval);
                typed_.clear();
                for (const std::string &ev : c.events) {
                    if (ev == "C") {
                        keyboard_key_clear();
                    } else {
                        int sym = key(position_of(ev[1]).host);
                        if (ev[0] == '+') {
                            keyboard_key_pressed(sym, 0);
                        } else {
                            keyboard_key_released(sym, 0);
                        }
                    }
                    run(5, interval);
                }
                run((c.events.size() + 4) * 2 * FRAME, interval);
                EXPECT_EQ(typed_, c.typed);
                EXPECT_EQ(matrix_bits(), 0u) << "every key is up at the end";
            }
        }
    }
}

// Each change stays for at least one KERNAL scan and one frame, and the next
// follows within two frames, whether the queue is long or short.
TEST_F(KeyboardQueueTest, EachChangeIsHeldAtLeastAScanAndAFrame)
{
    std::vector<uint64_t> changes;
    uint64_t bits = matrix_bits();
    for (const std::string &ev : taps("qwerty")) {
        int sym = key(position_of(ev[1]).host);
        if (ev[0] == '+') {
            keyboard_key_pressed(sym, 0);
        } else {
            keyboard_key_released(sym, 0);
        }
    }
    for (uint64_t i = 0; i < 30 * FRAME; i++) {
        cpu->run(1);
        if (matrix_bits() != bits) {
            bits = matrix_bits();
            changes.push_back(maincpu_clock);
        }
    }
    ASSERT_EQ(changes.size(), 12u);
    for (size_t i = 1; i < changes.size(); i++) {
        EXPECT_GE(changes[i] - changes[i - 1], FRAME + SCAN_LENGTH) << i;
        EXPECT_GE(changes[i] - changes[i - 1], KERNAL_SCAN + SCAN_LENGTH) << i;
        EXPECT_LE(changes[i] - changes[i - 1], 2 * FRAME) << i;
    }
}

}  // namespace
