// GTK's entry accessible answers no state set at all (NULL) once its widget
// is destroyed, where the plain widget accessible answers "defunct". The
// accessibility bridge keeps a spin button's accessible for some seconds
// after a screen reader last read it, and a reader that asks for the
// program's objects then (one that starts or reconnects) makes the bridge
// log criticals on the missing set: after the settings window is closed,
// each spin button of its last pages is one such object. The entry class
// and every subclass made after it (spin buttons) get the defunct answer.
// (Labels, buttons and some others answer NULL too; the bridge was not seen
// holding theirs.)
#include "ui/core/uia11y.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace {

AtkStateSet *(*entry_ref_state_set)(AtkObject *) = nullptr;

AtkStateSet *entry_state_set(AtkObject *accessible)
{
    if (gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == nullptr) {
        AtkStateSet *set = atk_state_set_new();
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    return entry_ref_state_set(accessible);
}

}  // namespace

void ui_a11y_init(void)
{
    if (entry_ref_state_set != nullptr) {
        return;
    }
    // Kept for the whole run: the class must not go while accessibles use it.
    auto *entry = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_ENTRY_ACCESSIBLE));
    entry_ref_state_set = entry->ref_state_set;
    entry->ref_state_set = entry_state_set;
    // Made before, the spin button's class copied the old slot.
    auto *spin = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_SPIN_BUTTON_ACCESSIBLE));
    if (spin->ref_state_set == entry_ref_state_set) {
        spin->ref_state_set = entry_state_set;
    }
}
