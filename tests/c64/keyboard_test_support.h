// Set-up shared by the keyboard, keymap and typed-text tests: the settings of
// the keyboard modules, the system-file path to the program's data directory
// (and an optional directory before it), and the keymap "gtk3_sym.okm".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "c64/keyboard/keyboard.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "support/bare_cpu.h"

namespace keyboard_test {

// Registers sysfile and keyboard settings on a fresh registry (unless
// `fresh_registry` is false), points "Directory" at `first_dir` (when not
// empty) and the source tree's data directory, and runs keyboard_init.
void init_modules(const std::string &first_dir = "", bool fresh_registry = true);

// The key value of a host key name.
int key(const char *name);

// Whether the published matrix has the key at (row, column) down, checked in
// both the row and the column words.
bool down(int row, int column);

// The keyboard on a bare main-CPU clock: alarms and interrupt lines of its own
// take the machine's place for the test, the keyboard modules are set up as
// init_modules does, and every published matrix is counted.
class KeyboardMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static int publish_count;
    alarm_context_t *alarms = nullptr;
    interrupt_status_t *status = nullptr;

    std::optional<okra_test::BareMainCpu> cpu;

private:
    static void count_publish(const keyboard_matrix_t *);
};

}  // namespace keyboard_test
