// The SID page: engine and model, the CSID sampling method, the extra SIDs
// with their I/O addresses, the filter switch and the CSID filter sliders of
// the current model family.
#include <initializer_list>
#include <utility>
#include <vector>

#include "framework/settings/resources.h"
#include "sound/sid.h"
#include "ui/widgets/mixer_widget.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/sid_widgets.h"
#include "ui/core/uithread.h"

namespace {

// Counts the first SID too, so there are at most 7 extra ones, numbered 2 to 8.
constexpr int MAX_SIDS = 8;

const okra_gtk3_combo_entry_int_t sampling_methods[] = {
    {"Fast", 0}, {"Interpolation", 1}, {"Resampling", 2}, {"Fast resampling", 3}, {nullptr, -1}};

// The passband and gain settings are shown with their own numbers. The bias is stored as an
// integer a thousand times the shown figure: 5000 is the slider's 5.0 and prints as "+5.00mV".
const csid_filter_row_t filter_6581_rows[] = {
    {"6581 passband", "SidCsidPassband", 0, 90, 0.0, 90.0, 1.0, "%3.0f%%"},
    {"6581 gain", "SidCsidGain", 90, 100, 90.0, 100.0, 1.0, "%3.0f%%"},
    {"6581 bias", "SidCsidFilterBias", -5000, 5000, -5.0, 5.0, 0.01, "%+1.2fmV"},
    {nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0, nullptr}};

const csid_filter_row_t filter_8580_rows[] = {
    {"8580 passband", "SidCsid8580Passband", 0, 90, 0.0, 90.0, 1.0, "%3.0f%%"},
    {"8580 gain", "SidCsid8580Gain", 90, 100, 90.0, 100.0, 1.0, "%3.0f%%"},
    {"8580 bias", "SidCsid8580FilterBias", -5000, 5000, -5.0, 5.0, 0.01, "%+1.2fmV"},
    {nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0, nullptr}};

// The page's widgets; cleared when the page goes.
struct {
    GtkWidget *filters = nullptr;
    GtkWidget *sampling = nullptr;
    GtkWidget *filter_6581 = nullptr;
    GtkWidget *filter_8580 = nullptr;
    // Indexed by SID number, so entries 0 and 1 stay null, as do those above the machine's
    // maximum.
    GtkWidget *address[MAX_SIDS + 1] = {};
} page;

// A single slot shared by all engine and model boxes; setting it replaces the earlier callback.
void (*engine_model_callback)(int engine, int model) = nullptr;

int setting_or(const char *name, int fallback)
{
    int value = fallback;
    if (resources_get_int(name, &value) < 0) {
        // Puts the fallback back in case the failed call changed value.
        value = fallback;
    }
    return value;
}

// $D420-$D4E0, $D700-$D7E0, $DE00-$DFE0 in steps of $20, ended by -1.
const int *extra_sid_addresses(void)
{
    // Built on the first call and not changed afterwards, so the returned pointer stays valid for
    // the rest of the run. The three ranges give 7, 8 and 16 addresses, and the end mark follows
    // them.
    static std::vector<int> values;
    if (values.empty()) {
        for (auto [first, last] : {std::pair{0xd420, 0xd4e0}, std::pair{0xd700, 0xd7e0},
                                   std::pair{0xde00, 0xdfe0}}) {
            for (int a = first; a <= last; a += 0x20) {
                values.push_back(a);
            }
        }
        values.push_back(-1);
    }
    return values.data();
}

void on_radio_toggled(GtkWidget *button, gpointer data)
{
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        return;
    }
    // The button carries engine and model packed in one number, the model in the low byte: 0x0102
    // is engine 1, model 2.
    int id = GPOINTER_TO_INT(data);
    int engine = id >> 8;
    int model = id & 0xff;
    // Nothing is set or reported when the settings already hold this pair. The fallback -1 can't
    // equal an unpacked model, so an unreadable model setting doesn't count as a match.
    if (engine == setting_or("SidEngine", -1) && model == setting_or("SidModel", -1)) {
        return;
    }
    sid_set_engine_model(engine, model);
    if (engine_model_callback != nullptr) {
        engine_model_callback(engine, model);
    }
}

// Swaps the two filter boxes, where model 0 shows the 6581 sliders and any other model the 8580
// ones, and greys out what only applies to CSID. It uses the page's widgets without null checks,
// so it may run only while the page exists.
void on_sid_engine_model_changed(int engine, int model)
{
    gtk_widget_set_visible(page.filter_8580, model != 0);
    gtk_widget_set_visible(page.filter_6581, model == 0);
    mixer_widget_sid_model_changed();
    for (GtkWidget *w : {page.filters, page.filter_6581, page.filter_8580, page.sampling}) {
        gtk_widget_set_sensitive(w, engine == SID_ENGINE_CSID);
    }
}

// The spin button's value is the number of extra SIDs, without the first one, which is what
// sid_address_widgets_update expects.
void on_sid_count_changed(GtkSpinButton *spin, gpointer data)
{
    sid_address_widgets_update(gtk_spin_button_get_value_as_int(spin));
}

// The scale comes in as the signal's data; it sits in the same grid row as its reset button.
void on_reset_clicked(GtkWidget *button, gpointer scale)
{
    okra_gtk3_resource_scale_custom_factory(GTK_WIDGET(scale));
}

void on_page_destroy(GtkWidget *widget, gpointer data)
{
    page = {};
    // The callback uses the widgets just forgotten, so it has to go with them.
    engine_model_callback = nullptr;
}

GtkWidget *sampling_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("<b>CSID sampling method</b>"), 0,
                    0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new("SidCsidSampling", sampling_methods,
                                                      GTK_ORIENTATION_VERTICAL),
                    0, 1, 1, 1);
    return grid;
}

GtkWidget *extra_sids_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("<b>Extra SIDs</b>"), 0, 0, 1, 1);
    GtkWidget *spin = okra_gtk3_resource_spin_int_new("SidStereo", 0, MAX_SIDS - 1, 1);
    gtk_widget_set_halign(spin, GTK_ALIGN_START);
    gtk_widget_set_hexpand(spin, FALSE);
    g_signal_connect(spin, "value-changed", G_CALLBACK(on_sid_count_changed), nullptr);
    gtk_grid_attach(GTK_GRID(grid), spin, 0, 1, 1, 1);
    return grid;
}

GtkWidget *address_grid(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(16, 8, "SID I/O addresses", 3);
    gtk_widget_set_margin_top(grid, 16);
    // Starts at 2 because the first SID has no address box. The second limit keeps n inside
    // page.address.
    for (int n = 2; n <= sid_machine_get_max_sids() && n <= MAX_SIDS; n++) {
        GtkWidget *box = okra_gtk3_grid_new_spaced(8, 0);
        char label[16];
        g_snprintf(label, sizeof label, "SID #%d", n);
        gtk_grid_attach(GTK_GRID(box), gtk_label_new(label), 0, 0, 1, 1);
        char setting[32];
        g_snprintf(setting, sizeof setting, "SID%dAddressStart", n);
        gtk_grid_attach(GTK_GRID(box),
                        okra_gtk3_resource_combo_hex_new_list(setting, extra_sid_addresses()), 1,
                        0, 1, 1);
        // Four boxes to a row, placed by SID number below the title. SID 2 lands in column 1 of
        // row 1, SID 5 in column 0 of row 2 and SID 8 in column 3 of row 2; the place of the first
        // SID stays empty.
        gtk_grid_attach(GTK_GRID(grid), box, (n - 1) % 4, (n - 1) / 4 + 1, 1, 1);
        page.address[n] = box;
    }
    return grid;
}

// A box that keeps the visibility the page gives it when the page is shown.
GtkWidget *own_visibility(GtkWidget *widget, bool visible)
{
    // The order matters. The children are shown first, since show_all does nothing on a widget
    // marked no-show-all; then the box gets its own state, and the mark keeps the page's final
    // show_all from revealing a hidden box.
    gtk_widget_show_all(widget);
    gtk_widget_set_visible(widget, visible);
    gtk_widget_set_no_show_all(widget, TRUE);
    return widget;
}

}  // namespace

GtkWidget *sid_engine_model_widget_create(void)
{
    // Packed the same way as the list's values, so that one comparison finds the current pair.
    int current = setting_or("SidEngine", 0) << 8 | setting_or("SidModel", 0);
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *header = sid_widgets_markup_label("<b>SID engine and model</b>");
    gtk_widget_set_margin_bottom(header, 8);
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 1, 1);
    GtkWidget *last = nullptr;
    const sid_engine_model_t *list = sid_get_engine_model_list();
    for (int i = 0; list[i].name != nullptr; i++) {
        last = gtk_radio_button_new_with_label_from_widget(
            last != nullptr ? GTK_RADIO_BUTTON(last) : nullptr, list[i].name);
        // GTK turns on the first button of a group by itself, and it stays on until another one is
        // activated. So the first pair appears chosen if no entry equals the current one.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(last), list[i].value == current);
        gtk_grid_attach(GTK_GRID(grid), last, 0, i + 1, 1, 1);
    }
    // A second pass, because activating buttons in the first one emits "toggled" and would
    // otherwise reach on_radio_toggled during setup.
    for (int i = 0; list[i].name != nullptr; i++) {
        ui_signal_connect_locked(gtk_grid_get_child_at(GTK_GRID(grid), 0, i + 1), "toggled",
                                 G_CALLBACK(on_radio_toggled), GINT_TO_POINTER(list[i].value),
                                 "\"toggled\"[G_CALLBACK(on_radio_toggled)]");
    }
    return grid;
}

void sid_engine_model_widget_set_callback(void (*callback)(int engine, int model))
{
    engine_model_callback = callback;
}

GtkWidget *csid_filter_widget_create(const csid_filter_row_t *rows, const char *title)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    // The title is escaped, so it may contain characters such as "&"; the row labels go to the
    // markup label as they are.
    char *markup = g_markup_printf_escaped("<b>%s</b>", title);
    GtkWidget *header = sid_widgets_markup_label(markup);
    g_free(markup);
    gtk_widget_set_margin_bottom(header, 8);
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 3, 1);
    for (int i = 0; rows[i].label != nullptr; i++) {
        const csid_filter_row_t &row = rows[i];
        GtkWidget *label = sid_widgets_markup_label(row.label);
        GtkWidget *scale = okra_gtk3_resource_scale_custom_new_sprintf(
            "%s", GTK_ORIENTATION_HORIZONTAL, row.low, row.high, row.format, row.min, row.max,
            row.step, row.setting);
        gtk_widget_set_hexpand(scale, TRUE);
        gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_RIGHT);
        GtkWidget *reset =
            gtk_button_new_from_icon_name("edit-undo-symbolic", GTK_ICON_SIZE_BUTTON);
        gtk_widget_set_valign(reset, GTK_ALIGN_END);
        gtk_widget_set_hexpand(reset, FALSE);
        // Hands the row's scale to the handler, which thus needs no lookup to know which slider to
        // reset.
        ui_signal_connect_locked(reset, "clicked", G_CALLBACK(on_reset_clicked), scale,
                                 "\"clicked\"[G_CALLBACK(on_reset_clicked)]");
        gtk_grid_attach(GTK_GRID(grid), label, 0, i + 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), scale, 1, i + 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), reset, 2, i + 1, 1, 1);
    }
    return grid;
}

// SID n needs n - 1 extra SIDs: a count of 2 enables the boxes of SIDs 2 and 3 and greys out the
// rest. Without a page all entries are null and nothing happens.
void sid_address_widgets_update(int count)
{
    if (!sid_machine_can_have_extra_sids()) {
        return;
    }
    for (int n = 2; n <= MAX_SIDS; n++) {
        if (page.address[n] != nullptr) {
            gtk_widget_set_sensitive(page.address[n], count >= n - 1);
        }
    }
}

GtkWidget *sid_settings_widget_create(void)
{
    int engine = setting_or("SidEngine", 0);
    int model = setting_or("SidModel", 0);
    int stereo = setting_or("SidStereo", 0);
    // Must come before the boxes are built, because address_grid already stores its widgets in
    // page.
    page = {};

    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    g_signal_connect(grid, "destroy", G_CALLBACK(on_page_destroy), nullptr);
    gtk_grid_attach(GTK_GRID(grid), sid_engine_model_widget_create(), 0, 0, 1, 1);
    sid_engine_model_widget_set_callback(on_sid_engine_model_changed);
    page.sampling = sampling_box();
    gtk_grid_attach(GTK_GRID(grid), page.sampling, 1, 0, 1, 1);
    // Counts the grid rows in use. The filter switch lands in row 2 below the address boxes, or in
    // row 1 on a machine without extra SIDs.
    int row = 1;
    if (sid_machine_can_have_extra_sids()) {
        gtk_grid_attach(GTK_GRID(grid), extra_sids_box(), 2, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), address_grid(), 0, row++, 3, 1);
    }
    page.filters = okra_gtk3_resource_check_button_new("SidFilters", "Enable SID filter emulation");
    gtk_widget_set_margin_top(page.filters, 16);
    gtk_widget_set_margin_bottom(page.filters, 16);
    gtk_grid_attach(GTK_GRID(grid), page.filters, 0, row++, 3, 1);
    page.filter_6581 = own_visibility(
        csid_filter_widget_create(filter_6581_rows, "CSID 6581 filter settings"), model == 0);
    gtk_grid_attach(GTK_GRID(grid), page.filter_6581, 0, row++, 3, 1);
    page.filter_8580 = own_visibility(
        csid_filter_widget_create(filter_8580_rows, "CSID 8580 filter settings"), model != 0);
    gtk_grid_attach(GTK_GRID(grid), page.filter_8580, 0, row++, 3, 1);
    // The change handler runs only after the user picks another pair, so the same CSID rule is
    // applied here for the first display.
    for (GtkWidget *w : {page.filters, page.sampling, page.filter_6581, page.filter_8580}) {
        gtk_widget_set_sensitive(w, engine == SID_ENGINE_CSID);
    }
    // Needs the address boxes in place; it greys out those beyond the stored number of extra SIDs.
    sid_address_widgets_update(stereo);
    gtk_widget_show_all(grid);
    return grid;
}
