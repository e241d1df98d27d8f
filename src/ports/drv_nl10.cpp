#include "ports/printer_internal.h"
int drv_nl10_init_resources(void) { return 0; }
void drv_nl10_init(void) {}
void drv_nl10_reset(void) {}
void drv_nl10_shutdown(void) {}
