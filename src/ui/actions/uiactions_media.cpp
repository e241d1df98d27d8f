// Action groups of the media: cartridges, the datasette, disk drives with
// their fliplists, and the printers.
#include <gtk/gtk.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "framework/settings/resources.h"
#include "ports/printer/printer.h"
#include "storage/autostart/attach.h"
#include "storage/tape/datasette.h"
#include "storage/autostart/fliplist.h"
#include "storage/tape/tape.h"
#include "ui/core/okra_gtk3.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// The format attribute sits on a separate declaration because GCC rejects it on a function
// definition. With it the compiler checks each call's arguments against the format string.
void status(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Shows a printf-style message in the status bar. The buffer is fixed at 1024 bytes: vsnprintf
// cuts a longer text and still ends it with a zero byte, so a very long image path shortens the
// message and can't overrun the buffer.
void status(const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ui_display_statustext(text, true);
}

// Reads the unit back out of data packed by unit_drive: 10 * 256 + 1 is 2561, and 2561 >> 8 gives
// 10. Data that holds a bare unit number, as in the drive reset rows, must not go through here,
// since 8 >> 8 is 0.
int unit_of(const ui_action_map_t *self)
{
    return (int)(self->data >> 8);
}

// The low byte of the packed data is the drive number: 2561 & 0xff gives 1.
int drive_of(const ui_action_map_t *self)
{
    return (int)(self->data & 0xff);
}

// Packs a unit and a drive into the single data value of a row. The drive has to stay within 0 to
// 255, or it would spill into the unit bits that unit_of reads. Unit 8 with drive 1 becomes 2049.
constexpr intptr_t unit_drive(int unit, int drive)
{
    return unit * 256 + drive;
}

void cart_attach_action(ui_action_map_t *self)
{
    ui_cart_attach_dialog_show(false, nullptr);
}

// The answer decides only whether the cartridge stays registered as the default;
// cart_detach_action detaches the image itself whatever is answered. The action is finished here
// for yes and no alike, because cart_detach_action leaves it open when it asks.
void cart_detach_answered(GtkDialog *dialog, gboolean yes)
{
    if (yes) {
        cartridge_unset_default();
    }
    ui_action_finish(ACTION_CART_DETACH);
}

// Asks about the default cartridge only if "CartridgeType" names one. The setting is read before
// the detach, so the question depends on the state the user started from.
void cart_detach_action(ui_action_map_t *self)
{
    int type = -1;
    if (resources_get_int("CartridgeType", &type) < 0) {
        // A failed read counts as "no default cartridge", whatever the call may have left in the
        // variable, so no question is asked.
        type = -1;
    }
    if (type == -1) {
        // No dialog opens on this path and so no callback will come, which is why the action has
        // to finish here.
        ui_action_finish(self->action);
    } else {
        okra_gtk3_message_confirm(nullptr, cart_detach_answered, "Detach cartridge",
                                  "You're detaching the default cartridge.\n\n"
                                  "Would you also like to unregister this cartridge as the "
                                  "default cartridge?");
    }
    // Reached on both paths and independent of the answer to the question above.
    cartridge_detach_image(-1);
}

void cart_freeze_action(ui_action_map_t *self)
{
    cartridge_trigger_freeze();
}

// The table is handed to ui_actions_register without a count, so the closing ui_action_rows_end
// has to stay last, here and in the tables below.
const ui_action_map_t cartridge_actions[] = {
    ui_action_row(ACTION_CART_ATTACH, cart_attach_action, 0, true, true),
    ui_action_row(ACTION_CART_DETACH, cart_detach_action, 0, true, true),
    ui_action_row(ACTION_CART_FREEZE, cart_freeze_action),
    ui_action_rows_end};

// The tape rows number the ports from 1, and the dialogs and tape_image_detach get that number as
// it is. Only tape_control_action turns it into an index from 0.
void tape_attach_action(ui_action_map_t *self)
{
    ui_tape_attach_dialog_show((int)(self->data & 0xff));
}

void tape_create_action(ui_action_map_t *self)
{
    ui_tape_create_dialog_show((int)(self->data & 0xff));
}

void tape_detach_action(ui_action_map_t *self)
{
    tape_image_detach((unsigned int)(self->data & 0xff));
}

// The low byte is the port and the bits above it are the command. Fast forward on port 2 is stored
// as 2 + 2 * 256 = 514, which comes out here as port index 1 and command 2.
void tape_control_action(ui_action_map_t *self)
{
    datasette_control((int)(self->data & 0xff) - 1, (int)(self->data >> 8));
}

// Builds the ten rows of one port. The factors 0 to 6 are passed on unchanged as the second
// argument of datasette_control, so they must agree with the command numbers it takes; reordering
// the rows is harmless, renumbering them is not. Attach, create and detach use the port alone.
#define TAPE_ROWS(port, ATTACH, CREATE, DETACH, STOP, PLAY, FFWD, REWIND, RECORD, RESET, COUNTER) \
    ui_action_row(ATTACH, tape_attach_action, port, true, true),                               \
        ui_action_row(CREATE, tape_create_action, port, true, true),                           \
        ui_action_row(DETACH, tape_detach_action, port),                                       \
        ui_action_row(STOP, tape_control_action, port + 0 * 256),                              \
        ui_action_row(PLAY, tape_control_action, port + 1 * 256),                              \
        ui_action_row(FFWD, tape_control_action, port + 2 * 256),                              \
        ui_action_row(REWIND, tape_control_action, port + 3 * 256),                            \
        ui_action_row(RECORD, tape_control_action, port + 4 * 256),                            \
        ui_action_row(RESET, tape_control_action, port + 5 * 256),                             \
        ui_action_row(COUNTER, tape_control_action, port + 6 * 256)

const ui_action_map_t datasette_actions[] = {
    TAPE_ROWS(1, ACTION_TAPE_ATTACH_1, ACTION_TAPE_CREATE_1, ACTION_TAPE_DETACH_1,
              ACTION_TAPE_STOP_1, ACTION_TAPE_PLAY_1, ACTION_TAPE_FFWD_1, ACTION_TAPE_REWIND_1,
              ACTION_TAPE_RECORD_1, ACTION_TAPE_RESET_1, ACTION_TAPE_RESET_COUNTER_1),
    TAPE_ROWS(2, ACTION_TAPE_ATTACH_2, ACTION_TAPE_CREATE_2, ACTION_TAPE_DETACH_2,
              ACTION_TAPE_STOP_2, ACTION_TAPE_PLAY_2, ACTION_TAPE_FFWD_2, ACTION_TAPE_REWIND_2,
              ACTION_TAPE_RECORD_2, ACTION_TAPE_RESET_2, ACTION_TAPE_RESET_COUNTER_2),
    ui_action_rows_end};

void smart_attach_action(ui_action_map_t *self)
{
    ui_smart_attach_dialog_show();
}

// The same handler serves all eight attach rows; unit and drive come from the row's data.
void drive_attach_action(ui_action_map_t *self)
{
    ui_disk_attach_dialog_show(unit_of(self), drive_of(self));
}

void drive_create_action(ui_action_map_t *self)
{
    ui_disk_create_dialog_show(8);
}

void drive_detach_action(ui_action_map_t *self)
{
    file_system_detach_disk((unsigned int)unit_of(self), (unsigned int)drive_of(self));
}

void drive_detach_all_action(ui_action_map_t *self)
{
    file_system_detach_disk_all();
}

// The data here is the plain unit number, not a packed pair. Taking 8 away turns units 8 to 11
// into the indexes 0 to 3.
void drive_reset_action(ui_action_map_t *self)
{
    drive_cpu_trigger_reset((unsigned int)(self->data - 8));
}

void fliplist_add_action(ui_action_map_t *self)
{
    unsigned int unit = (unsigned int)unit_of(self);
    fliplist_add_image(unit);
    // The head is read after the add, so that the message can name the image now at the head of
    // the list. A null head gives the failure message.
    const char *head = fliplist_get_head(unit);
    if (head != nullptr) {
        status("Fliplist: added image to unit %u, drive %d: %s.", unit, 0, head);
    } else {
        status("Fliplist: failed to add image to unit %u, drive %d.", unit, 0);
    }
}

void fliplist_remove_action(ui_action_map_t *self)
{
    unsigned int unit = (unsigned int)unit_of(self);
    const char *head = fliplist_get_head(unit);
    // An empty list ends here, which also keeps a null pointer out of the std::string below, where
    // it would be undefined behaviour.
    if (head == nullptr) {
        status("Fliplist: nothing to remove.");
        return;
    }
    // The path is copied before the removal, because the message still needs it when the entry
    // that held it may be gone.
    std::string path = head;
    fliplist_remove(unit, nullptr);
    status("Fliplist: removed image from unit %u, drive %d: %s.", unit, 0, path.c_str());
}

// Serves both directions. The next and previous rows of a unit carry the same data, so only the
// action ID tells them apart: it is compared with the "next" ID of that unit, and anything else
// means previous.
void fliplist_step_action(ui_action_map_t *self)
{
    unsigned int unit = (unsigned int)unit_of(self);
    bool next = self->action == ui_action_id_fliplist_next((int)unit, 0);
    const char *word = next ? "next" : "previous";
    // The direction is passed as 1 for next and 0 for previous. The head is read again afterwards
    // for the message, so it names the image reached by the step.
    if (fliplist_attach_head(unit, next ? 1 : 0)) {
        status("Fliplist: attached %s image to unit %u, drive %d: %s.", word, unit, 0,
               fliplist_get_head(unit));
    } else {
        status("Fliplist: failed to attach %s image to unit %u, drive %d.", word, unit, 0);
    }
}

void fliplist_clear_action(ui_action_map_t *self)
{
    unsigned int unit = (unsigned int)unit_of(self);
    fliplist_clear_list(unit);
    status("Fliplist: Cleared for unit %u, drive %d.", unit, 0);
}

void fliplist_load_action(ui_action_map_t *self)
{
    ui_fliplist_load_dialog_show(unit_of(self));
}

void fliplist_save_action(ui_action_map_t *self)
{
    ui_fliplist_save_dialog_show(unit_of(self));
}

// Builds the attach and detach rows of one unit for drives 0 and 1. For unit 9 the data values are
// 2304 and 2305.
#define DRIVE_ROWS(unit, A0, A1, D0, D1)                                                      \
    ui_action_row(A0, drive_attach_action, unit_drive(unit, 0), true, true),                 \
        ui_action_row(A1, drive_attach_action, unit_drive(unit, 1), true, true),             \
        ui_action_row(D0, drive_detach_action, unit_drive(unit, 0)),                         \
        ui_action_row(D1, drive_detach_action, unit_drive(unit, 1))

// The fliplist rows are packed with drive 0, and their handlers read back only the unit. They
// still need unit_drive, since unit_of expects the unit above the low byte.
#define FLIPLIST_ROWS(unit, ADD, REMOVE, NEXT, PREVIOUS, CLEAR, LOAD, SAVE)                   \
    ui_action_row(ADD, fliplist_add_action, unit_drive(unit, 0)),                            \
        ui_action_row(REMOVE, fliplist_remove_action, unit_drive(unit, 0)),                  \
        ui_action_row(NEXT, fliplist_step_action, unit_drive(unit, 0)),                      \
        ui_action_row(PREVIOUS, fliplist_step_action, unit_drive(unit, 0)),                  \
        ui_action_row(CLEAR, fliplist_clear_action, unit_drive(unit, 0)),                    \
        ui_action_row(LOAD, fliplist_load_action, unit_drive(unit, 0), true, true),          \
        ui_action_row(SAVE, fliplist_save_action, unit_drive(unit, 0), true, true)

// Two forms of data meet in this table: attach, detach and fliplist rows hold a packed unit and
// drive, while the reset rows hold the bare unit that drive_reset_action expects.
const ui_action_map_t drive_actions[] = {
    ui_action_row(ACTION_SMART_ATTACH, smart_attach_action, 0, true, true),
    DRIVE_ROWS(8, ACTION_DRIVE_ATTACH_8_0, ACTION_DRIVE_ATTACH_8_1, ACTION_DRIVE_DETACH_8_0,
               ACTION_DRIVE_DETACH_8_1),
    DRIVE_ROWS(9, ACTION_DRIVE_ATTACH_9_0, ACTION_DRIVE_ATTACH_9_1, ACTION_DRIVE_DETACH_9_0,
               ACTION_DRIVE_DETACH_9_1),
    DRIVE_ROWS(10, ACTION_DRIVE_ATTACH_10_0, ACTION_DRIVE_ATTACH_10_1, ACTION_DRIVE_DETACH_10_0,
               ACTION_DRIVE_DETACH_10_1),
    DRIVE_ROWS(11, ACTION_DRIVE_ATTACH_11_0, ACTION_DRIVE_ATTACH_11_1, ACTION_DRIVE_DETACH_11_0,
               ACTION_DRIVE_DETACH_11_1),
    ui_action_row(ACTION_DRIVE_CREATE, drive_create_action, 0, true, true),
    ui_action_row(ACTION_DRIVE_DETACH_ALL, drive_detach_all_action),
    ui_action_row(ACTION_RESET_DRIVE_8, drive_reset_action, 8),
    ui_action_row(ACTION_RESET_DRIVE_9, drive_reset_action, 9),
    ui_action_row(ACTION_RESET_DRIVE_10, drive_reset_action, 10),
    ui_action_row(ACTION_RESET_DRIVE_11, drive_reset_action, 11),
    FLIPLIST_ROWS(8, ACTION_FLIPLIST_ADD_8_0, ACTION_FLIPLIST_REMOVE_8_0, ACTION_FLIPLIST_NEXT_8_0,
                  ACTION_FLIPLIST_PREVIOUS_8_0, ACTION_FLIPLIST_CLEAR_8_0,
                  ACTION_FLIPLIST_LOAD_8_0, ACTION_FLIPLIST_SAVE_8_0),
    FLIPLIST_ROWS(9, ACTION_FLIPLIST_ADD_9_0, ACTION_FLIPLIST_REMOVE_9_0, ACTION_FLIPLIST_NEXT_9_0,
                  ACTION_FLIPLIST_PREVIOUS_9_0, ACTION_FLIPLIST_CLEAR_9_0,
                  ACTION_FLIPLIST_LOAD_9_0, ACTION_FLIPLIST_SAVE_9_0),
    FLIPLIST_ROWS(10, ACTION_FLIPLIST_ADD_10_0, ACTION_FLIPLIST_REMOVE_10_0,
                  ACTION_FLIPLIST_NEXT_10_0, ACTION_FLIPLIST_PREVIOUS_10_0,
                  ACTION_FLIPLIST_CLEAR_10_0, ACTION_FLIPLIST_LOAD_10_0,
                  ACTION_FLIPLIST_SAVE_10_0),
    FLIPLIST_ROWS(11, ACTION_FLIPLIST_ADD_11_0, ACTION_FLIPLIST_REMOVE_11_0,
                  ACTION_FLIPLIST_NEXT_11_0, ACTION_FLIPLIST_PREVIOUS_11_0,
                  ACTION_FLIPLIST_CLEAR_11_0, ACTION_FLIPLIST_LOAD_11_0,
                  ACTION_FLIPLIST_SAVE_11_0),
    ui_action_rows_end};

void printer_formfeed_action(ui_action_map_t *self)
{
    printer_formfeed((unsigned int)self->data);
}

// The data is the index given to printer_formfeed: printers 4 to 6 map to 0 to 2, and the userport
// printer follows as 3.
const ui_action_map_t printer_actions[] = {
    ui_action_row(ACTION_PRINTER_FORMFEED_4, printer_formfeed_action, 0),
    ui_action_row(ACTION_PRINTER_FORMFEED_5, printer_formfeed_action, 1),
    ui_action_row(ACTION_PRINTER_FORMFEED_6, printer_formfeed_action, 2),
    ui_action_row(ACTION_PRINTER_FORMFEED_USERPORT, printer_formfeed_action, 3),
    ui_action_rows_end};

}  // namespace

// The tables are private to this file, so the four register functions are the way in from outside.
// Each one passes on a table with static lifetime, which stays valid for the whole run.
void ui_actions_register_cartridge(void)
{
    ui_actions_register(cartridge_actions);
}

void ui_actions_register_datasette(void)
{
    ui_actions_register(datasette_actions);
}

void ui_actions_register_drive(void)
{
    ui_actions_register(drive_actions);
}

void ui_actions_register_printer(void)
{
    ui_actions_register(printer_actions);
}
