// The media recording dialog: a screenshot, sound or video driver with its
// options, then a file name, then the picture, the sound recording or the
// video recording. The machine is paused while the dialog is open.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "sound/sound.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/dialogs/uimedia_ffmpeg.h"
#include "video/output/gfxoutput.h"
#include "video/output/screenshot.h"

namespace {

// Leads from a choice of driver to a saved picture or a running recording. The dialog sorts the
// output drivers, builds one stack page per kind of medium and looks at the visible page when Save
// is pressed. Save opens a file chooser whose callback does the work: a screenshot waits for a
// vsync unless the monitor is open, while sound and video are started directly. Widgets and driver
// lists share one state, cleared when the dialog is destroyed; the chosen indices and the folder
// outlast it. Closing the chooser closes the dialog too.
struct sound_format {
    const char *label, *device, *extension;
};
// The position in this table is the value kept in sound_index. The device name goes into a
// resource and the extension into the suggested file name; they differ for AIFF, which records as
// "aiff" into an ".aif" file.
const sound_format sound_formats[] = {{"WAV", "wav", "wav"},
                                      {"AIFF", "aiff", "aif"},
                                      {"VOC", "voc", "voc"},
                                      {"IFF", "iff", "iff"},
                                      {"MP3", "mp3", "mp3"}};

// The number beside each label is the value for the resource combo, and the entry with a null
// label ends the table.
const okra_gtk3_combo_entry_int_t oversize_modes[] = {
    {"scale down", 0},       {"crop left top", 1},    {"crop center top", 2},
    {"crop right top", 3},   {"crop left center", 4}, {"crop center", 5},
    {"crop right center", 6}, {"crop left bottom", 7}, {"crop center bottom", 8},
    {"crop right bottom", 9}, {nullptr, -1}};
const okra_gtk3_combo_entry_int_t undersize_modes[] = {{"scale up", 0}, {"bordize", 1},
                                                       {nullptr, -1}};
const okra_gtk3_combo_entry_int_t multicolor_modes[] = {
    {"Black & White", 0}, {"2 colors", 1}, {"4 colors", 2}, {"Grayscale", 3},
    {"Best cell colors", 4}, {nullptr, -1}};

// Remembered for the whole run.
int screenshot_index = -1;
// Index into sound_formats, or -1 until the sound page is first built and settles on WAV. The
// table is fixed, so a remembered index stays in range.
int sound_index = -1;
// Folder of the last accepted file, shared by the three kinds of chooser; null until a file has
// been chosen.
gchar *last_folder = nullptr;

// Lives from ui_media_dialog_show to on_destroy. The driver pointers are borrowed from the
// gfxoutput list, and the widgets belong to the dialog.
struct media_dialog_state {
    std::vector<gfxoutput_driver_t *> screenshot_drivers;
    std::vector<gfxoutput_driver_t *> video_drivers;
    GtkWidget *dialog, *stack, *screenshot_options, *video_combo, *video_options;
    // Whether the machine was already paused when the dialog opened; on_destroy then leaves it
    // paused.
    bool was_paused;
};
media_dialog_state media;

// The screenshot taken at the end of the next frame.
char *pending_path = nullptr;
// Set together with pending_path and cleared together with it in take_screenshot. A non-null path
// means that a screenshot is still waiting.
char *pending_driver = nullptr;

// Takes over the path it is given and frees it after the message.
void screenshot_error(void *path)
{
    okra_gtk3_message_error(ui_get_active_window(), "Screenshot error",
                            "Failed to write screenshot file '%s.'", static_cast<char *>(path));
    lib_free(path);
}

// Uses up the pending pair: it saves, frees both strings and clears them, which lets
// on_screenshot_file accept the next request.
void take_screenshot(void *)
{
    if (screenshot_save(pending_driver, pending_path, ui_get_active_canvas()) < 0) {
        log_error(LOG_DEFAULT, "Failed to write screenshot file '%s'.", pending_path);
        // The message gets its own copy of the path, because pending_path is freed a few lines
        // below while the posted call may still be waiting.
        ui_post(screenshot_error, lib_strdup(pending_path));
    }
    lib_free(pending_path);
    lib_free(pending_driver);
    pending_path = pending_driver = nullptr;
}

// For callers that hold the main lock. It is released while the widget and whatever goes down with
// it are destroyed, so their destroy handlers start without it, and it is taken again before
// returning.
void destroy_unlocked(GtkWidget *widget)
{
    mainlock_release();
    gtk_widget_destroy(widget);
    mainlock_obtain();
}

void remember_folder(GtkDialog *chooser)
{
    // The chooser returns a newly allocated string, which replaces the old one. When it reports no
    // folder, the earlier one is kept.
    gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    if (folder != nullptr) {
        g_free(last_folder);
        last_folder = folder;
    }
}

void on_screenshot_file(GtkDialog *chooser, gchar *filename, gpointer data)
{
    // A second file chosen while a screenshot is still pending is dropped, so the waiting path and
    // driver are not overwritten. A cancelled chooser arrives here with a null name.
    if (filename != nullptr && pending_path == nullptr) {
        remember_folder(chooser);
        pending_path = okra_gtk3_locale_from_utf8(filename);
        // Both strings are copied because the capture may run after this callback has freed the
        // file name and closed the dialog.
        pending_driver = lib_strdup(static_cast<const char *>(data));
        // With the monitor open the picture is taken straight away and does not wait for a vsync.
        if (monitor_is_open()) {
            take_screenshot(nullptr);
        } else {
            vsync_on_vsync_do(take_screenshot, nullptr);
        }
    }
    g_free(filename);
    // Destroys the chooser in the cancelled case as well, and through chain_destroy the media
    // dialog with it.
    destroy_unlocked(GTK_WIDGET(chooser));
}

void start_sound(const char *path, const char *, const char *device)
{
    // The file path is stored first, so it is already in place when the device name is set.
    resources_set_string("SoundRecordDeviceArg", path);
    resources_set_string("SoundRecordDeviceName", device);
    ui_display_recording(2);  // the time counts from here, not from the chooser
}

// Saving with a video driver is what begins the recording. `path` is the converted name for the
// file functions, and `chosen` is the name as picked, used in the message.
void start_video(const char *path, const char *chosen, const char *driver)
{
    if (screenshot_save(driver, path, ui_get_active_canvas()) < 0) {
        // The chooser takes the media dialog with it: the report goes over
        // the window the media dialog stands on.
        okra_gtk3_message_error(okra_gtk3_report_parent(media.dialog), "OKRA Error",
                                "Failed to write video file '%s'", chosen);
    }
    // Goes by whether a recording is really running and not by the result above. If none is, the
    // stop function resets the recording display, and it would also end a sound recording still in
    // progress.
    if (!screenshot_is_recording()) {
        ui_media_stop_recording();
    } else {
        ui_display_recording(3);
    }
}

// A recording starts with the file chosen; none chosen shows none running.
void recording_file(GtkDialog *chooser, gchar *filename, gpointer data,
                    void (*start)(const char *path, const char *chosen, const char *data))
{
    // Handles what sound and video have in common: folder, name conversion and clean-up. Only the
    // `start` function differs, and it must not keep `path`, which is freed right after the call.
    if (filename != nullptr) {
        remember_folder(chooser);
        char *path = okra_gtk3_locale_from_utf8(filename);
        start(path, filename, static_cast<const char *>(data));
        lib_free(path);
    }
    g_free(filename);
    // Comes after the start function, because start_video still needs media.dialog for its message
    // and this call takes that dialog down.
    gtk_widget_destroy(GTK_WIDGET(chooser));
}

void on_sound_file(GtkDialog *chooser, gchar *filename, gpointer data)
{
    recording_file(chooser, filename, data, start_sound);
}

void on_video_file(GtkDialog *chooser, gchar *filename, gpointer data)
{
    recording_file(chooser, filename, data, start_video);
}

// Destroying a chooser of the dialog destroys the dialog too.
void chain_destroy(GtkWidget *chooser)
{
    // The swapped form passes the media dialog, not the chooser, to gtk_widget_destroy. The
    // pointer is stored at connection time, so the handler does not read the shared state later.
    // Cancelling the chooser therefore closes the media dialog as well.
    g_signal_connect_swapped(chooser, "destroy", G_CALLBACK(gtk_widget_destroy), media.dialog);
}

// Suggests a file name such as "okra-audio-", the time stamp and ".aif". Without a stamp that part
// is left empty. The caller frees the result.
char *timestamped(const char *kind, const char *extension)
{
    char *stamp = screenshot_get_autosave_timestamp();
    char *name = lib_msprintf("okra-%s-%s.%s", kind, stamp != nullptr ? stamp : "", extension);
    lib_free(stamp);
    return name;
}

void save_screenshot(void)
{
    // The index must be valid here: on_response rejects a negative one, and screenshot_page_new
    // has checked it against the current driver list.
    gfxoutput_driver_t *drv = media.screenshot_drivers[screenshot_index];
    char *title = lib_msprintf("Save %s file", drv->displayname);
    char *name = timestamped("screen", drv->default_extension);
    // The driver name travels as the callback's data; the cast only fits the pointer type, and
    // on_screenshot_file copies the name without changing it.
    chain_destroy(okra_gtk3_save_file(title, name, TRUE, last_folder, on_screenshot_file,
                                      const_cast<char *>(drv->name)));
    lib_free(name);
    lib_free(title);
}

void save_sound(void)
{
    const sound_format &f = sound_formats[sound_index];
    char *title = lib_msprintf("Save %s file", f.label);
    char *name = timestamped("audio", f.extension);
    // Passes the device name, not the label, since start_sound stores it in a resource: the AIFF
    // entry hands over "aiff".
    chain_destroy(okra_gtk3_save_file(title, name, TRUE, last_folder, on_sound_file,
                                      const_cast<char *>(f.device)));
    lib_free(name);
    lib_free(title);
}

void save_video(void)
{
    const char *driver = gtk_combo_box_get_active_id(GTK_COMBO_BOX(media.video_combo));
    const char *format = nullptr;
    if (driver != nullptr) {
        // The format resource supplies the file extension. FFMPEGEXE shares the setting of FFMPEG,
        // so both read "FFMPEGFormat", while another driver reads the resource under its own name.
        resources_get_string_sprintf("%sFormat", &format,
                                     std::string(driver) == "FFMPEGEXE" ? "FFMPEG" : driver);
    }
    // With no driver active in the combo the title reads "Save NULL file" and the suggested name
    // has no extension after its dot.
    char *title = lib_msprintf("Save %s file", driver != nullptr ? driver : "NULL");
    char *name = timestamped("video", format != nullptr ? format : "");
    chain_destroy(okra_gtk3_save_file(title, name, TRUE, last_folder, on_video_file,
                                      const_cast<char *>(driver)));
    lib_free(name);
    lib_free(title);
}

void on_response(GtkWidget *dialog, gint response, gpointer)
{
    // The Close button was given this same response id, so the button and the window's close
    // control take one path.
    if (response == GTK_RESPONSE_DELETE_EVENT) {
        destroy_unlocked(dialog);
        return;
    }
    if (response != 1) {
        return;
    }
    // The names compared here are the child names given to gtk_stack_add_titled, not the visible
    // titles: the sound page is titled "Sound recording" but named "Sound". The dialog stays open
    // behind the chooser after a Save.
    std::string page = gtk_stack_get_visible_child_name(GTK_STACK(media.stack));
    if (page == "Screenshot" && screenshot_index >= 0) {
        save_screenshot();
    } else if (page == "Sound" && sound_index >= 0) {
        save_sound();
    } else if (page == "Video") {
        save_video();
    }
}

void on_destroy(GtkWidget *, gpointer)
{
    // Must read the flag before the state is cleared below. A machine that was paused by the user
    // beforehand stays paused.
    if (!media.was_paused) {
        ui_pause_disable();
    }
    // Drops the driver lists and the widget pointers, which are no longer valid once the dialog is
    // gone.
    media = {};
    ui_action_finish(ACTION_MEDIA_RECORD);
}

GtkWidget *label_start(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, 16);
    return label;
}

// Builds the options for one screenshot driver. Three drivers have resources with a prefix of
// their own, ARTSTUDIO using "OCP", so its first combo edits "OCPOversizeHandling". Other drivers
// get a line saying there is nothing to set.
GtkWidget *screenshot_options_new(const char *driver)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(-1, -1);
    std::string d = driver;
    const char *prefix = d == "ARTSTUDIO" ? "OCP" : d == "KOALA" ? "Koala"
                         : d == "MINIPAINT" ? "Minipaint" : nullptr;
    if (prefix == nullptr) {
        gtk_grid_attach(GTK_GRID(grid), gtk_label_new("No parameters required"), 0, 0, 1, 1);
    } else {
        gtk_grid_attach(GTK_GRID(grid), label_start("Oversize handling"), 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_combo_int_new_sprintf("%sOversizeHandling",
                                                                 oversize_modes, prefix),
                        1, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), label_start("Undersize handling"), 0, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_combo_int_new_sprintf("%sUndersizeHandling",
                                                                 undersize_modes, prefix),
                        1, 1, 1, 1);
        // The multicolor choice exists for this driver only, as a third row under the two shared
        // ones.
        if (d == "ARTSTUDIO") {
            gtk_grid_attach(GTK_GRID(grid), label_start("Multi color handling"), 0, 2, 1, 1);
            gtk_grid_attach(GTK_GRID(grid),
                            okra_gtk3_resource_combo_int_new_sprintf("%sMultiColorHandling",
                                                                     multicolor_modes, prefix),
                            1, 2, 1, 1);
        }
    }
    gtk_widget_show_all(grid);
    return grid;
}

// Keeps one widget in column 0, row 1 of the holder. The old one is destroyed first, as a grid
// would otherwise keep both in the same cell.
void replace_child(GtkWidget *holder, GtkWidget *child)
{
    GtkWidget *old = gtk_grid_get_child_at(GTK_GRID(holder), 0, 1);
    if (old != nullptr) {
        gtk_widget_destroy(old);
    }
    gtk_grid_attach(GTK_GRID(holder), child, 0, 1, 1, 1);
}

void on_screenshot_toggled(GtkWidget *button, gpointer data)
{
    // In a radio group the signal comes from the button being switched off as well as from the one
    // switched on; only the latter changes the index and the options.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        screenshot_index = GPOINTER_TO_INT(data);
        replace_child(media.screenshot_options,
                      screenshot_options_new(media.screenshot_drivers[screenshot_index]->name));
    }
}

void on_sound_toggled(GtkWidget *button, gpointer data)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        sound_index = GPOINTER_TO_INT(data);
    }
}

// A "Driver" column of radio buttons, the remembered one (or `fallback`)
// active.
GtkWidget *driver_buttons(const std::vector<const char *> &labels, int *index,
                          const char *fallback, GCallback toggled)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(-1, -1, "Driver", 1);
    okra_gtk3_widget_set_margins(grid, 8, 0, 16, 0);
    okra_gtk3_grid_set_title_margin_bottom(grid, 8);
    // A remembered choice is left alone. Otherwise the fallback is looked for among the labels, so
    // "WAV" gives index 0 on the sound page.
    if (*index < 0) {
        for (size_t i = 0; i < labels.size(); i++) {
            if (std::string(labels[i]) == fallback) {
                *index = (int)i;
            }
        }
    }
    GSList *group = nullptr;
    for (size_t i = 0; i < labels.size(); i++) {
        GtkWidget *button = gtk_radio_button_new_with_label(group, labels[i]);
        // The group list changes as buttons join it, so it is read again for the next button.
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
        gtk_widget_set_margin_start(button, 8);
        // Set before the handler is connected. On the screenshot page the handler needs
        // media.screenshot_options, which does not exist yet while the buttons are being made.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), (int)i == *index);
        g_signal_connect(button, "toggled", toggled, GINT_TO_POINTER((int)i));
        // Buttons start in row 1, so the one with index 0 does not use row 0 of the titled grid.
        gtk_grid_attach(GTK_GRID(grid), button, 0, (int)i + 1, 1, 1);
    }
    return grid;
}

GtkWidget *screenshot_page_new(void)
{
    GtkWidget *page = okra_gtk3_grid_new_spaced(16, 8);
    std::vector<const char *> labels;
    int png = -1;
    for (size_t i = 0; i < media.screenshot_drivers.size(); i++) {
        labels.push_back(media.screenshot_drivers[i]->displayname);
        // PNG is found by driver name here because driver_buttons compares only the displayed
        // labels.
        if (std::string(media.screenshot_drivers[i]->name) == "PNG") {
            png = (int)i;
        }
    }
    // A remembered index is checked against this list, since the drivers are collected anew each
    // time the dialog opens. With five drivers, 0 to 4 is kept and 5 is replaced by PNG.
    if (screenshot_index < 0 || screenshot_index >= (int)labels.size()) {
        screenshot_index = png;
    }
    gtk_grid_attach(GTK_GRID(page),
                    driver_buttons(labels, &screenshot_index, "", G_CALLBACK(on_screenshot_toggled)),
                    0, 0, 1, 1);
    media.screenshot_options = okra_gtk3_grid_new_spaced_with_label(-1, -1, "Driver options", 1);
    okra_gtk3_widget_set_margins(media.screenshot_options, 8, 0, 16, 0);
    // Fills in the options for the starting driver, which no toggle signal announces; later
    // changes come through on_screenshot_toggled.
    if (screenshot_index >= 0) {
        replace_child(media.screenshot_options,
                      screenshot_options_new(media.screenshot_drivers[screenshot_index]->name));
    }
    gtk_grid_attach(GTK_GRID(page), media.screenshot_options, 1, 0, 1, 1);
    return page;
}

GtkWidget *sound_page_new(void)
{
    GtkWidget *page = okra_gtk3_grid_new_spaced(16, 8);
    std::vector<const char *> labels;
    for (const sound_format &f : sound_formats) {
        labels.push_back(f.label);
    }
    gtk_grid_attach(GTK_GRID(page),
                    driver_buttons(labels, &sound_index, "WAV", G_CALLBACK(on_sound_toggled)), 0,
                    0, 1, 1);
    return page;
}

void on_video_driver_changed(GtkWidget *combo, gpointer)
{
    // The active id is the driver's name, set as the row id in video_page_new, and not the text
    // shown in the combo.
    const char *driver = gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo));
    if (driver != nullptr) {
        replace_child(media.video_options, ffmpeg_widget_create(driver));
    }
}

GtkWidget *video_page_new(void)
{
    GtkWidget *page = okra_gtk3_grid_new_spaced(16, 8);
    GtkWidget *selection = okra_gtk3_grid_new_spaced_with_label(-1, -1, "Driver selection", 2);
    okra_gtk3_widget_set_margins(selection, 8, 0, 16, 16);
    gtk_grid_attach(GTK_GRID(selection), label_start("Video driver"), 0, 1, 1, 1);
    media.video_combo = gtk_combo_box_text_new();
    gtk_widget_set_hexpand(media.video_combo, TRUE);
    for (gfxoutput_driver_t *drv : media.video_drivers) {
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(media.video_combo), drv->name,
                                  drv->displayname);
    }
    gtk_grid_attach(GTK_GRID(selection), media.video_combo, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(page), selection, 0, 0, 1, 1);
    media.video_options = okra_gtk3_grid_new_spaced_with_label(-1, -1, "Driver options", 1);
    gtk_grid_attach(GTK_GRID(page), media.video_options, 0, 1, 1, 1);
    // Connected before the first row is selected and after the options grid exists, so selecting
    // row 0 builds the first driver's options through the handler. This is the reverse of the
    // radio buttons' order.
    g_signal_connect(media.video_combo, "changed", G_CALLBACK(on_video_driver_changed), nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(media.video_combo), 0);
    return page;
}

// Splits the registered drivers into video and all others. The positions in the second list are
// what screenshot_index refers to, so this must run before the pages are built.
void collect_drivers(void)
{
    gfxoutput_driver_t *drv = gfxoutput_drivers_iter_init();
    for (int i = 0; i < gfxoutput_num_drivers() && drv != nullptr; i++) {
        if (drv->type == GFXOUTPUT_TYPE_VIDEO) {
            media.video_drivers.push_back(drv);
        } else {
            media.screenshot_drivers.push_back(drv);
        }
        drv = gfxoutput_drivers_iter_next();
    }
}

}  // namespace

void ui_media_dialog_show(void)
{
    media = {};
    // Has to be read before the pause is switched on, or it would be true every time and
    // on_destroy would never let the machine run again.
    media.was_paused = ui_pause_active();
    ui_pause_enable();
    collect_drivers();
    // Save answers with 1, the value on_response tests for, and Close uses the response of a
    // closed window.
    media.dialog = gtk_dialog_new_with_buttons("Record media file", ui_get_active_window(),
                                               GTK_DIALOG_MODAL, "Save", 1, "Close",
                                               GTK_RESPONSE_DELETE_EVENT, nullptr);
    gtk_window_set_resizable(GTK_WINDOW(media.dialog), FALSE);
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 8);
    media.stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(media.stack),
                                  GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    gtk_stack_set_transition_duration(GTK_STACK(media.stack), 1000);
    // Gives the pages one common size, so the fixed-size window does not change its shape when the
    // user switches pages.
    gtk_stack_set_homogeneous(GTK_STACK(media.stack), TRUE);
    gtk_stack_add_titled(GTK_STACK(media.stack), screenshot_page_new(), "Screenshot", "Screenshot");
    gtk_stack_add_titled(GTK_STACK(media.stack), sound_page_new(), "Sound", "Sound recording");
    gtk_stack_add_titled(GTK_STACK(media.stack), video_page_new(), "Video", "Video recording");
    GtkWidget *switcher = gtk_stack_switcher_new();
    gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(media.stack));
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(switcher, TRUE);
    gtk_box_set_homogeneous(GTK_BOX(switcher), TRUE);
    gtk_grid_attach(GTK_GRID(grid), switcher, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), media.stack, 0, 1, 1, 1);
    gtk_widget_show_all(grid);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(media.dialog))), grid,
                       TRUE, TRUE, 0);
    ui_signal_connect_locked(media.dialog, "response", G_CALLBACK(on_response), nullptr,
                             "\"response\"[G_CALLBACK(on_response)]");
    // Covers both ways out: closing the dialog itself and being destroyed along with a file
    // chooser.
    g_signal_connect(media.dialog, "destroy", G_CALLBACK(on_destroy), nullptr);
    gtk_widget_show(media.dialog);
}


// Can be called with nothing running, as start_video does after a failed start: each recorder is
// asked first and stopped only if active, and the display is reset in either case.
void ui_media_stop_recording(void)
{
    if (sound_is_recording()) {
        sound_stop_recording();
    }
    if (screenshot_is_recording()) {
        screenshot_stop_recording();
    }
    ui_display_recording(0);
    // After the report of the stop, which schedules a shorter clear.
    if (GtkWidget *w = ui_statusbar_get_recording_widget()) {
        statusbar_recording_widget_hide_after(w, 10);
    }
}
