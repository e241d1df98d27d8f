// The printer drivers as the user interface sees them: the registered
// drivers with their names, and which kind of unit and output each serves.
#pragma once

#include <cstdint>

typedef struct printer_driver_s {
    const char *name;
    const char *ui_name;
    int (*open)(unsigned int prnr, unsigned int secondary);
    void (*close)(unsigned int prnr, unsigned int secondary);
    int (*putc)(unsigned int prnr, unsigned int secondary, uint8_t b);
    int (*getc)(unsigned int prnr, unsigned int secondary, uint8_t *b);
    int (*flush)(unsigned int prnr, unsigned int secondary);
    int (*formfeed)(unsigned int prnr);
    int (*select)(unsigned int prnr);
    uint8_t printer_caps[5];
} printer_driver_t;

// 1 when some driver of that name has the flag.
int driver_select_is_printer(const char *name);
int driver_select_is_plotter(const char *name);
int driver_select_is_userport(const char *name);
int driver_select_has_text_output(const char *name);
int driver_select_has_graphics_output(const char *name);
// The registered drivers; *count gets their number.
const printer_driver_t *driver_select_get_drivers(unsigned int *count);
