/*
 * Brings the keyboard modules to a known state for a test and reads back the key matrix they
 * publish. Settings are registered before keyboard_init runs, and the keymap choices are reset
 * after it. The fixture does this on top of a fresh CPU, then hooks in a callback that counts
 * published matrices.
 */
#include "keyboard_test_support.h"

#include <gtest/gtest.h>

#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "ports/joyport/joystick.h"
#include "ui/window/kbd.h"

namespace keyboard_test {

void init_modules(const std::string &first_dir, bool fresh_registry)
{
    if (fresh_registry) {
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);  // the log capture needs them
    }
    ASSERT_EQ(sysfile_resources_init(), 0);
    ASSERT_EQ(sysfile_init("C64"), 0);
    std::string path = std::string(OKRA_SOURCE_DIR) + "/data";
    if (!first_dir.empty()) {
        path = first_dir + ":" + path;
    }
    ASSERT_EQ(resources_set_string("Directory", path.c_str()), 0);
    ASSERT_EQ(keyboard_resources_init(), 0);
    // Skipped when a kept registry already holds the key sets.
    if (!resources_exists("KeySet1Fire")) {
        ASSERT_EQ(joystick_resources_init(), 0);  // the key sets live there
    }
    keyboard_init();
    // earlier tests may have left another map selected
    ASSERT_EQ(resources_set_int("KeymapIndex", 0), 0);
    ASSERT_EQ(resources_set_int("KeyboardMapping", 0), 0);
}

int key(const char *name)
{
    return kbd_keyval_from_name(name);
}

bool down(int row, int column)
{
    const keyboard_matrix_t *m = keyboard_get_published_matrix();
    // For row 1, column 3 this tests bit 3 of rows[1], and the next line bit 1 of cols[3].
    bool by_row = (m->rows[row] >> column) & 1;
    bool by_col = (m->cols[column] >> row) & 1;
    EXPECT_EQ(by_row, by_col) << "row and column words disagree at " << row << "/" << column;
    return by_row;
}

// Static because the callback gets no fixture object to count in.
int KeyboardMachine::publish_count = 0;

void KeyboardMachine::count_publish(const keyboard_matrix_t *)
{
    publish_count++;
}

void KeyboardMachine::SetUp()
{
    cpu.emplace();
    alarms = cpu->alarms;
    status = cpu->status;
    init_modules();
    c64keyboard_init();
    keyboard_register_machine(count_publish);
    // Zeroed last, so matrices published during set-up don't count.
    publish_count = 0;
}

void KeyboardMachine::TearDown()
{
    keyboard_register_machine(nullptr);
    cpu.reset();
}

}  // namespace keyboard_test
