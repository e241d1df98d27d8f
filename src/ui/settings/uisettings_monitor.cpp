// The monitor's page of the settings window: which console, the remote
// monitors, logging, buffer sizes, font and colours. Everything but the font
// and colour buttons is a bound widget and applies at once.
#include <climits>
#include <initializer_list>

#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/uithread.h"
#include "ui/monitor/uimon_window.h"
#include "ui/settings/uisettings.h"

namespace {

// Builds the monitor page as one three-column grid, handing most settings by name to
// okra_gtk3_resource_* widgets that need no handler here. The font and the two colours use plain
// GTK buttons instead: each is loaded from its resource when it is made and written back by its
// own signal handler. The page function collects the left, middle and right widgets of its lower
// rows in a table, then attaches them in a single loop. No state is kept between calls; the
// resources hold it all.
void on_font_set(GtkFontButton *button, gpointer data)
{
    gchar *font = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(button));
    // A return of 0 means the resource took the name; after a refusal the monitor keeps its
    // present font.
    if (font != nullptr && resources_set_string("MonitorFont", font) == 0) {
        uimon_set_font();
    }
    // The chooser hands over a newly allocated string or NULL, and g_free takes both, so one call
    // serves every path.
    g_free(font);
}

// Saves the colour in the text form that gdk_rgba_parse reads back in colour_button: opaque red is
// stored as "rgb(255,0,0)". The text is allocated by GDK and freed here.
void store_colour(GtkColorButton *button, const char *setting)
{
    GdkRGBA colour;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &colour);
    gchar *text = gdk_rgba_to_string(&colour);
    resources_set_string(setting, text);
    g_free(text);
}

// The handlers are connected without user data, so the choice of handler is what fixes the
// resource that gets written.
void on_bg_color_set(GtkColorButton *button, gpointer data)
{
    store_colour(button, "MonitorBG");
}

void on_fg_color_set(GtkColorButton *button, gpointer data)
{
    store_colour(button, "MonitorFG");
}

GtkWidget *start_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// The text is parsed as Pango markup, so a literal "&" or "<" in it has to be escaped.
GtkWidget *hint(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// The upper bound is fixed at INT_MAX; callers choose the lower one, which may be negative when a
// value such as -1 has a meaning of its own.
GtkWidget *spin(const char *setting, int low, int step)
{
    GtkWidget *button = okra_gtk3_resource_spin_int_new(setting, low, INT_MAX, step);
    gtk_widget_set_halign(button, GTK_ALIGN_START);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(button, FALSE);
    return button;
}

GtkWidget *font_button(void)
{
    GtkWidget *button = gtk_font_button_new();
    // Draws the button's own label in the chosen font, as a preview.
    gtk_font_button_set_use_font(GTK_FONT_BUTTON(button), TRUE);
    const char *font = nullptr;
    // If the resource can't be read or is NULL, the button stays at GTK's default font. The string
    // is only read here, not freed.
    if (resources_get_string("MonitorFont", &font) == 0 && font != nullptr) {
        gtk_font_chooser_set_font(GTK_FONT_CHOOSER(button), font);
    }
    // GTK emits "font-set" for a choice by the user only, so the font loaded above is not written
    // straight back.
    ui_signal_connect_locked(button, "font-set", G_CALLBACK(on_font_set), nullptr,
                             "\"font-set\"[G_CALLBACK(on_font_set)]");
    return button;
}

// The handler must write the same resource that is named by the setting, since the two are passed
// separately.
GtkWidget *colour_button(const char *setting, GCallback handler, const char *description)
{
    GtkWidget *button = gtk_color_button_new();
    const char *text = nullptr;
    GdkRGBA colour;
    // The order of the tests matters: the parser gets no NULL, and the colour, which starts
    // uninitialised, is used only once it has been parsed.
    if (resources_get_string(setting, &text) == 0 && text != nullptr
        && gdk_rgba_parse(&colour, text)) {
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button), &colour);
    }
    ui_signal_connect_locked(button, "color-set", handler, nullptr, description);
    return button;
}

GtkWidget *colours_grid(void)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    // Equal column widths keep both label and button pairs aligned.
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_attach(GTK_GRID(grid), start_label("Background"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    colour_button("MonitorBG", G_CALLBACK(on_bg_color_set),
                                  "\"color-set\"[G_CALLBACK(on_bg_color_set)]"),
                    1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), start_label("Foreground"), 2, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    colour_button("MonitorFG", G_CALLBACK(on_fg_color_set),
                                  "\"color-set\"[G_CALLBACK(on_fg_color_set)]"),
                    3, 1, 1, 1);
    return grid;
}

GtkWidget *log_file_entry(void)
{
    // The NULL ends the pattern list; being static, the array stays valid after the return.
    static const char *patterns[] = {"*.log", "*.txt", nullptr};
    GtkWidget *entry =
        okra_gtk3_resource_filechooser_new("MonitorLogFileName", GTK_FILE_CHOOSER_ACTION_SAVE);
    okra_gtk3_resource_filechooser_set_custom_title(entry, "Select or create monitor log file");
    okra_gtk3_resource_filechooser_set_filter(entry, "Log files", patterns, TRUE);
    return entry;
}

GtkWidget *address_entry(const char *setting)
{
    GtkWidget *entry = okra_gtk3_resource_entry_new(setting);
    // The expanding entry lets the middle column take up the spare width of the page.
    gtk_widget_set_hexpand(entry, TRUE);
    return entry;
}

}  // namespace

GtkWidget *ui_settings_monitor_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    GtkGrid *g = GTK_GRID(grid);
    gtk_grid_attach(g, okra_gtk3_resource_check_button_new("NativeMonitor",
                                                           "Use native monitor interface"),
                    0, 0, 3, 1);
    gtk_grid_attach(g, okra_gtk3_resource_check_button_new("KeepMonitorOpen", "Keep monitor open"),
                    0, 1, 3, 1);
    gtk_grid_attach(g, okra_gtk3_resource_check_button_new("RefreshOnBreak",
                                                           "Refresh display after command"),
                    0, 2, 3, 1);

    struct row {
        GtkWidget *left, *middle, *right;  // right NULL: middle spans two columns
    };
    // Filling the table already creates the widgets. They have no parent yet, so a widget added
    // here must also be attached by the loop below.
    const row rows[] = {
        {okra_gtk3_resource_check_button_new("MonitorServer", "Enable remote monitor"),
         address_entry("MonitorServerAddress"), nullptr},
        {okra_gtk3_resource_check_button_new("BinaryMonitorServer", "Enable binary monitor"),
         address_entry("BinaryMonitorServerAddress"), nullptr},
        {okra_gtk3_resource_check_button_new("MonitorLogEnabled", "Enable logging to a file"),
         log_file_entry(), nullptr},
        {start_label("Scrollback buffer (lines)"), spin("MonitorScrollbackLines", -1, 256),
         hint("<i>Use -1 for no limit</i>")},
        {start_label("CPU History (lines)"), spin("MonitorChisLines", 10, 1024),
         hint("<i>Changing this will clear CPU history</i>")},
        {start_label("Monitor font"), font_button(), nullptr},
        {start_label("Monitor colors"), colours_grid(), nullptr},
    };
    // Rows 0 to 2 hold the check buttons above, so the table starts at 3 and its last entry, the
    // colours, lands on row 9.
    int y = 3;
    for (const row &r : rows) {
        gtk_grid_attach(g, r.left, 0, y, 1, 1);
        // The scrollback row has a hint, so its spin button takes one column and the hint column
        // 2; the font row has none, so its button spans columns 1 and 2.
        gtk_grid_attach(g, r.middle, 1, y, r.right != nullptr ? 1 : 2, 1);
        if (r.right != nullptr) {
            gtk_grid_attach(g, r.right, 2, y, 1, 1);
        }
        for (GtkWidget *w : {r.left, r.middle, r.right}) {
            if (w != nullptr) {
                gtk_widget_set_margin_top(w, 8);
            }
        }
        y++;
    }
    // A page must be returned already shown, and this covers the children too.
    gtk_widget_show_all(grid);
    return grid;
}
