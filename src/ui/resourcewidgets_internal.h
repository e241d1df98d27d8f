// What the bound widget kinds share among themselves.
#pragma once

#include <cstdarg>

#include "ui/resourcewidgets.h"

// Writes `text` (NULL as "") to the entry's string setting unless it holds
// it already; a refused write puts the last accepted value back into the
// entry. TRUE when the setting holds the text afterwards; `written` tells
// whether a write happened.
gboolean resource_entry_commit_text(GtkWidget *entry, const char *text, bool *written);
// printf into a setting name of at most 255 characters.
void resource_name_vformat(char (&name)[256], const char *format, va_list ap);
