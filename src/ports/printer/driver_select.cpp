// Printer driver selection: the list of registered drivers, the driver
// setting of each unit and the dispatch of every operation to the unit's
// driver.
#include <cstring>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ports/printer/printer_internal.h"

namespace {

// Kept in order of registration: a search by name takes the first entry that fits.
std::vector<printer_driver_t> drivers;
// A unit without a driver has a null open pointer, which is what unit_driver tests.
printer_driver_t selected[PRINTER_UNITS];
// Storage of the four settings, bound to them by the tables below. Each selected[n].name points at
// the same string, so the two have to change together.
char *driver_name[PRINTER_UNITS];

// Which capability a unit needs of its driver.
int unit_capability(unsigned int prnr)
{
    // Units 0 and 1 are devices 4 and 5, unit 2 is device 6, and unit 3 falls to the default as
    // the user port.
    switch (prnr) {
        case 0:
        case 1:
            return PRINTER_CAP_DEVICE_4_5;
        case 2:
            return PRINTER_CAP_DEVICE_6;
        default:
            return PRINTER_CAP_USERPORT;
    }
}

// The unit keeps its own copy of the driver, named by the setting's value
// (none for nullptr): it outlives the list at shutdown.
void take_driver(unsigned int prnr, const printer_driver_t &driver, const char *name)
{
    // The whole record is copied first and its name redirected afterwards. In the other order the
    // copy would bring back the descriptor's pointer, or, when a previous driver is restored, one
    // to a string already replaced.
    selected[prnr] = driver;
    selected[prnr].ui_name = nullptr;
    util_string_set(&driver_name[prnr], name);
    selected[prnr].name = driver_name[prnr];
}

// Setter behind every driver setting; param carries the unit number, not a pointer. Returns -1
// without touching the unit when the name is null, no driver is registered or none fits.
int set_printer_driver(const char *name, void *param)
{
    auto prnr = (unsigned int)(uintptr_t)param;
    if (drivers.empty() || prnr >= PRINTER_UNITS || name == nullptr) {
        return -1;
    }
    const printer_driver_t *found = nullptr;
    for (const auto &d : drivers) {
        // The name alone is not enough: the driver must also have the capability of this unit, so
        // a known name can still be refused on the wrong device.
        if (strcmp(d.name, name) == 0 && d.printer_caps[unit_capability(prnr)] != 0) {
            found = &d;
            break;
        }
    }
    if (found == nullptr) {
        return -1;
    }
    // Both the record and the text of the name are saved, because take_driver replaces the string
    // that previous.name points at. had_name keeps "no name" apart from an empty one.
    const printer_driver_t previous = selected[prnr];
    const bool had_name = driver_name[prnr] != nullptr;
    const std::string previous_name = had_name ? driver_name[prnr] : "";
    take_driver(prnr, *found, name);
    // The hook is optional and runs after the switch, so it already finds the new driver in the
    // unit. A negative result undoes the switch.
    int result = found->select != nullptr ? found->select(prnr) : 0;
    if (result < 0) {
        // A driver that cannot take over is refused: the unit keeps its
        // driver and the setting its value.
        take_driver(prnr, previous, had_name ? previous_name.c_str() : nullptr);
    }
    return result;
}

// In each row the driver_name index and the unit number at the end must agree. The row for
// Printer6Driver uses slot 2 and passes 2, so the setter updates the string that the setting
// reads.
const resource_string_t resources[] = {
    {"Printer4Driver", "mps803", RES_SHARING_LOCAL, nullptr, &driver_name[0], set_printer_driver,
     (void *)0},
    {"Printer5Driver", "ascii", RES_SHARING_LOCAL, nullptr, &driver_name[1], set_printer_driver,
     (void *)1},
    {"Printer6Driver", "1520", RES_SHARING_LOCAL, nullptr, &driver_name[2], set_printer_driver,
     (void *)2},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// A table of its own, so the user port's setting can be registered separately from those of
// devices 4 to 6.
const resource_string_t userport_resources[] = {
    {"PrinterUserportDriver", "ascii", RES_SHARING_LOCAL, nullptr, &driver_name[3],
     set_printer_driver, (void *)3},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// Each option takes one parameter and hands it to the named setting, so the command line goes
// through the same checks as set_printer_driver.
#define DRIVER_OPTION(opt, setting, help)                                                   \
    {opt, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr,   \
     "<Name>", help, nullptr}

const cmdline_option_t cmdline_options[] = {
    DRIVER_OPTION("-pr4drv", "Printer4Driver",
                  "Specify name of printer driver for device #4. "
                  "(ascii/raw/mps801/mps802/mps803/2022/4023/8023/nl10)"),
    DRIVER_OPTION("-pr5drv", "Printer5Driver",
                  "Specify name of printer driver for device #5. "
                  "(ascii/raw/mps801/mps802/mps803/2022/4023/8023/nl10)"),
    DRIVER_OPTION("-pr6drv", "Printer6Driver",
                  "Specify name of printer driver for device #6. (1520/raw)"),
    CMDLINE_LIST_END,
};

const cmdline_option_t userport_cmdline_options[] = {
    DRIVER_OPTION("-pruserdrv", "PrinterUserportDriver",
                  "Specify name of printer driver for the userport printer. (ascii/nl10/raw)"),
    CMDLINE_LIST_END,
};

int has_flag(const char *name, int flag)
{
    if (name == nullptr) {
        return 0;
    }
    // The search goes on past an entry that has the name but lacks the flag, so several drivers of
    // one name are judged together.
    for (const auto &d : drivers) {
        if (strcmp(d.name, name) == 0 && d.printer_caps[flag] != 0) {
            return 1;
        }
    }
    return 0;
}

const printer_driver_t *unit_driver(unsigned int prnr)
{
    // Gatekeeper for the dispatch functions below: a unit number out of range and a unit without a
    // driver both give nullptr.
    return prnr < PRINTER_UNITS && selected[prnr].open != nullptr ? &selected[prnr] : nullptr;
}

}  // namespace

// The descriptors are static records: the list keeps copies that point at
// their names.
int driver_select_register(const printer_driver_t *driver)
{
    // Growing the list may move it, so pointers from driver_select_get_drivers do not survive a
    // registration.
    drivers.push_back(*driver);
    return 0;
}

// set_printer_driver refuses every name while the list is empty, so the drivers must be registered
// before a value is assigned.
int driver_select_resources_init(void)
{
    return resources_register_string(resources);
}

int driver_select_userport_resources_init(void)
{
    return resources_register_string(userport_resources);
}

int driver_select_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

int driver_select_userport_cmdline_options_init(void)
{
    return cmdline_register_options(userport_cmdline_options);
}

// Empties the list but not the units: a driver already selected goes on working from its copy,
// while new selections and the name queries find nothing.
void driver_select_shutdown(void)
{
    drivers.clear();
    drivers.shrink_to_fit();
}

// Points into the list itself. The caller must not free it or keep it past the next registration
// or shutdown.
const printer_driver_t *driver_select_get_drivers(unsigned int *count)
{
    *count = (unsigned int)drivers.size();
    return drivers.data();
}

int driver_select_is_printer(const char *name)
{
    return has_flag(name, PRINTER_CAP_DEVICE_4_5);
}

int driver_select_is_plotter(const char *name)
{
    return has_flag(name, PRINTER_CAP_DEVICE_6);
}

int driver_select_is_userport(const char *name)
{
    return has_flag(name, PRINTER_CAP_USERPORT);
}

int driver_select_has_text_output(const char *name)
{
    return has_flag(name, PRINTER_CAP_TEXT);
}

int driver_select_has_graphics_output(const char *name)
{
    return has_flag(name, PRINTER_CAP_GRAPHICS);
}

// A unit without a driver reports -1, as do putc, getc and flush; close just does nothing.
int driver_select_open(unsigned int prnr, unsigned int secondary)
{
    const printer_driver_t *d = unit_driver(prnr);
    return d != nullptr ? d->open(prnr, secondary) : -1;
}

void driver_select_close(unsigned int prnr, unsigned int secondary)
{
    const printer_driver_t *d = unit_driver(prnr);
    if (d != nullptr) {
        d->close(prnr, secondary);
    }
}

int driver_select_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    const printer_driver_t *d = unit_driver(prnr);
    return d != nullptr ? d->putc(prnr, secondary, b) : -1;
}

int driver_select_getc(unsigned int prnr, unsigned int secondary, uint8_t *b)
{
    const printer_driver_t *d = unit_driver(prnr);
    return d != nullptr ? d->getc(prnr, secondary, b) : -1;
}

int driver_select_flush(unsigned int prnr, unsigned int secondary)
{
    const printer_driver_t *d = unit_driver(prnr);
    return d != nullptr ? d->flush(prnr, secondary) : -1;
}

int driver_select_formfeed(unsigned int prnr)
{
    const printer_driver_t *d = unit_driver(prnr);
    // Form feed is optional for a driver, so its absence counts as success, and so does a unit
    // without a driver.
    return d != nullptr && d->formfeed != nullptr ? d->formfeed(prnr) : 0;
}

void driver_select_resources_shutdown(void)
{
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        // The record is cleared along with the string, since its name points there. With open null
        // again, later calls for the unit find no driver.
        lib_free(driver_name[prnr]);
        driver_name[prnr] = nullptr;
        selected[prnr] = printer_driver_t{};
    }
}
