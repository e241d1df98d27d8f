// The RAM reset pattern page: the eight settings of the pattern the RAM
// holds at power-up, with a live hex dump of the 64 KiB it gives.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "framework/core/lib.h"
#include "framework/core/mainlock.h"
#include "framework/machine/ram.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_host.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// The full 16-bit address space, 65536 bytes; both the size check and the rendering use it, so
// they must keep the same value.
constexpr int RAM_SIZE = 0x10000;
// Kept for the program's run: every preview renders into it.
constexpr size_t PREVIEW_SIZE = 256 * 1024;
// Allocated by the first preview and then reused; null means no preview has been made yet.
char *preview_text = nullptr;

// Block lengths: none, then the powers of two up to 32 KiB.
const okra_gtk3_combo_entry_int_t intervals[] = {
    {"0 bytes", 0},         {"1 byte", 1},          {"2 bytes", 2},        {"4 bytes", 4},
    {"8 bytes", 8},         {"16 bytes", 16},       {"32 bytes", 32},      {"64 bytes", 64},
    {"128 bytes", 128},     {"256 bytes", 256},     {"512 bytes", 512},    {"1024 bytes", 1024},
    {"2048 bytes", 2048},   {"4096 bytes", 4096},   {"8192 bytes", 8192},
    {"16384 bytes", 16384}, {"32768 bytes", 32768}, {nullptr, -1}};
// The 0 entry, sixteen powers of two from 1 to 32768 and the null entry that ends the list make
// 18; a dropped line fails to compile.
static_assert(std::size(intervals) == 18);

// The control's new value is not passed on. The preview is rendered from the RAM pattern's own
// state, so the setting must be stored by the time this runs.
void on_value_changed(GtkWidget *widget, gpointer view)
{
    settings_ram_preview_update(GTK_WIDGET(view));
}

GtkWidget *row_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_margin_start(label, 8);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

GtkWidget *preview_view(void)
{
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    // Together with the line above, this leaves a view that can be neither typed into nor reached
    // by keyboard focus.
    gtk_widget_set_can_focus(view, FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_input_hints(GTK_TEXT_VIEW(view), GTK_INPUT_HINT_NO_EMOJI);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // The tag belongs to this view's buffer and must exist before the first preview, which refers
    // to it by name.
    gtk_text_buffer_create_tag(buffer, "hexdump", "family", "monospace", "left-margin", 4,
                               "right-margin", 4, "background", "black", "foreground",
                               "limegreen", nullptr);
    okra_gtk3_css_add(view,
                      "text {\n    font-family: \"Monospace\";\n    background-color: black;\n"
                      "    color: limegreen;\n}\n");
    return view;
}

// Connects any control whose change alters the pattern; the view travels as the handler's data.
void follow(GtkWidget *control, const char *signal, GtkWidget *view)
{
    ui_signal_connect_locked(control, signal, G_CALLBACK(on_value_changed), view,
                             "[G_CALLBACK(on_value_changed)]");
}

}  // namespace

void settings_ram_preview_update(GtkWidget *view)
{
    if (preview_text == nullptr) {
        preview_text = static_cast<char *>(g_malloc(PREVIEW_SIZE));
    }
    // The needed size is asked for first, since the renderer is given no buffer length. If the
    // text would not fit, the view keeps what it showed before.
    if (ram_init_print_pattern_size(RAM_SIZE, "\n") > (int)PREVIEW_SIZE) {
        return;
    }
    // The pattern's random parts draw on the machine's generator, which the
    // emulation thread uses too and a machine snapshot carries: the preview
    // takes the lock and puts the generator back, so that looking at the
    // page changes nothing in the run (network play, recordings, "-seed").
    mainlock_obtain();
    uint64_t generator = lib_rand_get_state();
    ram_init_print_pattern(preview_text, RAM_SIZE, "\n");
    lib_rand_set_state(generator);
    mainlock_release();
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // Emptied first, then filled by a tagged insert, because gtk_text_buffer_set_text applies no
    // tag. The end iterator is fetched after this, as changing the buffer invalidates older
    // iterators.
    gtk_text_buffer_set_text(buffer, "", -1);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert_with_tags_by_name(buffer, &end, preview_text, -1, "hexdump", nullptr);
}

GtkWidget *settings_ram_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 0, "RAM reset pattern", 2);
    GtkWidget *view = preview_view();

    struct row_t {
        const char *label, *setting;
        // Selects both the widget and the signal to follow.
        int kind;  // 0 byte spin, 1 interval combo
    };
    const row_t rows[] = {{"Value of first byte", "RAMInitStartValue", 0},
                          {"First byte offset", "RAMInitValueOffset", 1},
                          {"Invert first byte every", "RAMInitValueInvert", 1},
                          {"Value of second byte", "RAMInitPatternInvertValue", 0},
                          {"Invert with second byte every", "RAMInitPatternInvert", 1},
                          {"Length of random pattern", "RAMInitStartRandom", 1},
                          {"Repeat random pattern every", "RAMInitRepeatRandom", 1}};
    // Row 0 is the title. The seven table rows take 1 to 7, the random chance 8, the preview's
    // heading 9 and the dump 10.
    int row = 1;
    for (const row_t &r : rows) {
        GtkWidget *control = r.kind == 0 ? okra_gtk3_resource_spin_int_new(r.setting, 0, 255, 1)
                                         : okra_gtk3_resource_combo_int_new(r.setting, intervals);
        // A spin button reports a new number with "value-changed"; as a GTK 3 entry it also has
        // "changed", which concerns its text. A combo box has just "changed".
        follow(control, r.kind == 0 ? "value-changed" : "changed", view);
        gtk_grid_attach(GTK_GRID(grid), row_label(r.label), 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), control, 1, row, 1, 1);
        row++;
    }
    // The setting is a whole number from 0 to 10000, shown as 0 to 100 percent, so one unit is
    // 0.01 percent: 2550 appears as 25.50. The buttons step by 0.1, which is 10 units.
    GtkWidget *chance = okra_gtk3_resource_spin_custom_new("RAMInitRandomChance", 0, 10000,
                                                           "%3.2f%%", 0.0, 100.0, 0.1);
    // Two decimals are needed to show a single unit of the setting.
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(chance), 2);
    follow(chance, "value-changed", view);
    gtk_grid_attach(GTK_GRID(grid), row_label("Global random chance"), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), chance, 1, row, 1, 1);
    row++;

    GtkWidget *title = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(title), "<b>Preview:</b>");
    gtk_widget_set_margin_start(title, 8);
    gtk_widget_set_margin_top(title, 8);
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), title, 0, row++, 2, 1);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // A fixed minimum size; the dump of 64 KiB is far longer and scrolls inside it.
    gtk_widget_set_size_request(scrolled, 512, 160);
    gtk_widget_set_margin_start(scrolled, 8);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_grid_attach(GTK_GRID(grid), scrolled, 0, row, 2, 1);

    // The controls report only changes, so the first dump has to be asked for.
    settings_ram_preview_update(view);
    gtk_widget_show_all(grid);
    return grid;
}
