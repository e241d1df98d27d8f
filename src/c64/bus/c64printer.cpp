// The printer module's machine hooks: the 64 has printers on the serial bus
// (units 4 to 7) and on the user port.
#include "framework/machine/machine.h"
#include "ports/printer/printer.h"
#include "ports/userport/userport.h"

int machine_printer_resources_init(void)
{
    // The printer acknowledges through the user port's FLAG line.
    userport_printer_set_flag_callback(userport_set_flag);
    if (interface_serial_resources_init() < 0 || userport_printer_register() < 0
        || printer_userport_resources_init() < 0) {
        return -1;
    }
    return 0;
}

int machine_printer_cmdline_options_init(void)
{
    if (interface_serial_cmdline_options_init() < 0) {
        return -1;
    }
    return printer_userport_cmdline_options_init();
}

void machine_printer_init(void)
{
    interface_serial_init();
}

void machine_printer_shutdown(void)
{
    interface_serial_shutdown();
}

void machine_printer_setup_context(struct machine_context_s *machine_ctx)
{
    (void)machine_ctx;
}
