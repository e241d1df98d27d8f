// The printer module's machine hooks: the 64 has printers on the serial bus
// (units 4 to 7) and on the user port.
#include "framework/machine.h"
#include "ports/printer.h"

int machine_printer_resources_init(void)
{
    if (printer_serial_if_resources_init() < 0 || printer_userport_if_resources_init() < 0) {
        return -1;
    }
    return 0;
}

int machine_printer_cmdline_options_init(void)
{
    return printer_serial_if_cmdline_options_init();
}

void machine_printer_init(void)
{
    printer_serial_if_init();
}

void machine_printer_shutdown(void)
{
    printer_serial_if_shutdown();
}

void machine_printer_setup_context(struct machine_context_s *machine_ctx)
{
    (void)machine_ctx;
}
