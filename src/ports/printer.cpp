// Printers. No printer driver exists yet.
#include "ports/printer.h"

int printer_resources_init(void)
{
    return 0;
}

int printer_cmdline_options_init(void)
{
    return 0;
}

void printer_resources_shutdown(void)
{
}

void printer_init(void)
{
}

void printer_reset(void)
{
}

void printer_shutdown(void)
{
}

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
