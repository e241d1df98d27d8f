// The mediator: one record per bound widget that holds the setting's name,
// the value found when the widget was made (what every reset returns to), the
// last value known to be in the setting (what a refused write falls back to)
// and the widget's change handler. Freed with its widget.
#include <cstdarg>

#include "ui/widgets/resourcewidgets_internal.h"

#include "framework/core/log.h"
#include "framework/settings/resources.h"

// Ties widgets to settings through object data, in two ways. A mediator_t hangs on the widget
// under one key, where the _w functions look it up; its setters write the setting first and, only
// when that is accepted, move the current value and run the callback. The other kinds keep name,
// original value and handler id under separate keys, and resource_int_apply picks a value from
// these or from the setting and hands it to the kind's own setter. The record and the stored name
// are released on the widget's "destroy", so pointers taken from them end there.
struct mediator_s {
    char *name;
    GType type;
    int initial_int;      // boolean and int settings
    int current_int;
    char *initial_string; // string settings
    char *current_string;
    GtkWidget *widget;
    gulong destroy_handler;
    // 0 until mediator_set_handler records an id; blocking and unblocking do nothing while it is
    // 0, which GLib gives to no connected handler.
    gulong change_handler;
    mediator_int_callback_t int_callback;
    mediator_string_callback_t string_callback;
    gpointer data;
    GDestroyNotify data_free;
};

static const char *const mediator_key = "ResourceMediator";

// The kind's own data goes first, through its data_free, then the strings the record owns. The key
// is cleared as well, so that mediator_for_widget gives NULL for a widget that is destroyed but
// still referenced, not a pointer to the freed record.
static void mediator_on_destroy(GtkWidget *widget, gpointer data)
{
    auto *m = static_cast<mediator_t *>(data);
    if (m->data != nullptr && m->data_free != nullptr) {
        m->data_free(m->data);
    }
    g_free(m->initial_string);
    g_free(m->current_string);
    g_free(m->name);
    g_object_set_data(G_OBJECT(widget), mediator_key, nullptr);
    g_free(m);
}

// Attaches a zeroed record and fills in the setting's value. Without a name the record stays
// unbound: its values remain 0 or NULL and the setters return FALSE. A failed read is logged and
// leaves the same zeros, but the name is kept, so later writes are still tried.
mediator_t *mediator_new(GtkWidget *widget, const char *name, GType type)
{
    auto *m = g_new0(mediator_t, 1);
    m->name = g_strdup(name);
    m->type = type;
    m->widget = widget;
    g_object_set_data(G_OBJECT(widget), mediator_key, m);
    m->destroy_handler = g_signal_connect(widget, "destroy", G_CALLBACK(mediator_on_destroy), m);
    if (name == nullptr) {
        return m;
    }
    bool ok;
    if (type == G_TYPE_STRING) {
        const char *value = nullptr;
        ok = resources_get_string(name, &value) == 0;
        if (ok) {
            // Two separate copies: mediator_set_current_string frees and replaces the current one,
            // while the initial one has to last as long as the widget.
            m->initial_string = g_strdup(value);
            m->current_string = g_strdup(value);
        }
    } else {
        int value = 0;
        ok = resources_get_int(name, &value) == 0;
        if (ok) {
            // A boolean setting is reduced to 0 or 1, so one that holds 5 starts as 1; other int
            // settings keep the number as read.
            m->initial_int = type == G_TYPE_BOOLEAN ? value != 0 : value;
            m->current_int = m->initial_int;
        }
    }
    if (!ok) {
        log_error(LOG_DEFAULT, "%s(): resource %s: failed to get value.", "mediator_new", name);
    }
    return m;
}

// NULL for a NULL widget as well as for one without a record, so the _w functions need a single
// test.
mediator_t *mediator_for_widget(GtkWidget *widget)
{
    if (widget == nullptr) {
        return nullptr;
    }
    return static_cast<mediator_t *>(g_object_get_data(G_OBJECT(widget), mediator_key));
}

GtkWidget *mediator_get_widget(mediator_t *m)
{
    return m != nullptr ? m->widget : nullptr;
}

const char *mediator_get_name(mediator_t *m)
{
    return m != nullptr ? m->name : nullptr;
}

const char *mediator_get_name_w(GtkWidget *widget)
{
    return mediator_get_name(mediator_for_widget(widget));
}

// The record takes over the data: data_free, when given, runs on it at "destroy". Data set earlier
// is not freed here.
void mediator_set_data(mediator_t *m, gpointer data, GDestroyNotify data_free)
{
    m->data = data;
    m->data_free = data_free;
}

gpointer mediator_get_data(mediator_t *m)
{
    return m != nullptr ? m->data : nullptr;
}

gpointer mediator_get_data_w(GtkWidget *widget)
{
    return mediator_get_data(mediator_for_widget(widget));
}

void mediator_set_handler(mediator_t *m, gulong handler)
{
    m->change_handler = handler;
}

// GLib counts blocks, so each call needs its own mediator_handler_unblock; after two blocks and
// one unblock the handler is still silent.
void mediator_handler_block(mediator_t *m)
{
    if (m->change_handler != 0) {
        g_signal_handler_block(m->widget, m->change_handler);
    }
}

void mediator_handler_unblock(mediator_t *m)
{
    if (m->change_handler != 0) {
        g_signal_handler_unblock(m->widget, m->change_handler);
    }
}

// Needs a record, as do the other initial and current getters: m is read without a NULL test.
gboolean mediator_get_initial_boolean(mediator_t *m)
{
    return m->initial_int != 0;
}

int mediator_get_initial_int(mediator_t *m)
{
    return m->initial_int;
}

const char *mediator_get_initial_string(mediator_t *m)
{
    return m->initial_string;
}

gboolean mediator_get_current_boolean(mediator_t *m)
{
    return m->current_int != 0;
}

int mediator_get_current_int(mediator_t *m)
{
    return m->current_int;
}

// Borrowed from the record. The next mediator_set_current_string frees it, so a caller that needs
// it longer has to copy it.
const char *mediator_get_current_string(mediator_t *m)
{
    return m->current_string;
}

// Moves only the value a refused write falls back to; the setting is not written and no callback
// runs.
void mediator_set_current_boolean(mediator_t *m, gboolean value)
{
    m->current_int = value ? 1 : 0;
}

void mediator_set_current_int(mediator_t *m, int value)
{
    m->current_int = value;
}

void mediator_set_current_string(mediator_t *m, const char *value)
{
    // Copied before the old string is freed, because value may be current_string itself, handed
    // out by mediator_get_current_string.
    char *copy = g_strdup(value);
    g_free(m->current_string);
    m->current_string = copy;
}

// 0 stands for a factory value of 0 and also for a missing name or a failed lookup; the caller
// cannot tell them apart.
int mediator_get_factory_int(mediator_t *m)
{
    int value = 0;
    if (m->name == nullptr || resources_get_default_value(m->name, &value) < 0) {
        return 0;
    }
    return value;
}

gboolean mediator_get_factory_boolean(mediator_t *m)
{
    return mediator_get_factory_int(m) != 0;
}

const char *mediator_get_factory_string(mediator_t *m)
{
    const char *value = nullptr;
    if (m->name == nullptr || resources_get_default_value(m->name, &value) < 0) {
        return nullptr;
    }
    return value;
}

int mediator_update_int(mediator_t *m)
{
    int value = 0;
    if (m->name != nullptr) {
        resources_get_int(m->name, &value);
    }
    return value;
}

gboolean mediator_update_boolean(mediator_t *m)
{
    gboolean value = mediator_update_int(m) != 0;
    m->current_int = value;
    return value;
}

// Reads the setting again and returns the record's own copy, which is NULL for a record without a
// name.
const char *mediator_update_string(mediator_t *m)
{
    const char *value = nullptr;
    if (m->name != nullptr) {
        resources_get_string(m->name, &value);
    }
    mediator_set_current_string(m, value);
    return m->current_string;
}

// A refused write leaves current_int alone and skips the callback, so the caller can still restore
// the widget from it. After an accepted one current_int is moved first, so the callback already
// finds the new value in the record.
gboolean mediator_set_int(mediator_t *m, int value)
{
    if (m->name == nullptr || resources_set_int(m->name, value) != 0) {
        return FALSE;
    }
    m->current_int = value;
    if (m->int_callback != nullptr) {
        m->int_callback(m->widget, value);
    }
    return TRUE;
}

// A gboolean may be any nonzero int; it is written as 1, so the setting and current_int get only 0
// or 1.
gboolean mediator_set_boolean(mediator_t *m, gboolean value)
{
    return mediator_set_int(m, value ? 1 : 0);
}

// Same order as mediator_set_int. The callback receives the caller's pointer, not the record's
// copy.
gboolean mediator_set_string(mediator_t *m, const char *value)
{
    if (m->name == nullptr || resources_set_string(m->name, value) != 0) {
        return FALSE;
    }
    mediator_set_current_string(m, value);
    if (m->string_callback != nullptr) {
        m->string_callback(m->widget, value);
    }
    return TRUE;
}

// FALSE means a refused write or a widget that has no mediator.
gboolean mediator_set_boolean_w(GtkWidget *widget, gboolean value)
{
    mediator_t *m = mediator_for_widget(widget);
    return m != nullptr ? mediator_set_boolean(m, value) : FALSE;
}

gboolean mediator_set_int_w(GtkWidget *widget, int value)
{
    mediator_t *m = mediator_for_widget(widget);
    return m != nullptr ? mediator_set_int(m, value) : FALSE;
}

gboolean mediator_set_string_w(GtkWidget *widget, const char *value)
{
    mediator_t *m = mediator_for_widget(widget);
    return m != nullptr ? mediator_set_string(m, value) : FALSE;
}

// Shares its slot with mediator_set_callback_int, so whichever is called last counts.
void mediator_set_callback_boolean(mediator_t *m, mediator_int_callback_t callback)
{
    m->int_callback = callback;
}

void mediator_set_callback_int(mediator_t *m, mediator_int_callback_t callback)
{
    m->int_callback = callback;
}

void mediator_set_callback_string(mediator_t *m, mediator_string_callback_t callback)
{
    m->string_callback = callback;
}

void mediator_set_callback_w(GtkWidget *widget, mediator_int_callback_t callback)
{
    if (mediator_t *m = mediator_for_widget(widget)) {
        m->int_callback = callback;
    }
}

void mediator_set_callback_string_w(GtkWidget *widget, mediator_string_callback_t callback)
{
    if (mediator_t *m = mediator_for_widget(widget)) {
        m->string_callback = callback;
    }
}

// Object data of the kinds that write their setting directly.

static void resource_widget_free_resource_name(GtkWidget *widget, gpointer data)
{
    // Stealing takes the string out without running the g_free registered for it, so it is freed
    // once, here, and the key is empty when the object is finalized.
    g_free(g_object_steal_data(G_OBJECT(widget), "ResourceName"));
}

void resource_widget_set_resource_name(GtkWidget *widget, const char *name)
{
    bool had = g_object_get_data(G_OBJECT(widget), "ResourceName") != nullptr;
    g_object_set_data_full(G_OBJECT(widget), "ResourceName", g_strdup(name), g_free);
    // Renaming replaces the string but must not connect the "destroy" handler a second time.
    if (!had) {
        g_signal_connect(widget, "destroy", G_CALLBACK(resource_widget_free_resource_name),
                         nullptr);
    }
}

const char *resource_widget_get_resource_name(GtkWidget *widget)
{
    return static_cast<const char *>(g_object_get_data(G_OBJECT(widget), "ResourceName"));
}

// The number travels inside the pointer, so nothing is allocated or freed. Storing 0 is the same
// as having no entry, and resource_widget_get_int gives 0 for both.
void resource_widget_set_int(GtkWidget *widget, const char *key, int value)
{
    g_object_set_data(G_OBJECT(widget), key, GINT_TO_POINTER(value));
}

int resource_widget_get_int(GtkWidget *widget, const char *key)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), key));
}

void resource_widget_set_resource_name_va(GtkWidget *widget, const char *format, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, format);
    // A longer name is cut to 255 bytes and still terminated.
    g_vsnprintf(name, sizeof name, format, ap);
    va_end(ap);
    resource_widget_set_resource_name(widget, name);
}

void resource_widget_set_string(GtkWidget *widget, const char *key, const char *value)
{
    g_object_set_data_full(G_OBJECT(widget), key, g_strdup(value), g_free);
}

const char *resource_widget_get_string(GtkWidget *widget, const char *key)
{
    return static_cast<const char *>(g_object_get_data(G_OBJECT(widget), key));
}

// Storing NULL runs the g_free that resource_widget_set_string registered.
void resource_widget_free_string(GtkWidget *widget, const char *key)
{
    g_object_set_data(G_OBJECT(widget), key, nullptr);
}

gboolean resource_read_int(const char *name, int *value, const char *failure)
{
    if (name != nullptr && resources_get_int(name, value) == 0) {
        return TRUE;
    }
    *value = 0;
    // The text serves as the format itself, so it must take exactly one string argument.
    if (failure != nullptr) {
        log_error(LOG_DEFAULT, failure, name != nullptr ? name : "(null)");
    }
    return FALSE;
}

gboolean resource_read_factory_int(const char *name, int *value)
{
    if (name != nullptr && resources_get_default_value(name, value) == 0) {
        return TRUE;
    }
    log_error(LOG_DEFAULT, "failed to get factory value for resource '%s'.",
              name != nullptr ? name : "(null)");
    return FALSE;
}

// RESOURCE_ORIG cannot fail at this point, since a missing entry reads as 0. Whether the setting
// gets written is up to set: show_int merely moves a scale, while activate_id ends in the radio
// handler, which writes.
gboolean resource_int_apply(GtkWidget *widget, resource_source_t source,
                            gboolean (*set)(GtkWidget *, int))
{
    const char *name = resource_widget_get_resource_name(widget);
    int value = 0;
    switch (source) {
    case RESOURCE_ORIG:
        value = resource_widget_get_int(widget, "ResourceOrig");
        break;
    case RESOURCE_FACTORY:
        if (!resource_read_factory_int(name, &value)) {
            return FALSE;
        }
        break;
    case RESOURCE_CURRENT:
        if (!resource_read_int(name, &value, "failed to get value for resource '%s'\n")) {
            return FALSE;
        }
        break;
    }
    return set(widget, value);
}

void resource_changed_handler_set(GtkWidget *widget, gulong handler)
{
    resource_widget_set_int(widget, "ChangedHandler", (int)handler);
}

void resource_changed_handler_block(GtkWidget *widget)
{
    g_signal_handler_block(widget, (gulong)resource_widget_get_int(widget, "ChangedHandler"));
}

void resource_changed_handler_unblock(GtkWidget *widget)
{
    g_signal_handler_unblock(widget, (gulong)resource_widget_get_int(widget, "ChangedHandler"));
}

void resource_dialog_close(GtkWidget **slot)
{
    if (*slot != nullptr) {
        gtk_widget_destroy(*slot);  // its "destroy" clears the slot
    }
}

// The previous dialog has to go before the slot is filled: its "destroy" handler clears the slot
// and would otherwise wipe out the new pointer. The slot's memory must outlive the dialog, because
// the handler writes to it.
void resource_dialog_track(GtkWidget **slot, GtkWidget *dialog)
{
    resource_dialog_close(slot);
    *slot = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer data) {
                         *static_cast<GtkWidget **>(data) = nullptr;
                     }),
                     slot);
}
