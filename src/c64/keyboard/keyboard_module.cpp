// Keyboard module: settings, options, start-up, event playback and the
// "KEYBOARD" snapshot module.
#include <cstring>

#include "c64/keyboard/kbdbuf.h"
#include "c64/keyboard/keyboard_deps.h"
#include "c64/keyboard/keyboard_private.h"
#include "framework/settings/cmdline.h"
#include "framework/snapshot/snapshot.h"
#include "ui/window/kbd.h"

namespace {

// Sets up the keyboard module and moves whole key matrices in and out of it. keyboard_init resets
// the shared kbd state but keeps the registered callbacks. Recorded events overwrite the latch and
// network events the network matrix; both copy only rows, derive the columns from them and then
// publish. Snapshots bypass those two and save or replace the published matrix directly.
int kbd_statusbar_enabled = 0;

int set_kbd_statusbar(int value, void *param)
{
    (void)param;
    kbd_statusbar_enabled = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"KbdStatusbar", 0, RES_SHARING_LOCAL, 0, &kbd_statusbar_enabled, set_kbd_statusbar, nullptr},
    RESOURCE_INT_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-kbdstatusbar", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "KbdStatusbar",
     (resource_value_t)1, nullptr, "Enable keyboard-status bar", nullptr},
    {"+kbdstatusbar", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "KbdStatusbar",
     (resource_value_t)0, nullptr, "Disable keyboard-status bar", nullptr},
    CMDLINE_LIST_END,
};

constexpr const char *SNAP_MODULE_NAME = "KEYBOARD";
constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 1;

// Transposes the row words into column words so that both views agree: rows[2] = 0x10 has bit 4
// set and gives cols[4] = 0x04. Each column is zeroed first, so no key from an earlier matrix
// stays down.
void rebuild_columns(const uint32_t *rows, uint32_t *cols)
{
    for (int c = 0; c < KBD_COLS; c++) {
        cols[c] = 0;
        for (int r = 0; r < KBD_ROWS; r++) {
            if (rows[r] & (1u << c)) {
                cols[c] |= 1u << r;
            }
        }
    }
}

}  // namespace

int keyboard_resources_init(void)
{
    // The typed-text buffer's settings and options come with the keyboard's.
    if (resources_register_int(resources_int) < 0 || keyboard_keymap_resources_init() < 0) {
        return -1;
    }
    return kbdbuf_resources_init();
}

int keyboard_cmdline_options_init(void)
{
    if (keyboard_keymap_cmdline_options_init() < 0) {
        return -1;
    }
    if (cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    return kbdbuf_cmdline_options_init();
}

void keyboard_init(void)
{
    keyboard_log = log_open("Keyboard");
    // Everything starts released; the registered callbacks stay.
    auto machine_callback = kbd.machine_callback;
    auto keypad_callback = kbd.joy_keypad_callback;
    // The reset also nulls both alarm pointers, so whatever creates the alarms has to run after
    // it.
    kbd = kbd_state_t{};
    kbd.machine_callback = machine_callback;
    kbd.joy_keypad_callback = keypad_callback;
    kbd.last_sym = -1;
    kbd.last_mod = -1;
    kbd.last_pressed = -1;
    keyboard_alarms_init();
    keyboard_custom_keys_init();
    kbd_host_init();
    keyboard_keymap_init();
}

void keyboard_shutdown(void)
{
    keyboard_keymap_shutdown();
}

int keyboard_statusbar_enabled(void)
{
    return kbd_statusbar_enabled;
}

// data must point to 16 row words (64 bytes). The latch's shift-lock field keeps its value.
void keyboard_event_playback(uint64_t offset, void *data)
{
    (void)offset;
    memcpy(kbd.latch.rows, data, sizeof kbd.latch.rows);
    rebuild_columns(kbd.latch.rows, kbd.latch.cols);
    keyboard_matrix_publish();
}

void keyboard_event_delayed_playback(void *data)
{
    memcpy(kbd.network.rows, data, sizeof kbd.network.rows);
    rebuild_columns(kbd.network.rows, kbd.network.cols);
    // A clear requested through keyboard_event_clear_playback waits until the next network matrix
    // arrives, and is carried out once, before the publish.
    if (kbd.clear_pending) {
        keyboard_clear_all();
        kbd.clear_pending = false;
    }
    keyboard_matrix_publish();
}

void keyboard_event_clear_playback(void)
{
    kbd.clear_pending = true;
}

void keyboard_event_unused_playback(int value)
{
    (void)value;
}

int keyboard_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, SNAP_MODULE_NAME, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Rows go before columns, the order in which the reader takes them back.
    if (snapshot_module_write_dword_array(m, kbd.published.rows, KBD_ROWS) < 0
        || snapshot_module_write_dword_array(m, kbd.published.cols, KBD_COLS) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int keyboard_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, SNAP_MODULE_NAME, &major, &minor);
    if (m == nullptr) {
        // A module that can't be opened is not an error: the matrix stays as it is and success is
        // reported.
        return 0;
    }
    // With version 1.1 here, 1.0 and 1.1 are accepted, while 1.2 and 2.0 are refused.
    if (major > SNAP_MAJOR || (major == SNAP_MAJOR && minor > SNAP_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // Reading into a local copy keeps the published matrix whole when either array fails to load.
    keyboard_matrix_t loaded{};
    if (snapshot_module_read_dword_array(m, loaded.rows, KBD_ROWS) < 0
        || snapshot_module_read_dword_array(m, loaded.cols, KBD_COLS) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    kbd.published = loaded;
    return snapshot_module_close(m);
}
