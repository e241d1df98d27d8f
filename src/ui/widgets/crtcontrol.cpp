// CRT sliders: colour and PAL-emulation settings of one video chip's CRT
// renderer, adjusted while the machine runs. The full form (one slider a row)
// sits on the CRT settings page, the compact form (two sliders a row, smaller
// fonts) in the main window's CRT row.
#include <gtk/gtk.h>

#include <cstring>

#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "ui/window/canvas_host.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/core/uithread.h"
#include "ui/widgets/videowidgets.h"
#include "video/canvas/video.h"

namespace {

// Builds a grid of sliders from one table, each bound to the setting named by chip name plus
// suffix, and replaces it when the video standard crosses between PAL and non-PAL. Creation makes
// the shared style providers, then allocates a state block that the reset handlers and the poll
// read; the grid's destroy handler frees it. A main-window row polls the standard, and a mismatch
// queues one idle call that rebuilds the rows of both window slots. The providers outlive the
// grids and go at shutdown.
struct crt_row_t {
    const char *label;
    const char *suffix;
    int high;
    double min, max, step;
    const char *format;
    // In setting units, not display units: 1000 of 2000 is the middle of Tint's -25 to 25, so it
    // shows 0.0.
    int neutral;
    bool pal_only;
};

// Sizes both the table and the state's slider array, which share one index; a new table row needs
// this raised.
constexpr int CRT_ROWS = 9;

// The settings run from 0 to `high`; the sliders show display units.
const crt_row_t crt_rows[CRT_ROWS] = {
    {"Brightness", "ColorBrightness", 2000, 0.0, 200.0, 0.1, "%5.1f%%", 1000, false},
    {"Contrast", "ColorContrast", 2000, 0.0, 200.0, 0.1, "%5.1f%%", 1000, false},
    {"Saturation", "ColorSaturation", 2000, 0.0, 200.0, 0.1, "%5.1f%%", 1000, false},
    {"Tint", "ColorTint", 2000, -25.0, 25.0, 0.1, "%+5.1f%%", 1000, false},
    {"Gamma", "ColorGamma", 4000, 0.0, 4.0, 0.01, "%6.2f", 1000, false},
    {"Blur", "PALBlur", 1000, 0.0, 100.0, 0.1, "%5.1f%%", 0, false},
    {"Scanline shade", "PALScanLineShade", 1000, 0.0, 100.0, 0.1, "%5.1f%%", 1000, false},
    {"Oddline phase", "PALOddLinePhase", 2000, -25.0, 25.0, 0.1, "%+5.1f°", 1000, true},
    {"Oddline offset", "PALOddLineOffset", 2000, -50.0, 50.0, 0.1, "%+4.1f%%", 1000, true},
};

// Allocated zeroed, one per grid. Signal handlers hold the bare pointer, so it has to live until
// the grid is destroyed.
struct crt_control_state_t {
    char chip[16];
    // Indexed like crt_rows; null marks a row that was left out for this chip or standard.
    GtkWidget *sliders[CRT_ROWS];
    GtkWidget *delayline;
    int standard;  // "MachineVideoStandard" the rows were chosen for
};

// Indexes both style_css and styles, so the order here must match the order of the strings.
enum { STYLE_LABEL, STYLE_BUTTON, STYLE_CHECK, STYLE_SLIDER_COMPACT, STYLE_SLIDER_FULL, STYLES };

const char *const style_css[STYLES] = {
    "label {\n  font-size: 80%;\n  margin-top: -2px;\n  margin-bottom: -2px;\n}",
    "button {\n  min-width: 12px;\n  min-height: 12px;\n  padding-top: 2px;\n   padding-left: "
    "2px;\n   padding-bottom: 2px;\n   padding-right: 2px;\n }",
    "checkbutton {\n  font-size: 80%;\n}\ncheckbutton check {\n  min-width: 12px;\n  "
    "min-height: 12px;\n}",
    "scale slider {\n  min-width: 10px;\n  min-height: 10px;\n  margin: -3px;\n}\n\nscale value "
    "{\n  font-family: monospace;\n  font-size: 80%;\n}\nscale {\n  margin-top: -8px;\n  "
    "margin-bottom: -8px;\n}",
    "scale value {\n  font-family: monospace;\n}",
};

// Shared by the grids; null means not made yet. The reference held here is dropped in
// crt_control_widget_shutdown.
GtkCssProvider *styles[STYLES];

// Fills only the null entries, so later calls reuse what exists, and a call after a failure
// resumes at the provider that failed.
bool make_styles()
{
    for (int i = 0; i < STYLES; i++) {
        if (styles[i] == nullptr) {
            styles[i] = okra_gtk3_css_provider_new(style_css[i]);
            if (styles[i] == nullptr) {
                return false;
            }
        }
    }
    return true;
}

// PAL and PAL-N count as one, so a switch between them changes no rows and triggers no rebuild.
bool is_pal(int standard)
{
    return standard == MACHINE_SYNC_PAL || standard == MACHINE_SYNC_PALN;
}

// Other machines' chips ("C..." and "VD...") have no PAL delay line.
bool chip_has_pal_rows(const char *chip)
{
    // Two letters are compared for "VD" because "VICII" also starts with V and must pass.
    return chip[0] != 'C' && strncmp(chip, "VD", 2) != 0;
}

bool row_shown(const crt_row_t &row, const char *chip, int standard)
{
    return !row.pal_only || (is_pal(standard) && chip_has_pal_rows(chip));
}

void on_reset_clicked(GtkWidget *button, gpointer data)
{
    auto *state = static_cast<crt_control_state_t *>(data);
    for (GtkWidget *slider : state->sliders) {
        // Rows left out of the grid have no slider.
        if (slider != nullptr) {
            okra_gtk3_resource_scale_custom_factory(slider);
        }
    }
}

// Right button (or a click with Shift or Control): the neutral values, and no
// click follows.
gboolean on_reset_right_clicked(GtkWidget *button, GdkEventButton *event, gpointer data)
{
    auto *state = static_cast<crt_control_state_t *>(data);
    guint mods = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_BUTTON3_MASK;
    // FALSE lets a plain left release go on to become a click, which on_reset_clicked turns into
    // the factory reset.
    if (event->button != GDK_BUTTON_SECONDARY && (event->state & mods) == 0) {
        return FALSE;
    }
    for (int i = 0; i < CRT_ROWS; i++) {
        if (state->sliders[i] != nullptr) {
            // The table index is also the slider index, so each slider gets the neutral value of
            // its own row.
            okra_gtk3_resource_scale_custom_set(state->sliders[i], crt_rows[i].neutral);
        }
    }
    // Without this, a Shift or Control click would go on to the factory reset and overwrite the
    // neutral values.
    return TRUE;
}

void crt_control_widget_on_destroy(GtkWidget *widget, gpointer data)
{
    g_free(data);
}

// The label expands and so pushes the button to the right edge. The button's handlers keep
// `state`, which the caller must tie to the enclosing grid's lifetime.
GtkWidget *title_grid(crt_control_state_t *state, gboolean compact)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_widget_set_hexpand(grid, TRUE);
    char *markup = g_strdup_printf(compact ? "<small><b>CRT settings (%s)</b></small>"
                                           : "<b>CRT settings (%s)</b>",
                                   state->chip);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);

    GtkWidget *button = gtk_button_new_from_icon_name(
        "edit-undo-symbolic", compact ? GTK_ICON_SIZE_MENU : GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_halign(button, GTK_ALIGN_END);
    gtk_widget_set_tooltip_text(button, "Reset to factory values (right-click: neutral values)");
    if (compact) {
        gtk_image_set_pixel_size(GTK_IMAGE(gtk_button_get_image(GTK_BUTTON(button))), 8);
        okra_gtk3_css_provider_add(button, styles[STYLE_BUTTON]);
        okra_gtk3_widget_set_margins(button, 2, 2, 2, 2);
    }
    ui_signal_connect_locked(button, "clicked", G_CALLBACK(on_reset_clicked), state,
                             "\"clicked\"[G_CALLBACK(on_reset_clicked)]");
    ui_signal_connect_locked(button, "button-release-event", G_CALLBACK(on_reset_right_clicked),
                             state, "\"button-release-event\"[G_CALLBACK(on_reset_right_clicked)]");
    gtk_grid_attach(GTK_GRID(grid), button, 1, 0, 1, 1);
    return grid;
}

}  // namespace

// Returns null only when a style provider can't be made; that is checked before the state is
// allocated, so nothing needs freeing on that path.
GtkWidget *crt_control_widget_create(GtkWidget *parent, const char *chip, gboolean compact)
{
    (void)parent;
    if (!make_styles()) {
        return nullptr;
    }
    auto *state = g_new0(crt_control_state_t, 1);
    // Names longer than 15 characters are cut, and the cut name is then used to build the setting
    // names.
    g_strlcpy(state->chip, chip, sizeof state->chip);
    if (resources_get_int("MachineVideoStandard", &state->standard) < 0) {
        state->standard = 0;
    }

    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), compact ? 4 : 8);
    // The title spans the full width: two label and slider pairs in compact form, one pair in the
    // full form.
    gtk_grid_attach(GTK_GRID(grid), title_grid(state, compact), 0, 0, compact ? 4 : 2, 1);

    int row = 1;
    for (int i = 0; i < CRT_ROWS; i++) {
        const crt_row_t &r = crt_rows[i];
        if (row_shown(r, state->chip, state->standard)) {
            GtkWidget *label = gtk_label_new(r.label);
            gtk_widget_set_halign(label, GTK_ALIGN_END);
            GtkWidget *scale = okra_gtk3_resource_scale_custom_new_sprintf(
                "%s%s", GTK_ORIENTATION_HORIZONTAL, 0, r.high, r.format, r.min, r.max, r.step,
                state->chip, r.suffix);
            gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_RIGHT);
            gtk_widget_set_hexpand(scale, TRUE);
            state->sliders[i] = scale;
            if (compact) {
                okra_gtk3_css_provider_add(label, styles[STYLE_LABEL]);
                okra_gtk3_css_provider_add(scale, styles[STYLE_SLIDER_COMPACT]);
                int column = (i % 2) * 2;  // pairs follow the table, not the rows shown
                gtk_grid_attach(GTK_GRID(grid), label, column, row, 1, 1);
                gtk_grid_attach(GTK_GRID(grid), scale, column + 1, row, 1, 1);
            } else {
                okra_gtk3_css_provider_add(scale, styles[STYLE_SLIDER_FULL]);
                gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
                gtk_grid_attach(GTK_GRID(grid), scale, 1, row, 1, 1);
            }
        }
        // Compact form moves down after each odd index, shown or not: entries 0 and 1 share row 1,
        // 6 and 7 share row 4, and entry 8 sits alone on row 5. The full form moves down only
        // after a row that was shown, so it leaves no gaps.
        if (!compact || i % 2 == 1) {
            row += compact || row_shown(r, state->chip, state->standard) ? 1 : 0;
        }
    }

    // The same condition that admits the pal_only rows, so the check button appears together with
    // them.
    if (is_pal(state->standard) && chip_has_pal_rows(state->chip)) {
        GtkWidget *check = okra_gtk3_resource_check_button_new_sprintf("%sPALDelaylineType",
                                                                       "U-only Delayline",
                                                                       state->chip);
        state->delayline = check;
        if (compact) {
            okra_gtk3_css_provider_add(check, styles[STYLE_CHECK]);
            // The last table entry has the even index 8, so `row` is still 5 here and the button
            // fills the free right half beside "Oddline offset".
            gtk_grid_attach(GTK_GRID(grid), check, 2, row, 2, 1);
        } else {
            gtk_widget_set_margin_top(check, 8);
            gtk_grid_attach(GTK_GRID(grid), check, 0, row + 1, 3, 1);
        }
    }

    // on_row_poll finds the state under this key. The key doesn't own the block; the destroy
    // handler below frees it.
    g_object_set_data(G_OBJECT(grid), "InternalState", state);
    g_signal_connect(grid, "destroy", G_CALLBACK(crt_control_widget_on_destroy), state);
    gtk_widget_show_all(grid);
    return grid;
}

namespace {

// LOG_DEFAULT doubles as "not opened yet"; the first rebuild opens the log.
log_t crt_log = LOG_DEFAULT;
// Nonzero while a rebuild is queued. One id serves all rows, since a single rebuild covers both
// windows.
guint rebuild_source = 0;

gboolean rebuild_idle(gpointer data)
{
    (void)data;
    // Cleared because this source ends here; a stale id would keep on_row_poll from ever queuing
    // another rebuild.
    rebuild_source = 0;
    ui_rebuild_crt_controls();
    return G_SOURCE_REMOVE;
}

// However the video standard changed (the model page, the monitor, a
// snapshot), a row whose sliders no longer fit is replaced once, shown or not.
gboolean on_row_poll(gpointer data)
{
    auto *state = static_cast<crt_control_state_t *>(
        g_object_get_data(G_OBJECT(data), "InternalState"));
    int standard = 0;
    // A failed read leaves the row alone. The chip isn't considered, so a row without PAL sliders
    // is replaced too; the new row records the new standard, which ends the mismatch.
    if (state != nullptr && rebuild_source == 0
        && resources_get_int("MachineVideoStandard", &standard) == 0
        && is_pal(standard) != is_pal(state->standard)) {
        // Deferred to idle because the rebuild destroys the row this poll belongs to, and its
        // timer with it.
        rebuild_source = g_idle_add(rebuild_idle, nullptr);
    }
    return G_SOURCE_CONTINUE;
}

// The timer holds only a bare pointer to the row, so it must stop before the row is gone.
void on_row_destroy(GtkWidget *row, gpointer data)
{
    g_source_remove(GPOINTER_TO_UINT(data));
}

}  // namespace

// Falls back to an empty box so that callers always have a widget to attach; that box has no
// sliders and no poll.
GtkWidget *ui_crt_controls_row_create(const char *chip)
{
    GtkWidget *row = crt_control_widget_create(nullptr, chip, TRUE);
    if (row == nullptr) {
        return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    }
    guint poll = g_timeout_add(200, on_row_poll, row);
    // The state is freed by a handler of the same "destroy" emission, so the main loop gets no
    // chance to run the poll in between.
    g_signal_connect(row, "destroy", G_CALLBACK(on_row_destroy), GUINT_TO_POINTER(poll));
    return row;
}

// Replaces the CRT row in each of the two window slots that has one, keeping its visibility. New
// rows pick up the current video standard as they are created.
void ui_rebuild_crt_controls(void)
{
    constexpr int ROW_CRT = 3;
    if (crt_log == LOG_DEFAULT) {
        crt_log = log_open("CRT");
    }
    for (int slot = 0; slot < 2; slot++) {
        video_canvas_t *canvas = ui_get_canvas_by_index(slot);
        GtkWidget *window = ui_get_window_by_index(slot);
        if (canvas == nullptr || window == nullptr || canvas_host(canvas)->grid == nullptr) {
            continue;
        }
        GtkGrid *grid = GTK_GRID(canvas_host(canvas)->grid);
        GtkWidget *old = gtk_grid_get_child_at(grid, 0, ROW_CRT);
        if (old == nullptr) {
            continue;  // this window has no CRT row
        }
        // The row stays as shown as it was; the bar's CRT button says so too.
        bool shown = gtk_widget_get_visible(old) || ui_statusbar_crt_controls_enabled(window);
        // Visibility has to be read before this. Destroying the row also stops its poll, frees its
        // state and empties the grid cell for the new one.
        gtk_widget_destroy(old);
        const char *chip = canvas->render_config->chip_name;
        GtkWidget *row = ui_crt_controls_row_create(chip != nullptr ? chip : "VICII");
        gtk_grid_attach(grid, row, 0, ROW_CRT, 1, 1);
        // Keeps a later gtk_widget_show_all on the window from revealing a row that is meant to
        // stay hidden.
        gtk_widget_set_no_show_all(row, TRUE);
        if (shown) {
            gtk_widget_show(row);
        } else {
            // Needed because crt_control_widget_create has already shown the grid.
            gtk_widget_hide(row);
        }
        log_verbose(crt_log, "CRT controls of window %d rebuilt.", slot);
    }
}

void crt_control_widget_shutdown(void)
{
    // Iterates by reference so that the null is stored in the array, letting make_styles create
    // the provider anew.
    for (GtkCssProvider *&style : styles) {
        if (style != nullptr) {
            g_object_unref(style);
            style = nullptr;
        }
    }
}
