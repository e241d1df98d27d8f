// Defunct accessibles that still answer a state query (see okra_gtk3.h).
//
// GTK 3's accessibles of entries, labels, buttons and a few more return NULL
// from ref_state_set once their widget has been destroyed, where the plain
// widget accessible reports the state "defunct". The accessibility bridge
// keeps an accessible it has handed to a client alive for some seconds, so
// after a settings page is replaced its spin buttons' accessibles can stay in
// the bridge's cache; the next client that reads the cache then makes the
// bridge ask for the state set of each, and the NULL answer is a critical
// (fatal under G_DEBUG=fatal-criticals). Each of these classes gets a guard
// in its ref_state_set slot that answers "defunct" for an accessible without
// a widget and otherwise calls the class's own function. A guard per class
// keeps the chaining to a parent class intact: a class's function that calls
// its parent's slot reaches the parent's guard, which calls the parent's own.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "ui/core/okra_gtk3.h"

namespace {

typedef GType (*type_getter_t)(void);
typedef AtkStateSet *(*ref_state_set_t)(AtkObject *accessible);

// The accessible classes whose ref_state_set gives NULL for a destroyed
// widget (GTK 3.24).
const type_getter_t guarded_types[] = {
    gtk_window_accessible_get_type,          gtk_label_accessible_get_type,
    gtk_entry_accessible_get_type,           gtk_spin_button_accessible_get_type,
    gtk_button_accessible_get_type,          gtk_toggle_button_accessible_get_type,
    gtk_radio_button_accessible_get_type,    gtk_link_button_accessible_get_type,
    gtk_lock_button_accessible_get_type,     gtk_menu_button_accessible_get_type,
    gtk_scale_button_accessible_get_type,    gtk_expander_accessible_get_type,
    gtk_check_menu_item_accessible_get_type, gtk_radio_menu_item_accessible_get_type,
};
constexpr size_t guarded_count = std::size(guarded_types);

// Each class's own ref_state_set, by its row above.
ref_state_set_t originals[guarded_count];

AtkStateSet *defunct_state_set(void)
{
    AtkStateSet *set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
}

template <size_t N>
AtkStateSet *guarded_ref_state_set(AtkObject *accessible)
{
    if (gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == nullptr) {
        return defunct_state_set();
    }
    return originals[N](accessible);  // stored before the guard went in
}

template <size_t... N>
constexpr std::array<ref_state_set_t, sizeof...(N)> make_guards(std::index_sequence<N...>)
{
    return {guarded_ref_state_set<N>...};
}

constexpr auto guards = make_guards(std::make_index_sequence<guarded_count>());

}  // namespace

void okra_gtk3_guard_defunct_accessibles(void)
{
    for (size_t i = 0; i < guarded_count; i++) {
        // The class stays referenced: its slot now points here for good.
        auto *klass = static_cast<AtkObjectClass *>(g_type_class_ref(guarded_types[i]()));
        if (klass->ref_state_set != guards[i]) {
            originals[i] = klass->ref_state_set;
            klass->ref_state_set = guards[i];
        }
    }
}
