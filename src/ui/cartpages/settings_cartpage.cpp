// Enable buttons and image buttons of the cartridge pages.
#include "ui/cartpages/settings_cartpage.h"

#include "cart/core/cartridge.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/uithread.h"

namespace {

// Tells whether the rule's image setting holds a name. The tests run in this order so that a null
// setting name is never looked up and the string is examined only after a successful read. A
// missing setting name, a failed read, a null and an empty string all count as not set.
bool image_set(const cart_enable_rule_t *rule)
{
    const char *image = nullptr;
    return rule->image_setting != nullptr
           && resources_get_string(rule->image_setting, &image) == 0 && image != nullptr
           && *image != '\0';
}

// Turning the button off from here runs this handler again for the off
// state, which disables the cartridge.
void on_enable_toggled(GtkWidget *button, gpointer data)
{
    const auto *rule = static_cast<const cart_enable_rule_t *>(data);
    GtkWindow *parent = cart_page_toplevel(button);
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        if (!image_set(rule)) {
            // Emits "toggled" at once, so the nested run has disabled the cartridge and called the
            // hook before the message appears.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
            okra_gtk3_message_error(parent, rule->title, "%s", rule->missing);
        } else if (cartridge_enable(rule->id) < 0) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
            log_error(LOG_DEFAULT, "%s", rule->enable_log);
            okra_gtk3_message_error(parent, rule->title, "%s", rule->enable_failed);
        }
    } else if (cartridge_disable(rule->id) < 0) {
        // The button is already off here, so a refused disable changes no widget and is only
        // logged and shown.
        log_error(LOG_DEFAULT, "%s", rule->disable_log);
        okra_gtk3_message_error(parent, rule->title, "%s", rule->disable_failed);
    }
    // After a refused enable the hook runs twice, first in the nested run and then here, with the
    // button off both times. A hook must therefore read the button's state and cope with being
    // repeated.
    if (rule->after != nullptr) {
        rule->after(button);
    }
}

// The chooser goes first: a report on it would go with it, so the report
// stays on the chooser's parent.
void on_save_chosen(GtkDialog *dialog, gchar *filename, gpointer data)
{
    const auto *b = static_cast<const cart_image_buttons_t *>(data);
    // Has to be looked up while the chooser still exists, as it is destroyed before the report.
    GtkWindow *parent = okra_gtk3_report_parent(GTK_WIDGET(dialog));
    // A null name means that no file was chosen; it skips the save and does not count as a
    // failure.
    bool failed = filename != nullptr && cartridge_save_image(b->id, filename) < 0;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (failed) {
        // save_failed is itself the format string and gets the file name as its one argument, so
        // it needs exactly one %s. The other messages are passed through "%s" and are shown
        // literally.
        okra_gtk3_message_error(parent, b->title, b->save_failed, filename);
    }
    // Waits until the report has used the name; g_free accepts the null of a cancelled dialog.
    g_free(filename);
}

void on_save_clicked(GtkWidget *button, gpointer data)
{
    const auto *b = static_cast<const cart_image_buttons_t *>(data);
    // The same structure travels on to on_save_chosen, so it must still exist when the dialog is
    // answered.
    okra_gtk3_save_file(b->save_title, nullptr, TRUE, nullptr, on_save_chosen, data);
}

void on_flush_clicked(GtkWidget *button, gpointer data)
{
    const auto *b = static_cast<const cart_image_buttons_t *>(data);
    if (cartridge_flush_image(b->id) < 0) {
        okra_gtk3_message_error(cart_page_toplevel(button), b->flush_title, "%s",
                                b->flush_failed);
    }
}

}  // namespace

GtkWindow *cart_page_toplevel(GtkWidget *widget)
{
    // For a widget that is not inside a window GTK returns the topmost ancestor, possibly the
    // widget itself, hence the type check before the cast.
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

GtkWidget *cart_page_hd_image_entry(const char *format, int n)
{
    static const char *patterns[] = {"*.hdd", "*.iso", "*.fdd", "*.cfa", "*.dsk", "*.img", nullptr};
    GtkWidget *entry =
        okra_gtk3_resource_filechooser_new_sprintf(format, GTK_FILE_CHOOSER_ACTION_OPEN, n);
    okra_gtk3_resource_filechooser_set_filter(entry, "HD images", patterns, TRUE);
    gtk_widget_set_hexpand(entry, TRUE);
    return entry;
}

GtkWidget *cart_page_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    // The text is parsed as Pango markup, so a literal ampersand or less-than sign in it has to be
    // escaped by the caller.
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

GtkWidget *cart_page_enable_button_new(const char *label, const cart_enable_rule_t *rule)
{
    GtkWidget *button = gtk_check_button_new_with_label(label);
    // With image_shows_enabled set, a cartridge that is enabled but has an empty image setting
    // starts with its button off. Without that flag the cartridge's state alone decides.
    bool on = cartridge_type_enabled(rule->id) && (!rule->image_shows_enabled || image_set(rule));
    // Set before the handler is connected, so showing the current state neither enables the
    // cartridge again nor raises an error message.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), on);
    ui_signal_connect_locked(button, "toggled", G_CALLBACK(on_enable_toggled),
                             const_cast<cart_enable_rule_t *>(rule),
                             "\"toggled\"[G_CALLBACK(on_enable_toggled)]");
    return button;
}

GtkWidget *cart_page_image_buttons_new(const cart_image_buttons_t *buttons,
                                       GtkOrientation orientation)
{
    GtkWidget *box = gtk_button_box_new(orientation);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    gtk_widget_set_halign(box, GTK_ALIGN_END);
    // The cast only satisfies the untyped data pointer; both handlers turn it back into a pointer
    // to const and do not write through it.
    gpointer data = const_cast<cart_image_buttons_t *>(buttons);
    GtkWidget *save = gtk_button_new_with_label("Save image as ..");
    ui_signal_connect_locked(save, "clicked", G_CALLBACK(on_save_clicked), data,
                             "\"clicked\"[G_CALLBACK(on_save_clicked)]");
    GtkWidget *flush = gtk_button_new_with_label("Flush image");
    ui_signal_connect_locked(flush, "clicked", G_CALLBACK(on_flush_clicked), data,
                             "\"clicked\"[G_CALLBACK(on_flush_clicked)]");
    gtk_container_add(GTK_CONTAINER(box), save);
    gtk_container_add(GTK_CONTAINER(box), flush);
    return box;
}
