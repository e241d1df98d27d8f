// The VIC-II settings page and the boxes it shares with the display page:
// border mode, render filter and aspect mode of a video chip. Every setting is
// named after the chip ("VICII") followed by its suffix.
#include <gtk/gtk.h>

#include <cstring>

#include "ui/window/canvas_host.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/ui_windows.h"
#include "ui/window/uiwindow.h"
#include "ui/settings/uisettings.h"
#include "ui/window/uivideo.h"
#include "ui/widgets/videowidgets.h"

namespace {

// The size of double_size_buttons. An index outside it is never used on the array: size_buttons
// and on_render_filter_changed both check it first.
constexpr int MAX_CHIPS = 2;

// The numbers are the stored values and the table order is the order on screen; the row without a
// name ends each of these tables.
const okra_gtk3_combo_entry_int_t border_modes[] = {
    {"Normal", 0}, {"Full", 1}, {"Debug", 2}, {"None", 3}, {nullptr, -1}};
// "Custom:" has to stay the second row, because the ratio spin is attached beside row 1 of the
// group.
const okra_gtk3_combo_entry_int_t aspect_modes[] = {
    {"Off", 0}, {"Custom:", 1}, {"True", 2}, {nullptr, -1}};
const okra_gtk3_combo_entry_int_t render_filters[] = {
    {"Unfiltered", 0}, {"CRT emulation", 1}, {"Scale2x", 2}, {nullptr, -1}};

// The "Double size" button of each chip's page, while the page exists.
GtkWidget *double_size_buttons[MAX_CHIPS];

// Compares the whole name. The answer decides which checks and boxes a chip gets.
bool chip_is_vicii(const char *chip)
{
    return strcmp(chip, "VICII") == 0;
}

GtkWidget *bold_label(const char *markup)
{
    // Starts empty because gtk_label_new would show the tags as text; only gtk_label_set_markup
    // interprets them.
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// A bold header above a vertical radio group of the chip's setting.
GtkWidget *headed_radio_group(const char *header, const char *format, const char *chip,
                              const okra_gtk3_combo_entry_int_t *rows, GtkWidget **group)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_attach(GTK_GRID(grid), bold_label(header), 0, 0, 1, 1);
    *group = okra_gtk3_resource_radiogroup_new_sprintf(format, rows, GTK_ORIENTATION_VERTICAL,
                                                       chip);
    // The group has to be a direct child of the returned grid: on_render_filter_changed takes the
    // group's parent to find the chip index stored on that grid.
    gtk_grid_attach(GTK_GRID(grid), *group, 0, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

// The picture's widget of a window slot, or NULL.
GtkWidget *canvas_widget(int index)
{
    video_canvas_t *canvas = ui_get_canvas_by_index(index);
    return canvas != nullptr ? canvas_host(canvas)->drawing_widget : nullptr;
}

// One is allocated each time double size goes off, and GTK frees it together with the tick
// callback that owns it.
struct shrink_wait_t {
    // A slot number and not a widget pointer, so each tick looks the picture up afresh and notices
    // when it is gone.
    int index;
    int width, height;  // the picture's minimum size when double size went off
    // Ticks waited so far, which bounds the wait when the minimum size never changes.
    int frames;
};

// The picture's minimum size follows the first frame drawn at the new size:
// the window shrinks once more when it has changed (or gives up after about
// two seconds).
gboolean shrink_on_tick(GtkWidget *window, GdkFrameClock *clock, gpointer data)
{
    (void)clock;
    auto *wait = static_cast<shrink_wait_t *>(data);
    GtkWidget *picture = canvas_widget(wait->index);
    int w = 0, h = 0;
    if (picture != nullptr) {
        gtk_widget_get_size_request(picture, &w, &h);
    }
    // A vanished picture ends the wait as well, since there is no size left to compare.
    if (picture == nullptr || w != wait->width || h != wait->height) {
        // GTK does not make a window smaller than its content needs, so asking for 1 by 1 yields
        // the smallest size that fits.
        gtk_window_resize(GTK_WINDOW(window), 1, 1);
        return G_SOURCE_REMOVE;
    }
    // Counts before comparing: the 119th unchanged tick continues and the 120th removes the
    // callback. At 60 frames a second that is the two seconds.
    return ++wait->frames < 120 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void on_double_size_changed(GtkWidget *button, int value)
{
    // Switching double size on needs no shrinking, and a fullscreen window keeps its size.
    if (value != 0 || ui_is_fullscreen()) {
        return;
    }
    int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ChipIndex"));
    GtkWidget *window = ui_get_window_by_index(index);
    if (window == nullptr) {
        return;
    }
    gtk_window_resize(GTK_WINDOW(window), 1, 1);  // shrink to the smallest size
    // Zeroed memory starts the frame count at 0 and leaves the size at 0 by 0 when the slot has no
    // picture; the first tick then finds no picture either, unless one has appeared, and ends.
    auto *wait = g_new0(shrink_wait_t, 1);
    wait->index = index;
    if (GtkWidget *picture = canvas_widget(index)) {
        // The minimum size at this moment is the reference: the wait ends as soon as a tick reads
        // something different.
        gtk_widget_get_size_request(picture, &wait->width, &wait->height);
    }
    // g_free is the destroy notifier, so `wait` is released however the callback ends, be it by
    // G_SOURCE_REMOVE or with the window. shrink_on_tick must not free it itself.
    gtk_widget_add_tick_callback(window, shrink_on_tick, wait, g_free);
}

// Scale2x switches double size on: show that on the page.
void on_render_filter_changed(GtkWidget *group, int id)
{
    (void)id;
    // The index is stored on the box around the radio group, not on the group; a box without one
    // reads as chip 0.
    GtkWidget *box = gtk_widget_get_parent(group);
    int index = box != nullptr
                    ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "ChipIndex"))
                    : 0;
    // The slot is null once the page with that button has gone.
    if (index >= 0 && index < MAX_CHIPS && double_size_buttons[index] != nullptr) {
        okra_gtk3_resource_check_button_sync(double_size_buttons[index]);
    }
}

void on_double_size_destroy(GtkWidget *button, gpointer data)
{
    int index = GPOINTER_TO_INT(data);
    // A newer page may already have put its own button in the slot, so a button clears the slot
    // only if it is still the one registered there. The index needs no check, as the handler is
    // connected only for valid ones.
    if (double_size_buttons[index] == button) {
        double_size_buttons[index] = nullptr;
    }
}

GtkWidget *size_buttons(const char *chip, int chip_index)
{
    GtkWidget *grid = gtk_grid_new();
    // The chip name fills the format: "VICII" gives the setting "VICIIDoubleSize".
    GtkWidget *size = okra_gtk3_resource_check_button_new_sprintf("%sDoubleSize", "Double size",
                                                                  chip);
    GtkWidget *scan = okra_gtk3_resource_check_button_new_sprintf("%sDoubleScan", "Double scan",
                                                                  chip);
    gtk_grid_attach(GTK_GRID(grid), size, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), scan, 0, 1, 1, 1);
    if (!chip_is_vicii(chip)) {  // chips that stretch vertically
        GtkWidget *stretch = okra_gtk3_resource_check_button_new_sprintf(
            "%sStretchVertical", "Stretch vertically", chip);
        gtk_widget_set_margin_start(stretch, 8);
        gtk_grid_attach(GTK_GRID(grid), stretch, 0, 2, 1, 1);
    }
    // With an index out of range the button still works, but it is not registered and so not
    // refreshed after a change of render filter.
    if (chip_index >= 0 && chip_index < MAX_CHIPS) {
        double_size_buttons[chip_index] = size;
        g_signal_connect(size, "destroy", G_CALLBACK(on_double_size_destroy),
                         GINT_TO_POINTER(chip_index));
    }
    // on_double_size_changed reads this index to find the window it has to shrink.
    g_object_set_data(G_OBJECT(size), "ChipIndex", GINT_TO_POINTER(chip_index));
    okra_gtk3_resource_check_button_add_callback(size, on_double_size_changed);
    return grid;
}

GtkWidget *misc_box(const char *chip)
{
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *header = bold_label("<b>Miscellaneous</b>");
    gtk_widget_set_margin_bottom(header, 8);
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 1, 1);
    struct {
        const char *label, *suffix;
        bool shown;
    } const rows[] = {
        {"Audio leak emulation", "AudioLeak", true},
        {"Sprite-sprite collisions", "CheckSsColl", chip_is_vicii(chip)},
        {"Sprite-background collisions", "CheckSbColl", chip_is_vicii(chip)},
        {"VSP bug emulation", "VSPBug", false},  // not on this machine's chip
    };
    // Row 0 holds the header. The counter moves on only for rows that are shown, so hidden ones
    // leave no gap: the VICII fills rows 1 to 3, another chip only row 1.
    int row = 1;
    for (const auto &r : rows) {
        if (r.shown) {
            // The label comes between the format and its arguments; chip and suffix join to names
            // such as "VICIIAudioLeak".
            GtkWidget *check = okra_gtk3_resource_check_button_new_sprintf("%s%s", r.label, chip,
                                                                           r.suffix);
            gtk_grid_attach(GTK_GRID(grid), check, 0, row++, 1, 1);
        }
    }
    return grid;
}

}  // namespace

GtkWidget *video_border_mode_widget_create(const char *chip)
{
    GtkWidget *group;
    return headed_radio_group("<b>Border mode</b>", "%sBorderMode", chip, border_modes, &group);
}

GtkWidget *video_render_filter_widget_create(const char *chip)
{
    GtkWidget *group;
    GtkWidget *box = headed_radio_group("<b>Render filter</b>", "%sFilter", chip, render_filters,
                                        &group);
    // Callers get only the outer box, so the group is stored on it for
    // video_render_filter_widget_add_callback.
    g_object_set_data(G_OBJECT(box), "RadioGroup", group);
    return box;
}

void video_render_filter_widget_add_callback(GtkWidget *widget, void (*callback)(GtkWidget *, int))
{
    // Expects a box from the render filter or aspect mode constructor, since those store the group
    // under this key.
    auto *group = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(widget), "RadioGroup"));
    okra_gtk3_resource_radiogroup_add_callback(group, callback);
}

GtkWidget *video_aspect_mode_widget_create(const char *chip)
{
    GtkWidget *group;
    GtkWidget *box = headed_radio_group("<b>Aspect Mode</b>", "%sAspectMode", chip, aspect_modes,
                                        &group);
    g_object_set_data(G_OBJECT(box), "RadioGroup", group);
    // From 0.5 to 2.0 in steps of 0.0069, so one step up from 1.0 is 1.0069; the four digits set
    // below are what make such a step visible.
    GtkWidget *ratio = okra_gtk3_resource_spin_double_new_sprintf("%sAspectRatio", 0.5, 2.0,
                                                                  0.0069, chip);
    okra_gtk3_resource_spin_double_set_digits(ratio, 4);
    gtk_widget_set_margin_start(ratio, 8);
    gtk_widget_set_hexpand(ratio, FALSE);
    gtk_grid_attach(GTK_GRID(group), ratio, 1, 1, 1, 1);  // beside "Custom:"
    gtk_widget_show_all(box);
    return box;
}

void video_aspect_mode_widget_add_callback(GtkWidget *widget, void (*callback)(GtkWidget *, int))
{
    // Both kinds of box keep their group under the same key, so one lookup serves for both.
    // Renaming the key in one constructor would break this.
    video_render_filter_widget_add_callback(widget, callback);
}

GtkWidget *video_chip_settings_widget_create(GtkWidget *parent, const char *chip, int chip_index)
{
    (void)parent;
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    char title[64];
    // A title that does not fit is cut to 63 characters and still terminated, which could lose the
    // closing tag; "VICII" gives "<b>VICII Settings</b>", well inside the limit.
    g_snprintf(title, sizeof title, "<b>%s Settings</b>", chip);
    GtkWidget *header = bold_label(title);
    gtk_widget_set_margin_bottom(header, 8);
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 3, 1);
    gtk_grid_attach(GTK_GRID(grid), size_buttons(chip, chip_index), 0, 1, 3, 1);

    GtkWidget *palette = video_palette_widget_create(chip);
    gtk_widget_set_margin_top(palette, 16);
    gtk_widget_set_margin_bottom(palette, 16);
    gtk_grid_attach(GTK_GRID(grid), palette, 0, 2, 3, 1);

    GtkWidget *filter = video_render_filter_widget_create(chip);
    // Set on the box, where on_render_filter_changed looks for it after stepping up from the radio
    // group.
    g_object_set_data(G_OBJECT(filter), "ChipIndex", GINT_TO_POINTER(chip_index));
    video_render_filter_widget_add_callback(filter, on_render_filter_changed);
    gtk_grid_attach(GTK_GRID(grid), filter, 0, 3, 1, 1);
    if (chip_is_vicii(chip)) {  // chips with border modes
        gtk_grid_attach(GTK_GRID(grid), video_border_mode_widget_create(chip), 1, 3, 1, 1);
    }
    // The column is fixed at 2: for a chip without border modes, column 1 of this row simply stays
    // empty.
    gtk_grid_attach(GTK_GRID(grid), misc_box(chip), 2, 3, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_video_chip_page_create(GtkWidget *parent)
{
    // The loop variable is a reference to the pointer, so the array itself is cleared. Should an
    // older page's button be destroyed later, its handler sees a different pointer in the slot and
    // leaves it alone.
    for (GtkWidget *&button : double_size_buttons) {
        button = nullptr;
    }
    // The page always describes chip index 0, which is also the window slot that is shrunk when
    // double size goes off.
    return video_chip_settings_widget_create(parent, uivideo_chip_name(), 0);
}
