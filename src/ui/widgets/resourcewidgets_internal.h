// What the bound widget kinds share among themselves.
#pragma once

#include <cstdarg>

#include "ui/widgets/resourcewidgets.h"
#include "ui/core/uithread.h"

// Connects `callback` to `signal` with the main lock held; the description
// names both.
#define RESOURCE_CONNECT_LOCKED(widget, signal, callback, data)                              \
    ui_signal_connect_locked((widget), signal, G_CALLBACK(callback), (data),                  \
                             "\"" signal "\"[G_CALLBACK(" #callback ")]")

// Writes `text` (NULL as "") to the entry's string setting unless it holds
// it already; a refused write puts the last accepted value back into the
// entry. TRUE when the setting holds the text afterwards; `written` tells
// whether a write happened.
gboolean resource_entry_commit_text(GtkWidget *entry, const char *text, bool *written);
// printf into a setting name of at most 255 characters.
void resource_name_vformat(char (&name)[256], const char *format, va_list ap);

// Reads an int setting; when that fails *value is 0, `failure` (a format
// taking the name, NULL for none) is logged and the result is FALSE.
gboolean resource_read_int(const char *name, int *value, const char *failure);
// The factory value of an int setting; FALSE (logged) when there is none.
gboolean resource_read_factory_int(const char *name, int *value);

// Where a reset, factory or sync of an object-data kind takes its value:
// "ResourceOrig", the factory value, the setting's value.
enum resource_source_t { RESOURCE_ORIG, RESOURCE_FACTORY, RESOURCE_CURRENT };
// Calls set(widget, value) with the value from `source`; FALSE when the
// value cannot be read, else what set gives.
gboolean resource_int_apply(GtkWidget *widget, resource_source_t source,
                            gboolean (*set)(GtkWidget *, int));

// The value-changed handler of an object-data kind, recorded as
// "ChangedHandler"; while it is blocked the widget changes without writing
// its setting (a sync, a revert).
void resource_changed_handler_set(GtkWidget *widget, gulong handler);
void resource_changed_handler_block(GtkWidget *widget);
void resource_changed_handler_unblock(GtkWidget *widget);

// A dialog a widget opened and answers to: `*slot` holds it until it goes
// away; closing it (when the widget goes first) keeps its answer from
// reaching a widget that is gone. Opening another closes the previous one.
void resource_dialog_track(GtkWidget **slot, GtkWidget *dialog);
void resource_dialog_close(GtkWidget **slot);
