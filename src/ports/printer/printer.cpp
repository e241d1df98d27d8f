// The printer core: registration, start-up, reset and shutdown of the four
// printer units, their drivers and their output back ends.
#include "ports/printer/printer.h"

#include <cstddef>

#include "framework/machine/machine.h"
#include "ports/printer/printer_internal.h"

namespace {

// Runs the printers' life cycle by handing each phase to the drivers, the output back ends, the
// driver and output selection and the machine's printer hooks. The four set-up functions each keep
// a static table of steps and pass it to run_steps. Start-up, reset and shutdown are plain call
// sequences that report no result, and a form feed goes through the driver selection to the unit's
// driver.
typedef int (*init_step_t)(void);

// A negative result counts as failure, zero or more as success. The steps after a failing one
// don't run, and the earlier ones are not undone here.
int run_steps(const init_step_t *steps, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (steps[i]() < 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int printer_resources_init(void)
{
    static const init_step_t steps[] = {
        output_graphics_init_resources, output_text_init_resources, output_select_resources_init,
        drv_ascii_init_resources,       drv_mps803_init_resources,  drv_nl10_init_resources,
        drv_1520_init_resources,        drv_raw_init_resources,     driver_select_resources_init,
        machine_printer_resources_init,
    };
    return run_steps(steps, sizeof steps / sizeof steps[0]);
}

int printer_cmdline_options_init(void)
{
    static const init_step_t steps[] = {
        output_text_init_cmdline_options,
        output_select_cmdline_options_init,
        driver_select_cmdline_options_init,
        machine_printer_cmdline_options_init,
    };
    return run_steps(steps, sizeof steps / sizeof steps[0]);
}

int printer_userport_resources_init(void)
{
    static const init_step_t steps[] = {
        output_select_userport_resources_init,
        output_text_userport_resources_init,
        driver_select_userport_resources_init,
    };
    return run_steps(steps, sizeof steps / sizeof steps[0]);
}

int printer_userport_cmdline_options_init(void)
{
    static const init_step_t steps[] = {
        driver_select_userport_cmdline_options_init,
        output_select_userport_cmdline_options_init,
        output_text_userport_cmdline_options_init,
    };
    return run_steps(steps, sizeof steps / sizeof steps[0]);
}

void printer_init(void)
{
    output_graphics_init();
    drv_mps803_init();
    drv_1520_init();
    drv_nl10_init();
    machine_printer_init();
}

void printer_reset(void)
{
    drv_nl10_reset();
}

int printer_formfeed(unsigned int prnr)
{
    return driver_select_formfeed(prnr);
}

void printer_shutdown(void)
{
    driver_select_shutdown();
    machine_printer_shutdown();
    // Each unit gets its form feed while the drivers and back ends are still up, because the last
    // page passes through both; below the shutdown calls it would reach modules already torn down.
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        printer_formfeed(prnr);
    }
    drv_mps803_shutdown();
    drv_nl10_shutdown();
    drv_1520_shutdown();
    output_graphics_shutdown();
    output_select_shutdown();
}

void printer_resources_shutdown(void)
{
    output_text_resources_shutdown();
    driver_select_resources_shutdown();
    output_select_resources_shutdown();
}
