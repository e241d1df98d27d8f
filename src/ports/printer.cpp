// Printers. No printer driver exists yet; the machine's hooks are called.
#include "ports/printer.h"

#include "framework/machine.h"

// The machine's hook decides the result, which is passed on unchanged. That hook may call back
// into the interface functions further down, so these must not call this one.
int printer_resources_init(void)
{
    return machine_printer_resources_init();
}

int printer_cmdline_options_init(void)
{
    return machine_printer_cmdline_options_init();
}

void printer_resources_shutdown(void)
{
}

void printer_init(void)
{
    machine_printer_init();
}

void printer_reset(void)
{
}

void printer_shutdown(void)
{
    machine_printer_shutdown();
}

// Nothing is registered for this interface, so 0 is the constant result.
int printer_serial_if_resources_init(void)
{
    return 0;
}

int printer_serial_if_cmdline_options_init(void)
{
    return 0;
}

int printer_userport_if_resources_init(void)
{
    return 0;
}

void printer_serial_if_init(void)
{
}

void printer_serial_if_shutdown(void)
{
}
