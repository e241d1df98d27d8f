// The cartridge pages' shared widgets. The image block keeps its state as
// the private record of a string mediator on its grid; the file name is
// committed on focus loss, Tab, Return and from the chooser, and a refused
// name is reported and replaced by the setting's value.
#include "ui/widgets/cartimagewidget.h"

#include <cstdlib>
#include <string>

#include "cart/core/cartridge.h"
#include "cart/io/clockport.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets_internal.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"

namespace {

// Builds the controls of a cartridge page and passes user changes on to the settings or the
// cartridge code. For the image block, this record is the data of the signal handlers: the entry,
// the chooser and the buttons all reach the cartridge id, image number and mediator through it.
// Open and save choosers do not block; they are shown, and their response handler finishes the
// work later. The enable button and the device list stand apart from this record: they undo a
// refused change themselves, with their own handler blocked.
struct cart_image_state {
    mediator_t *mediator;
    GtkWidget *entry;   // NULL without a file-name setting
    GtkWidget *flush;   // NULL when absent
    GtkWidget *save;
    GtkWidget *extra;   // option check buttons, one per row
    // Also the grid row that the next check button goes into.
    int extra_rows;
    int cart_id;
    char *cart_name;
    int image;          // 1 to 4
    // Word for the image in titles and messages, such as "primary"; an owned copy.
    char *tag;
    GtkWidget *chooser;  // the open image chooser, NULL when none
};

constexpr int IMAGE_MIN = 1;
constexpr int IMAGE_MAX = 4;

// Indexed by image number minus one, so image 2 is "secondary".
const char *const default_tags[] = {"primary", "secondary", "tertiary", "quaternary"};

// The folder and file every image chooser starts from.
gchar *last_folder = nullptr;
// Both strings are shared by the image widgets and outlive them; cart_image_widget_shutdown gives
// them up.
gchar *last_file = nullptr;

void state_free(gpointer data)
{
    auto *s = static_cast<cart_image_state *>(data);
    // An open chooser has this record as its handler data, so it must go before the record is
    // freed.
    resource_dialog_close(&s->chooser);
    g_free(s->cart_name);
    g_free(s->tag);
    g_free(s);
}

// Lets a missing string count as empty, since building or comparing a std::string from NULL is
// undefined.
const char *or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// The top-level window of a widget, or NULL when it is in none.
GtkWindow *window_of(GtkWidget *widget)
{
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    // For a widget outside any window GTK returns its topmost ancestor, which need not be a
    // window, hence both tests.
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Asks the cartridge code afresh what can be saved or flushed now. Images 3 and 4 have no such
// calls, so their buttons stay greyed out; buttons that were not requested are NULL and are
// skipped.
void update_buttons(cart_image_state *s)
{
    bool save = false, flush = false;
    if (s->image == 1) {
        save = cartridge_can_save_image(s->cart_id) != 0;
        flush = cartridge_can_flush_image(s->cart_id) != 0;
    } else if (s->image == 2) {
        save = cartridge_can_save_secondary_image(s->cart_id) != 0;
        flush = cartridge_can_flush_secondary_image(s->cart_id) != 0;
    }
    if (s->save != nullptr) {
        gtk_widget_set_sensitive(s->save, save);
    }
    if (s->flush != nullptr) {
        gtk_widget_set_sensitive(s->flush, flush);
    }
}

// Writes `text` as the image file name unless the setting holds it already.
// A refusal is reported and the entry shows the setting's value again.
bool commit_filename(cart_image_state *s, const char *text)
{
    std::string wanted = or_empty(text);  // may be the entry's own text
    // An unchanged name ends here without setting anything, so merely passing through the field
    // has no effect on the image.
    bool ok = wanted == or_empty(mediator_update_string(s->mediator))
              || mediator_set_string(s->mediator, wanted.c_str());
    if (!ok) {
        // The old value goes back before the message appears. If the dialog takes the focus, the
        // focus-out handler then commits the restored text and not the refused name. Changing the
        // text also invalidates the entry's own string, so the message uses the copy.
        gtk_entry_set_text(GTK_ENTRY(s->entry),
                           or_empty(mediator_get_current_string(s->mediator)));
        char title[256];
        g_snprintf(title, sizeof title, "%s Error", s->cart_name);
        okra_gtk3_message_error(window_of(s->entry), title,
                                "Failed to set '%s' as the %s image file.", wanted.c_str(),
                                s->tag);
    }
    // Runs after a refusal too, as the failed attempt may have changed what the cartridge can do.
    update_buttons(s);
    return ok;
}

gboolean on_filename_focus_out_event(GtkWidget *entry, GdkEvent *event, gpointer data)
{
    commit_filename(static_cast<cart_image_state *>(data), gtk_entry_get_text(GTK_ENTRY(entry)));
    // FALSE lets GTK's own focus handling go on, which the entry needs.
    return FALSE;
}

gboolean on_filename_key_press_event(GtkWidget *entry, GdkEventKey *event, gpointer data)
{
    switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        // Tab also moves the focus, so a second commit follows from the focus-out handler. It
        // finds the name already set, or after a refusal the restored one, and does nothing more.
        commit_filename(static_cast<cart_image_state *>(data),
                        gtk_entry_get_text(GTK_ENTRY(entry)));
        break;
    default:
        break;
    }
    // The key is passed on in either case, so typing and moving the focus work as usual.
    return FALSE;
}

// A file chooser of the image choosers' kind, started in the last folder.
GtkWidget *image_chooser_new(cart_image_state *s, const char *title_format,
                             GtkFileChooserAction action, const char *accept,
                             const char *other, GtkResponseType other_response)
{
    char title[256];
    // The format must hold exactly two %s, first for the cartridge name, then for the tag.
    g_snprintf(title, sizeof title, title_format, s->cart_name, s->tag);
    GtkWidget *chooser = gtk_file_chooser_dialog_new(title, ui_get_active_window(), action, accept,
                                                     GTK_RESPONSE_ACCEPT, other, other_response,
                                                     nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    lastdir_set(chooser, &last_folder, &last_file);
    // Remembers the chooser in the record so that state_free can close it if the page goes away
    // first.
    resource_dialog_track(&s->chooser, chooser);
    return chooser;
}

// The chosen file, or NULL unless the chooser was accepted.
gchar *accepted_file(GtkWidget *chooser, gint response)
{
    // The file name is newly allocated, and the response handlers free it.
    return response == GTK_RESPONSE_ACCEPT
               ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
               : nullptr;
}

void on_open_response(GtkWidget *chooser, gint response, gpointer data)
{
    auto *s = static_cast<cart_image_state *>(data);
    gchar *file = accepted_file(chooser, response);
    // The entry and the remembered folder change only after the setting took the name. A cancelled
    // chooser gives NULL and skips the commit.
    if (file != nullptr && commit_filename(s, file)) {
        gtk_entry_set_text(GTK_ENTRY(s->entry), file);
        // Puts the cursor at the end, so that the file name shows rather than the start of a long
        // path.
        gtk_editable_set_position(GTK_EDITABLE(s->entry), -1);
        lastdir_update(chooser, &last_folder, &last_file);
    }
    // g_free accepts the NULL of a cancelled chooser.
    g_free(file);
    gtk_widget_destroy(chooser);
}

void on_filename_icon_press(GtkEntry *entry, GtkEntryIconPosition position, GdkEvent *event,
                            gpointer data)
{
    auto *s = static_cast<cart_image_state *>(data);
    GtkWidget *chooser = image_chooser_new(s, "Select %s %s image", GTK_FILE_CHOOSER_ACTION_OPEN,
                                           "Open", "Close", GTK_RESPONSE_REJECT);
    ui_signal_connect_locked(chooser, "response", G_CALLBACK(on_open_response), s,
                             "\"response\"[G_CALLBACK(on_open_response)]");
    // Returns at once; the choice arrives later in on_open_response. The "Close" button answers
    // with a reject, which gives no file.
    gtk_widget_show(chooser);
}

void on_save_response(GtkWidget *chooser, gint response, gpointer data)
{
    auto *s = static_cast<cart_image_state *>(data);
    gchar *file = accepted_file(chooser, response);
    if (file != nullptr) {
        // Starts as failure, so images 3 and 4, which are only logged below, also reach the error
        // message.
        int result = -1;
        if (s->image == 1) {
            result = cartridge_save_image(s->cart_id, file);
        } else if (s->image == 2) {
            result = cartridge_save_secondary_image(s->cart_id, file);
        } else {
            log_error(LOG_DEFAULT, "%s(): saving of %s cartridge image is not implemented.",
                      "on_save_response", s->tag);
        }
        if (result == 0) {
            // Only a successful save changes the folder the next chooser starts in.
            lastdir_update(chooser, &last_folder, &last_file);
        } else {
            // The chooser goes away now: the report stays on the chooser's parent.
            char title[256];
            g_snprintf(title, sizeof title, "%s Error", s->cart_name);
            okra_gtk3_message_error(okra_gtk3_report_parent(chooser), title,
                                    "Failed to save %s %s image as '%s'.", s->cart_name, s->tag,
                                    file);
        }
        g_free(file);
    }
    // Reached for each response, whether saved, failed or cancelled, since a GTK dialog does not
    // go away by itself after a response.
    gtk_widget_destroy(chooser);
}

void on_save_clicked(GtkWidget *button, gpointer data)
{
    auto *s = static_cast<cart_image_state *>(data);
    GtkWidget *chooser = image_chooser_new(s, "Save %s %s image as ..",
                                           GTK_FILE_CHOOSER_ACTION_SAVE, "Save", "Cancel",
                                           GTK_RESPONSE_CANCEL);
    ui_signal_connect_locked(chooser, "response", G_CALLBACK(on_save_response), s,
                             "\"response\"[G_CALLBACK(on_save_response)]");
    gtk_widget_show(chooser);
}

void on_flush_clicked(GtkWidget *button, gpointer data)
{
    auto *s = static_cast<cart_image_state *>(data);
    // Stays at failure for images 3 and 4, so the user sees a message besides the log entry.
    int result = -1;
    if (s->image == 1) {
        result = cartridge_flush_image(s->cart_id);
    } else if (s->image == 2) {
        result = cartridge_flush_secondary_image(s->cart_id);
    } else {
        log_error(LOG_DEFAULT, "%s(): flushing of %s cartridge image is not implemented.",
                  "on_flush_clicked", s->tag);
    }
    if (result != 0) {
        char title[256];
        g_snprintf(title, sizeof title, "%s Error", s->cart_name);
        okra_gtk3_message_error(window_of(button), title, "Failed to flush %s %s image",
                                s->cart_name, s->tag);
    }
}

// Called only when there is a file-name setting; it fills in s->entry, which the commit and
// chooser handlers rely on.
GtkWidget *filename_row(cart_image_state *s)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), "Image file");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    s->entry = gtk_entry_new();
    gtk_widget_set_hexpand(s->entry, TRUE);
    // The icon inside the entry opens the chooser; there is no separate browse button.
    gtk_entry_set_icon_from_icon_name(GTK_ENTRY(s->entry), GTK_ENTRY_ICON_SECONDARY,
                                      "document-open-symbolic");
    char tooltip[256];
    g_snprintf(tooltip, sizeof tooltip, "Select %s image file", s->tag);
    gtk_entry_set_icon_tooltip_text(GTK_ENTRY(s->entry), GTK_ENTRY_ICON_SECONDARY, tooltip);
    gtk_entry_set_text(GTK_ENTRY(s->entry), or_empty(mediator_get_current_string(s->mediator)));
    gtk_grid_attach(GTK_GRID(grid), s->entry, 1, 0, 1, 1);
    ui_signal_connect_locked(s->entry, "focus-out-event", G_CALLBACK(on_filename_focus_out_event),
                             s, "\"focus-out-event\"[G_CALLBACK(on_filename_focus_out_event)]");
    ui_signal_connect_locked(s->entry, "key-press-event", G_CALLBACK(on_filename_key_press_event),
                             s, "\"key-press-event\"[G_CALLBACK(on_filename_key_press_event)]");
    ui_signal_connect_locked(s->entry, "icon-press", G_CALLBACK(on_filename_icon_press), s,
                             "\"icon-press\"[G_CALLBACK(on_filename_icon_press)]");
    return grid;
}

// Creates only the requested buttons. The field of the other one stays NULL from the zeroed
// record, which update_buttons checks for.
GtkWidget *button_box(cart_image_state *s, gboolean flush_button, gboolean save_button)
{
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    gtk_widget_set_halign(box, GTK_ALIGN_END);
    gtk_widget_set_hexpand(box, TRUE);
    if (save_button) {
        s->save = gtk_button_new_with_label("Save image as ..");
        gtk_container_add(GTK_CONTAINER(box), s->save);
        ui_signal_connect_locked(s->save, "clicked", G_CALLBACK(on_save_clicked), s,
                                 "\"clicked\"[G_CALLBACK(on_save_clicked)]");
    }
    if (flush_button) {
        s->flush = gtk_button_new_with_label("Flush image");
        gtk_container_add(GTK_CONTAINER(box), s->flush);
        ui_signal_connect_locked(s->flush, "clicked", G_CALLBACK(on_flush_clicked), s,
                                 "\"clicked\"[G_CALLBACK(on_flush_clicked)]");
    }
    return box;
}

// The widget's own change handler, kept as "HandlerId".
void set_handler_id(GtkWidget *widget, gulong handler)
{
    // Stored on the widget itself so that a change handler can find its own id and block itself
    // while it puts a value back.
    g_object_set_data(G_OBJECT(widget), "HandlerId", GSIZE_TO_POINTER(handler));
}

gulong handler_id(GtkWidget *widget)
{
    return (gulong)GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), "HandlerId"));
}

void on_cart_enable_check_button_toggled(GtkWidget *button, gpointer data)
{
    int id = GPOINTER_TO_INT(data);
    gboolean on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
    // A negative result means the cartridge code refused the change, and the button must return to
    // its former state.
    if ((on ? cartridge_enable(id) : cartridge_disable(id)) < 0) {
        gulong handler = handler_id(button);
        // Without the block, resetting the button would emit "toggled" again: after a failed
        // enable, unticking would call cartridge_disable.
        g_signal_handler_block(button, handler);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), !on);
        g_signal_handler_unblock(button, handler);
    }
}

// Entries are found by their id as decimal text, so device 3 is "3". If the list has no such id,
// GTK leaves the selection as it is.
void select_device(GtkWidget *combo, int id)
{
    char text[32];
    g_snprintf(text, sizeof text, "%d", id);
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), text);
}

void on_device_changed(GtkWidget *combo, gpointer data)
{
    const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo));
    // There is no id when nothing is selected, and then there is nothing to store.
    if (id == nullptr || *id == '\0') {
        return;
    }
    char *end = nullptr;
    long value = strtol(id, &end, 10);
    // The whole text must be a number; something like "12x" is ignored.
    if (*end != '\0') {
        return;
    }
    const char *name = resource_widget_get_resource_name(combo);
    int now = 0;
    // The setting is read back only when the new value was refused. If that read fails too, the
    // list keeps the user's choice, as there is no known value to show.
    if (resources_set_int(name, (int)value) < 0 && resources_get_int(name, &now) == 0) {
        // Refused: show the device the setting holds.
        gulong handler = handler_id(combo);
        g_signal_handler_block(combo, handler);
        select_device(combo, now);
        g_signal_handler_unblock(combo, handler);
    }
}

}  // namespace

GtkWidget *cart_enable_check_button_new(const char *cart_name, int cart_id)
{
    char label[256];
    g_snprintf(label, sizeof label, "Enable %s emulation", cart_name);
    GtkWidget *button = gtk_check_button_new_with_label(label);
    // Set before the handler is connected, so that showing the present state does not enable the
    // cartridge again.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), cartridge_type_enabled(cart_id) != 0);
    gulong handler = ui_signal_connect_locked(
        button, "toggled", G_CALLBACK(on_cart_enable_check_button_toggled),
        GINT_TO_POINTER(cart_id), "\"toggled\"[G_CALLBACK(on_cart_enable_check_button_toggled)]");
    // The toggle handler needs this id to undo a refused change.
    set_handler_id(button, handler);
    return button;
}

GtkWidget *cart_image_widget_new(int cart_id, const char *cart_name, int image, const char *tag,
                                 const char *resource, gboolean flush_button,
                                 gboolean save_button)
{
    // The range check also protects the lookup in default_tags below, whose index runs from 0 to
    // 3. Callers get NULL for other numbers.
    if (image < IMAGE_MIN || image > IMAGE_MAX) {
        log_error(LOG_DEFAULT, "%s: invalid image number %d, valid range is %d-%d.",
                  "cart_image_widget_new", image, IMAGE_MIN, IMAGE_MAX);
        return nullptr;
    }
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 8);
    // Zeroed memory matters: the optional widgets and the chooser start as NULL and the count of
    // check rows as 0.
    auto *s = g_new0(cart_image_state, 1);
    s->mediator = mediator_new(grid, resource, G_TYPE_STRING);
    // From here on the mediator holds the record and frees it with state_free, so it must not be
    // freed anywhere else.
    mediator_set_data(s->mediator, s, state_free);
    s->cart_id = cart_id;
    s->cart_name = g_strdup(cart_name);
    s->image = image;
    // The tag is copied in both cases, so that state_free can release it without knowing where it
    // came from.
    s->tag = g_strdup(tag != nullptr ? tag : default_tags[image - 1]);

    GtkWidget *title = gtk_label_new(nullptr);
    // Escaping keeps a name with an ampersand or angle bracket from breaking the markup.
    char *markup = g_markup_printf_escaped("<b>%s %s image</b>", cart_name, s->tag);
    gtk_label_set_markup(GTK_LABEL(title), markup);
    g_free(markup);
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), title, 0, 0, 2, 1);
    int row = 1;
    // Without a setting the file row is left out and the check buttons move up: they start in row
    // 2 with it and in row 1 without.
    if (resource != nullptr) {
        gtk_grid_attach(GTK_GRID(grid), filename_row(s), 0, row++, 2, 1);
    }
    s->extra = gtk_grid_new();
    gtk_grid_attach(GTK_GRID(grid), s->extra, 0, row, 1, 1);
    if (flush_button || save_button) {
        // Beside the check buttons, in the same row, so both columns grow downwards together.
        gtk_grid_attach(GTK_GRID(grid), button_box(s, flush_button, save_button), 1, row, 1, 1);
    }
    // Gives the buttons their first state; until now they would be clickable whatever the
    // cartridge allows.
    update_buttons(s);
    return grid;
}

// Adds an option below the ones added before and returns it, so the caller can adjust or connect
// it. A widget without an image record gives NULL.
GtkWidget *cart_image_widget_append_check(GtkWidget *widget, const char *resource,
                                          const char *label)
{
    auto *s = static_cast<cart_image_state *>(mediator_get_data_w(widget));
    if (s == nullptr) {
        return nullptr;
    }
    GtkWidget *check = okra_gtk3_resource_check_button_new(resource, label);
    // Starting from 0, each call takes the next free row.
    gtk_grid_attach(GTK_GRID(s->extra), check, 0, s->extra_rows++, 1, 1);
    return check;
}

// For pages that change the cartridge by other means, such as an enable button, after which saving
// or flushing may have become possible or impossible.
void cart_image_widget_update_buttons(GtkWidget *widget)
{
    auto *s = static_cast<cart_image_state *>(mediator_get_data_w(widget));
    if (s != nullptr) {
        update_buttons(s);
    }
}

void cart_image_widget_shutdown(void)
{
    // Done here and not in state_free because other image widgets may still use the same folder
    // and file.
    lastdir_shutdown(&last_folder, &last_file);
}

GtkWidget *clockport_device_widget_create(const char *resource)
{
    int value = 0;
    if (resources_get_int(resource, &value) < 0) {
        // A setting that cannot be read is treated as device 0.
        value = 0;
    }
    GtkWidget *combo = gtk_combo_box_text_new();
    // The change handler gets no data of its own and finds the setting through this name.
    resource_widget_set_resource_name(combo, resource);
    // The device table ends at the first negative id.
    for (int i = 0; clockport_supported_devices[i].id >= 0; i++) {
        char id[32];
        g_snprintf(id, sizeof id, "%d", (int)clockport_supported_devices[i].id);
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), id,
                                  clockport_supported_devices[i].name);
    }
    // Selecting comes after filling, since only an existing entry can be chosen, and before
    // connecting, so that the first selection is not written back to the setting.
    select_device(combo, value);
    set_handler_id(combo, ui_signal_connect_locked(combo, "changed", G_CALLBACK(on_device_changed),
                                                   nullptr,
                                                   "\"changed\"[G_CALLBACK(on_device_changed)]"));
    return combo;
}
