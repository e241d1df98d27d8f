// The status bar's shared record and the emulator's reports into it. The
// reports never touch a widget; those that need an immediate redraw (tape
// buttons and motor, joystick lines) post it to the UI thread.
#include <cstdio>
#include <cstring>

#include "drive/core/drive_check.h"
#include "framework/settings/resources.h"
#include "ui/window/canvas_host.h"
#include "ui/core/ui.h"
#include "ui/core/uithread.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/statusbar/uistatusbar_internal.h"

// Collects what the emulator reports about tapes, joysticks, drives and messages in one record,
// and turns drive numbers into display text. A report takes this lock, stores its values and, for
// messages and drives, raises a changed flag beside them. Tape button, motor and joystick reports
// compare old and new values instead and post a redraw when they differ. The lock is not
// recursive, so nothing that takes it may be called while it is held; redraws are posted after it
// is released.
std::mutex statusbar_lock;
// Everything starts at zero except these two fields. With drives_changed already true, the drives
// count as changed before the first status report arrives.
ui_statusbar_state_t statusbar_state = [] {
    ui_statusbar_state_t s{};
    s.active_ports = -1;
    s.drives_changed = true;
    return s;
}();

namespace {

// Posted: the tape indicators (data: port) or a joystick indicator (data:
// port + 16) of every bar are drawn again.
void post_redraw(int what)
{
    // Without an active GTK interface there is nobody to draw, and the stored values are enough.
    if (ui_gtk_active()) {
        // The number travels inside the pointer and nothing is allocated. Tape port 1 is sent as 1
        // and joystick port 1 as 17, so tape ports have to stay below 16 for the two ranges not to
        // meet.
        ui_post(ui_statusbar_redraw_indicator, reinterpret_cast<void *>(static_cast<intptr_t>(what)));
    }
}

// Common path for tape buttons and motor; field is one of the per-port arrays in statusbar_state.
// Ports out of range are dropped, and repeating the same value posts nothing.
void store_tape(int *field, int port, int value)
{
    if (port < 0 || port >= STATUSBAR_TAPE_PORTS) {
        return;
    }
    bool changed;
    {
        // The inner block ends the lock before the redraw is posted. The old value must be
        // compared before it is overwritten.
        std::lock_guard<std::mutex> guard(statusbar_lock);
        changed = field[port] != value;
        field[port] = value;
    }
    if (changed) {
        post_redraw(port);
    }
}

}  // namespace

bool statusbar_type_is_dual(int drive_type)
{
    return drive_check_dual(drive_type);
}

// Decides whether the track text carries a side number. Any type not listed, including 0 for no
// drive, counts as one-sided.
bool statusbar_type_is_two_sided(int drive_type)
{
    switch (drive_type) {
    case 1571: case 1573: case 1581: case 2000: case 4000: case 8250:
        return true;
    default:
        return false;
    }
}

// Index 1 with drive 1 gives "9:1" on a dual type and "9" on any other.
void statusbar_format_unit(char *out, size_t size, unsigned int unit_index, unsigned int drive,
                           int drive_type)
{
    if (statusbar_type_is_dual(drive_type)) {
        snprintf(out, size, "%u:%u", unit_index + 8, drive);
    } else {
        snprintf(out, size, "%u", unit_index + 8);
    }
}

void statusbar_format_track(char *out, size_t size, unsigned int half_track, unsigned int side,
                            int drive_type)
{
    // Positions are counted in half tracks: 35 becomes 17.5, shown as " 1:17.5" on side 1 of a
    // two-sided type and as " 17.5" otherwise. Padding to four characters, with zeros or spaces,
    // keeps the width steady below track 100.
    double track = half_track * 0.5;
    if (statusbar_type_is_two_sided(drive_type)) {
        snprintf(out, size, " %u:%04.1lf", side, track);
    } else {
        snprintf(out, size, " %4.1lf", track);
    }
}

// Mixes a drive's two LEDs into one colour. A color entry of 0 adds to red and any other to green,
// with 1000 as full strength: colors {0, 1} with intensities {250, 1000} give red 0.25 and green
// 1.0. Two LEDs of the same colour add up.
void statusbar_led_rgb(const int color[2], const int intensity[2], double *red, double *green)
{
    *red = 0;
    *green = 0;
    for (int i = 0; i < 2; i++) {
        (color[i] ? *green : *red) += intensity[i] / 1000.0;
    }
}

// Replaces the previous message, cut to the size of the buffer. Null is stored as an empty text.
void ui_display_statustext(const char *text, bool fade_out)
{
    std::lock_guard<std::mutex> guard(statusbar_lock);
    snprintf(statusbar_state.message, sizeof statusbar_state.message, "%s",
             text != nullptr ? text : "");
    statusbar_state.message_changed = true;
    statusbar_state.message_fades = fade_out;
}

void ui_display_tape_control_status(int port, int status)
{
    store_tape(statusbar_state.tape_control, port, status);
}

void ui_display_tape_motor_status(int port, int motor)
{
    store_tape(statusbar_state.tape_motor, port, motor);
}

// The counter is only stored. No flag is raised and no redraw is posted.
void ui_display_tape_counter(int port, int counter)
{
    if (port >= 0 && port < STATUSBAR_TAPE_PORTS) {
        std::lock_guard<std::mutex> guard(statusbar_lock);
        statusbar_state.tape_counter[port] = counter;
    }
}

// The array passed in is read from index 1, so it needs STATUSBAR_JOYPORTS + 1 entries. The lock
// is taken anew for each port, so that it is free whenever a redraw is posted.
void ui_display_joyport(const uint16_t *joyport)
{
    for (int port = 0; port < STATUSBAR_JOYPORTS; port++) {
        bool changed;
        {
            std::lock_guard<std::mutex> guard(statusbar_lock);
            changed = statusbar_state.joyport[port] != joyport[port + 1];
            statusbar_state.joyport[port] = joyport[port + 1];
        }
        if (changed) {
            post_redraw(port + 16);
        }
    }
}

void statusbar_report_drive_led(unsigned int unit_index, unsigned int drive, unsigned int pwm1,
                                unsigned int pwm2)
{
    if (unit_index >= STATUSBAR_UNITS || drive > 1) {
        return;
    }
    std::lock_guard<std::mutex> guard(statusbar_lock);
    statusbar_state.led_intensity[unit_index][drive][0] = (int)pwm1;
    statusbar_state.led_intensity[unit_index][drive][1] = (int)pwm2;
    statusbar_state.led_changed[unit_index][drive] = true;
}

void statusbar_report_drive_track(unsigned int unit_index, unsigned int drive,
                                  unsigned int half_track, unsigned int side)
{
    if (unit_index >= STATUSBAR_UNITS || drive > 1) {
        return;
    }
    std::lock_guard<std::mutex> guard(statusbar_lock);
    // The type comes from the last drive status report and decides the form of both texts, so
    // statusbar_report_drive_status has to run first for them to match the drive.
    int type = statusbar_state.drive_type[unit_index];
    statusbar_format_unit(statusbar_state.unit_text[unit_index][drive],
                          sizeof statusbar_state.unit_text[0][0], unit_index, drive, type);
    statusbar_format_track(statusbar_state.track_text[unit_index][drive],
                           sizeof statusbar_state.track_text[0][0], half_track, side, type);
    statusbar_state.unit_text_changed[unit_index][drive] = true;
    statusbar_state.track_text_changed[unit_index][drive] = true;
}

void statusbar_report_drive_status(unsigned int true_emulation, const unsigned int *led_colors)
{
    std::lock_guard<std::mutex> guard(statusbar_lock);
    ui_statusbar_state_t &s = statusbar_state;
    for (int unit = 0; unit < STATUSBAR_UNITS; unit++) {
        // Units whose bit is clear keep their earlier LED values.
        if ((true_emulation & (1u << unit)) == 0) {
            continue;
        }
        unsigned int colors = led_colors != nullptr ? led_colors[unit] : 0;
        for (int drive = 0; drive < 2; drive++) {
            // Bit 0 is the first LED's colour and bit 1 the second's: a value of 2 gives {0, 1},
            // red and green in statusbar_led_rgb.
            s.led_color[unit][drive][0] = colors & 1;
            s.led_color[unit][drive][1] = (colors >> 1) & 1;
            s.led_intensity[unit][drive][0] = 0;
            s.led_intensity[unit][drive][1] = 0;
        }
    }
    s.dual_changed = 0;
    int enabled = 0;
    for (int unit = 0; unit < STATUSBAR_UNITS; unit++) {
        int type = 0;
        if (resources_get_int_sprintf("Drive%dType", &type, unit + 8) < 0) {
            type = 0;
        }
        // Compares against the stored type, so this must come before the assignment below. Only a
        // switch between single and dual sets the unit's bit.
        if (statusbar_type_is_dual(type) != statusbar_type_is_dual(s.drive_type[unit])) {
            s.dual_changed |= 1 << unit;
        }
        s.drive_type[unit] = type;
        if (type != 0) {
            enabled |= 1 << unit;
        }
    }
    // drives_changed is raised but never cleared here, so a change stays pending even if a later
    // report brings nothing new.
    if ((int)true_emulation != s.true_emulation || enabled != s.drives_enabled
        || s.dual_changed != 0) {
        s.true_emulation = (int)true_emulation;
        s.drives_enabled = enabled;
        s.drives_changed = true;
    }
}

void ui_display_volume(int vol)
{
}

void ui_set_tape_status(int port, int tape_status)
{
}

void ui_display_tape_current_image(int port, const char *image)
{
}
