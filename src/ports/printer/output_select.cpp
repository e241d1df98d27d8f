// Printer output back ends: the list of registered back ends, the output
// setting of each unit and the dispatch of the drivers' output operations.
#include <cstring>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ports/printer/printer_internal.h"

namespace {

// The back ends in the order of registration, which is the order they show in the help texts. If
// two share a name, the search takes the first.
std::vector<printer_output_t> outputs;
// Copies rather than pointers into outputs, so that the units keep working when outputs grows or
// is cleared. An entry whose open is null means no output is chosen.
printer_output_t selected[PRINTER_UNITS];
char *output_name[PRINTER_UNITS];
// The option help texts, built from the registered back ends.
std::string help_texts[PRINTER_UNITS];

// Looks the name up among the registered back ends, so a back end has to be registered before its
// name can be set. An unknown name returns -1 and leaves the former choice in place.
int set_printer_output(const char *name, void *param)
{
    auto prnr = (unsigned int)(uintptr_t)param;
    if (prnr >= PRINTER_UNITS || name == nullptr) {
        return -1;
    }
    for (const auto &o : outputs) {
        if (strcmp(o.name, name) == 0) {
            selected[prnr] = o;
            util_string_set(&output_name[prnr], name);
            // Taken after util_string_set, which is handed the address of the pointer and can
            // change it.
            selected[prnr].name = output_name[prnr];
            return 0;
        }
    }
    return -1;
}

const resource_string_t resources[] = {
    {"Printer4Output", "graphics", RES_SHARING_LOCAL, nullptr, &output_name[0], set_printer_output,
     (void *)0},
    {"Printer5Output", "text", RES_SHARING_LOCAL, nullptr, &output_name[1], set_printer_output,
     (void *)1},
    {"Printer6Output", "graphics", RES_SHARING_LOCAL, nullptr, &output_name[2], set_printer_output,
     (void *)2},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

const resource_string_t userport_resources[] = {
    {"PrinterUserportOutput", "text", RES_SHARING_LOCAL, nullptr, &output_name[3],
     set_printer_output, (void *)3},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

const char *const option_names[PRINTER_UNITS] = {"-pr4output", "-pr5output", "-pr6output",
                                                 "-pruseroutput"};
const char *const setting_names[PRINTER_UNITS] = {"Printer4Output", "Printer5Output",
                                                  "Printer6Output", "PrinterUserportOutput"};
const char *const help_prefixes[PRINTER_UNITS] = {
    "Specify name of output device for device #4", "Specify name of output device for device #5",
    "Specify name of output device for device #6",
    "Specify name of output device for the userport printer"};

// Builds the help from what is registered at this moment; with text and graphics in that order it
// ends in ". (text, graphics)".
int register_option(unsigned int prnr)
{
    // The text lives in help_texts and not in a local, since the option carries a bare pointer to
    // its characters.
    std::string &help = help_texts[prnr];
    help = std::string(help_prefixes[prnr]) + ". (";
    for (size_t i = 0; i < outputs.size(); ++i) {
        help += (i != 0 ? ", " : "") + std::string(outputs[i].name);
    }
    help += ")";
    const cmdline_option_t options[] = {
        {option_names[prnr], CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         setting_names[prnr], nullptr, "<Name>", help.c_str(), nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}

// The dispatch functions below go through this test, so a unit number out of range or a unit with
// no output makes the operation fail, or do nothing for a close, in place of a call through a null
// pointer.
const printer_output_t *unit_output(unsigned int prnr)
{
    return prnr < PRINTER_UNITS && selected[prnr].open != nullptr ? &selected[prnr] : nullptr;
}

}  // namespace

int output_select_register(const printer_output_t *output)
{
    outputs.push_back(*output);
    return 0;
}

int output_select_resources_init(void)
{
    return resources_register_string(resources);
}

int output_select_userport_resources_init(void)
{
    return resources_register_string(userport_resources);
}

int output_select_cmdline_options_init(void)
{
    // The three serial units; the user port's option is registered on its own.
    for (unsigned int prnr = 0; prnr < 3; ++prnr) {
        if (register_option(prnr) < 0) {
            return -1;
        }
    }
    return 0;
}

int output_select_userport_cmdline_options_init(void)
{
    return register_option(PRINTER_USERPORT_UNIT);
}

// Leaves the units' choices alone; those go in output_select_resources_shutdown.
void output_select_shutdown(void)
{
    outputs.clear();
    outputs.shrink_to_fit();
    for (auto &h : help_texts) {
        h.clear();
        h.shrink_to_fit();
    }
}

void output_select_resources_shutdown(void)
{
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        lib_free(output_name[prnr]);
        output_name[prnr] = nullptr;
        // Cleared together with the string, because selected[prnr].name points to it; the null
        // open then turns later calls away.
        selected[prnr] = printer_output_t{};
    }
}

int output_select_open(unsigned int prnr, output_parameter_t *param)
{
    const printer_output_t *o = unit_output(prnr);
    return o != nullptr ? o->open(prnr, param) : -1;
}

void output_select_close(unsigned int prnr)
{
    const printer_output_t *o = unit_output(prnr);
    if (o != nullptr) {
        o->close(prnr);
    }
}

int output_select_putc(unsigned int prnr, uint8_t b)
{
    const printer_output_t *o = unit_output(prnr);
    return o != nullptr ? o->putc(prnr, b) : -1;
}

int output_select_getc(unsigned int prnr, uint8_t *b)
{
    const printer_output_t *o = unit_output(prnr);
    return o != nullptr ? o->getc(prnr, b) : -1;
}

int output_select_flush(unsigned int prnr)
{
    const printer_output_t *o = unit_output(prnr);
    return o != nullptr ? o->flush(prnr) : -1;
}

int output_select_formfeed(unsigned int prnr)
{
    const printer_output_t *o = unit_output(prnr);
    return o != nullptr ? o->formfeed(prnr) : -1;
}
