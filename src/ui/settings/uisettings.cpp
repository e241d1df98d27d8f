// The settings window. The tree is rebuilt from the node table each time the
// window is built; the page of the row last chosen, the window's position and
// the largest page seen are remembered across openings for the rest of the
// run.
#include "ui/settings/uisettings.h"

#include <climits>
#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"

namespace {

enum { COLUMN_LABEL, COLUMN_ID, COLUMN_CREATE, NUM_COLUMNS };

constexpr int POSITION_UNSET = INT_MIN;

struct settings_window {
    GtkWidget *window = nullptr;
    GtkWidget *layout = nullptr;
    GtkWidget *tree = nullptr;
    GtkWidget *scroll = nullptr;
    GtkWidget *paned = nullptr;
    GtkWidget *page_area = nullptr;  // the paned's second child
    GtkWidget *viewport = nullptr;   // holds the page
    GtkTreeStore *store = nullptr;
    GtkTreePath *remembered = nullptr;  // outlives the window
    int x = POSITION_UNSET;
    int y = POSITION_UNSET;
    GtkRequisition largest = {0, 0};  // the largest page shown; outlives the window
    bool paused_before = false;
};
settings_window state;

const char *const tree_css =
    "@binding-set SettingsTreeViewBinding {\n"
    "  bind \"Left\" { \"select-cursor-parent\" ()\n"
    "                \"expand-collapse-cursor-row\" (0,0,0) };\n"
    "  bind \"Right\" { \"expand-collapse-cursor-row\" (0,1,0) };\n"
    "}\n"
    "treeview {\n"
    "  -gtk-key-bindings: SettingsTreeViewBinding;\n"
    "}\n"
    "treeview.separator, treeview .separator {\n"
    "  color: shade(@theme_bg_color, 0.7);\n"
    "}\n";

const char *const hint_markup =
    "Here you set up the emulated machine and OKRA itself: choose a page in the tree.\n"
    "Changes take effect at once; saved settings are kept for the next start.";

void populate_tree_model(GtkTreeStore *store, const ui_settings_node_t *nodes)
{
    for (const ui_settings_node_t *n = nodes; n->label != nullptr; n++) {
        GtkTreeIter parent;
        gtk_tree_store_insert_with_values(store, &parent, nullptr, -1, COLUMN_LABEL, n->label,
                                          COLUMN_ID, n->id, COLUMN_CREATE,
                                          reinterpret_cast<gpointer>(n->create), -1);
        for (const ui_settings_node_t *c = n->children; c != nullptr && c->label != nullptr;
             c++) {
            gtk_tree_store_insert_with_values(store, nullptr, &parent, -1, COLUMN_LABEL, c->label,
                                              COLUMN_ID, c->id, COLUMN_CREATE,
                                              reinterpret_cast<gpointer>(c->create), -1);
        }
    }
}

gboolean is_separator(GtkTreeModel *model, GtkTreeIter *iter, gpointer data)
{
    gchar *label = nullptr;
    gtk_tree_model_get(model, iter, COLUMN_LABEL, &label, -1);
    bool separator = label != nullptr && label[0] == '-';
    g_free(label);
    return separator;
}

ui_settings_page_create_func_t row_create(GtkTreeIter *iter)
{
    gpointer create = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(state.store), iter, COLUMN_CREATE, &create, -1);
    return reinterpret_cast<ui_settings_page_create_func_t>(create);
}

// The page's natural size with the margins it gets in the window.
GtkRequisition page_size(GtkWidget *page)
{
    okra_gtk3_widget_set_margins(page, 8, 8, 8, 8);
    GtkRequisition natural;
    gtk_widget_get_preferred_size(page, nullptr, &natural);
    return natural;
}

void take_larger(GtkRequisition *most, GtkRequisition size)
{
    most->width = MAX(most->width, size.width);
    most->height = MAX(most->height, size.height);
}

void place_page(GtkWidget *page)
{
    if (GtkWidget *old = gtk_bin_get_child(GTK_BIN(state.viewport))) {
        gtk_widget_destroy(old);
    }
    // A page larger than the area (a larger font, or settings that add
    // controls) scrolls in it for now; the window is built large enough for
    // it the next time.
    take_larger(&state.largest, page_size(page));
    gtk_container_add(GTK_CONTAINER(state.viewport), page);
}

void select_row(GtkTreeIter *iter)
{
    GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(state.store), iter);
    gtk_tree_view_expand_to_path(GTK_TREE_VIEW(state.tree), path);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(state.tree)), path);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(state.tree), path, nullptr, FALSE);
    gtk_tree_path_free(path);
}

void on_tree_selection_changed(GtkTreeSelection *selection, gpointer data)
{
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) {
        return;
    }
    ui_settings_page_create_func_t create = row_create(&iter);
    if (create == nullptr) {
        return;  // a branch row
    }
    gchar *label = nullptr;
    gtk_tree_model_get(model, &iter, COLUMN_LABEL, &label, -1);
    gchar *parent_label = nullptr;
    GtkTreeIter parent;
    if (gtk_tree_model_iter_parent(model, &parent, &iter)) {
        gtk_tree_model_get(model, &parent, COLUMN_LABEL, &parent_label, -1);
    }
    char title[256];
    if (parent_label != nullptr) {
        g_snprintf(title, sizeof title, "%s settings :: %s :: %s", machine_get_name(),
                   parent_label, label);
    } else {
        g_snprintf(title, sizeof title, "%s settings :: %s", machine_get_name(), label);
    }
    gtk_window_set_title(GTK_WINDOW(state.window), title);
    g_free(label);
    g_free(parent_label);
    if (state.remembered != nullptr) {
        gtk_tree_path_free(state.remembered);
    }
    state.remembered = gtk_tree_model_get_path(model, &iter);
    place_page(create(state.window));
}

void on_row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *column,
                      gpointer data)
{
    if (gtk_tree_view_row_expanded(view, path)) {
        gtk_tree_view_collapse_row(view, path);
    } else {
        gtk_tree_view_expand_row(view, path, FALSE);
    }
}

// Selects the row the ids of the path name; nothing when they name none.
void select_node_path(const char *node_path)
{
    gchar **parts = g_strsplit(node_path, "/", 0);
    GtkTreeModel *model = GTK_TREE_MODEL(state.store);
    GtkTreeIter iter;
    bool valid = gtk_tree_model_get_iter_first(model, &iter);
    for (int i = 0; parts[i] != nullptr && valid;) {
        gchar *id = nullptr;
        gtk_tree_model_get(model, &iter, COLUMN_ID, &id, -1);
        bool match = id != nullptr && std::string(id) == parts[i];
        g_free(id);
        if (!match) {
            valid = gtk_tree_model_iter_next(model, &iter);
            continue;
        }
        if (parts[i + 1] == nullptr) {
            select_row(&iter);
            break;
        }
        GtkTreeIter child;
        valid = gtk_tree_model_iter_children(model, &child, &iter);
        iter = child;
        i++;
    }
    g_strfreev(parts);
}

void on_response(GtkWidget *window, gint response, gpointer data)
{
    if (response != GTK_RESPONSE_DELETE_EVENT) {
        return;
    }
    gtk_widget_destroy(window);
    state.window = nullptr;
    int pause_on_settings = 0;
    resources_get_int("PauseOnSettings", &pause_on_settings);
    if (pause_on_settings) {
        if (state.paused_before) {
            ui_pause_enable();
        } else {
            ui_pause_disable();
        }
    }
}

gboolean on_configure_event(GtkWidget *window, GdkEvent *event, gpointer data)
{
    if (event->type == GDK_CONFIGURE) {
        state.x = event->configure.x;
        state.y = event->configure.y;
    }
    return FALSE;
}

void on_destroy(GtkWidget *window, gpointer data)
{
    if (state.window == window) {
        state.window = nullptr;
    }
    ui_action_finish(ACTION_SETTINGS_DIALOG);
}

GtkWidget *create_tree_view(void)
{
    GtkWidget *tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(state.store));
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
    gtk_tree_view_set_row_separator_func(GTK_TREE_VIEW(tree), is_separator, nullptr, nullptr);
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
        "item-name", renderer, "text", COLUMN_LABEL, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
    g_object_set(tree, "enable-search", FALSE, nullptr);
    okra_gtk3_css_add(tree, tree_css);
    return tree;
}

// The remembered page when it still names a row with a page; the hint when
// nothing was chosen yet.
void fill_right_pane(void)
{
    if (state.remembered == nullptr) {
        GtkWidget *grid = okra_gtk3_grid_new_spaced(64, 64);
        GtkWidget *label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(label), hint_markup);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
        gtk_widget_show_all(grid);
        place_page(grid);
        return;
    }
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(state.store), &iter, state.remembered)) {
        return;
    }
    if (ui_settings_page_create_func_t create = row_create(&iter)) {
        place_page(create(state.window));
        select_row(&iter);
    }
}

GtkWidget *create_bottom_grid(void)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_widget_set_hexpand(grid, TRUE);
    gtk_widget_set_margin_top(grid, 8);
    static const char *const checks[][2] = {{"SaveResourcesOnExit", "Save settings on exit"},
                                            {"ConfirmOnExit", "Confirm on exit"},
                                            {"PauseOnSettings", "Pause when showing settings"}};
    for (int row = 0; row < 3; row++) {
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_check_button_new(checks[row][0], checks[row][1]), 0,
                        row, 1, 1);
    }
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, FALSE);
    gtk_widget_set_halign(box, GTK_ALIGN_END);
    gtk_widget_set_valign(box, GTK_ALIGN_END);
    GtkWidget *close = gtk_button_new_with_mnemonic("_Close");
    gtk_box_pack_end(GTK_BOX(box), close, FALSE, FALSE, 0);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](GtkWidget *window) {
                                 gtk_dialog_response(GTK_DIALOG(window),
                                                     GTK_RESPONSE_DELETE_EVENT);
                             }),
                             state.window);
    gtk_grid_attach(GTK_GRID(grid), box, 1, 0, 1, 3);
    gtk_widget_show_all(grid);
    return grid;
}

// The right pane keeps one size whichever page it shows, so that the window
// and its Close button stay put while a person goes through the pages.
void create_page_area(void)
{
    state.page_area = gtk_scrolled_window_new(nullptr, nullptr);
    state.viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(state.viewport), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(state.page_area), state.viewport);
    gtk_paned_pack2(GTK_PANED(state.paned), state.page_area, TRUE, FALSE);
}

// The area that holds the largest page of the tree, in the window's font:
// the widest page (Double Quick Brown Box) is 689 pixels wide and the
// tallest (RS232) 617 pixels high, margins included, in a 10 point Sans of
// 6.9 pixels to the average character and 16 pixels to the line. Only the
// pages could tell their sizes exactly, but building all of them at each
// opening takes about a second, and pages built and destroyed outside the
// shown window leave their spin buttons' accessible objects behind in the
// accessibility bridge. So the area is kept in characters and lines, and
// grows by any larger page shown before.
GtkRequisition page_area_size(void)
{
    constexpr int kColumns = 100, kLines = 39;
    PangoFontMetrics *metrics =
        pango_context_get_metrics(gtk_widget_get_pango_context(state.window), nullptr, nullptr);
    GtkRequisition size = {
        PANGO_PIXELS_CEIL(kColumns * pango_font_metrics_get_approximate_char_width(metrics)),
        PANGO_PIXELS_CEIL(kLines * pango_font_metrics_get_height(metrics))};
    pango_font_metrics_unref(metrics);
    take_larger(&size, state.largest);
    return size;
}

// The area of the largest page, less what the window would need beyond its
// monitor's room: only on a small screen does a large page scroll.
void size_page_area(void)
{
    GtkRequisition size = page_area_size();
    GtkScrolledWindow *area = GTK_SCROLLED_WINDOW(state.page_area);
    gtk_scrolled_window_set_min_content_width(area, size.width);
    gtk_scrolled_window_set_min_content_height(area, size.height);
    int room_width = 0, room_height = 0;
    if (!okra_gtk3_dialog_room(GTK_WINDOW(state.window), &room_width, &room_height)) {
        return;
    }
    GtkRequisition whole;
    gtk_widget_get_preferred_size(state.window, &whole, nullptr);
    gtk_scrolled_window_set_min_content_width(area,
                                              MAX(0, size.width - MAX(0, whole.width - room_width)));
    gtk_scrolled_window_set_min_content_height(
        area, MAX(0, size.height - MAX(0, whole.height - room_height)));
}

void build_window(void)
{
    char title[256];
    g_snprintf(title, sizeof title, "%s Settings", machine_get_name());
    GtkWidget *window = gtk_dialog_new();
    state.window = window;
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (GtkWindow *parent = ui_get_active_window()) {
        gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(window));
    g_object_set(content, "border-width", 8, nullptr);

    state.layout = gtk_grid_new();
    state.store = gtk_tree_store_new(NUM_COLUMNS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_POINTER);
    populate_tree_model(state.store, ui_settings_main_nodes);
    state.tree = create_tree_view();
    g_object_unref(state.store);  // the tree view holds it

    state.scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_hexpand(state.scroll, TRUE);
    gtk_container_add(GTK_CONTAINER(state.scroll), state.tree);
    state.paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_wide_handle(GTK_PANED(state.paned), TRUE);
    gtk_widget_set_vexpand(state.paned, TRUE);
    gtk_paned_pack1(GTK_PANED(state.paned), state.scroll, FALSE, FALSE);
    gtk_grid_attach(GTK_GRID(state.layout), state.paned, 0, 0, 1, 1);
    create_page_area();

    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(state.tree));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    fill_right_pane();
    gtk_grid_attach(GTK_GRID(state.layout), create_bottom_grid(), 0, 2, 2, 1);

    gtk_widget_show_all(state.layout);
    gtk_widget_set_size_request(state.scroll, 270, -1);
    gtk_widget_set_size_request(state.layout, 920, 560);
    gtk_container_add(GTK_CONTAINER(content), state.layout);
    size_page_area();

    ui_signal_connect_locked(selection, "changed", G_CALLBACK(on_tree_selection_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_tree_selection_changed)]");
    g_signal_connect(state.tree, "row-activated", G_CALLBACK(on_row_activated), nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    ui_signal_connect_locked(window, "response", G_CALLBACK(on_response), nullptr,
                             "\"response\"[G_CALLBACK(on_response)]");
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
}

}  // namespace

gboolean ui_settings_dialog_create(gpointer node_path)
{
    auto *path = static_cast<char *>(node_path);
    if (state.window == nullptr) {
        build_window();
    }
    if (path != nullptr) {
        if (*path == '\0') {
            log_error(LOG_DEFAULT, "NULL or empty path passed.");
        } else {
            select_node_path(path);
        }
    }
    g_free(path);
    gtk_widget_show(state.window);
    if (state.x != POSITION_UNSET && state.y != POSITION_UNSET) {
        gtk_window_move(GTK_WINDOW(state.window), state.x, state.y);
    }
    return G_SOURCE_REMOVE;
}

void ui_settings_dialog_show(const char *node_path)
{
    if (state.window != nullptr) {
        // Already open: go to the page, keep the pause state found first.
        gdk_threads_add_timeout(0, ui_settings_dialog_create, g_strdup(node_path));
        return;
    }
    state.paused_before = ui_pause_active();
    int pause_on_settings = 0;
    resources_get_int("PauseOnSettings", &pause_on_settings);
    if (pause_on_settings) {
        ui_pause_enable();
    }
    gdk_threads_add_timeout(0, ui_settings_dialog_create, g_strdup(node_path));
}

void ui_settings_shutdown(void)
{
    if (state.remembered != nullptr) {
        gtk_tree_path_free(state.remembered);
        state.remembered = nullptr;
    }
}
