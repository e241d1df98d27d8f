// Temporary weak stand-ins for services of other modules that are not there yet.
#include "framework/resources.h"

__attribute__((weak)) int network_get_mode(void) { return 0; }
__attribute__((weak)) bool network_connected(void) { return false; }
__attribute__((weak)) void network_event_record(unsigned int, void *, unsigned int) {}
__attribute__((weak)) void network_shutdown(void) {}
__attribute__((weak)) void event_record_in_list(event_list_t *, unsigned int, void *, unsigned int) {}
__attribute__((weak)) void event_shutdown(void) {}
__attribute__((weak)) void keyboard_shutdown(void) {}
__attribute__((weak)) void machine_specific_shutdown(void) {}
__attribute__((weak)) void machine_resources_shutdown(void) {}
