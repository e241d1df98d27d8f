// What the printer modules share: the driver and output descriptors and the
// per-unit dispatch through which the interfaces reach the drivers, and the
// drivers reach their output back ends.
#pragma once

#include <cstdint>

#include "ports/printer/driver_select.h"

struct palette_s;

#define PRINTER_UNITS 4
#define PRINTER_USERPORT_UNIT 3
// The pseudo secondary address of the device itself: open before the first
// channel of a unit, close after the last one.
#define DRIVER_FIRST_OPEN 0xffffu
#define DRIVER_LAST_CLOSE 0xffffu

// Indexes of printer_caps.
enum {
    PRINTER_CAP_DEVICE_4_5 = 0,
    PRINTER_CAP_DEVICE_6 = 1,
    PRINTER_CAP_USERPORT = 2,
    PRINTER_CAP_TEXT = 3,
    PRINTER_CAP_GRAPHICS = 4,
};

// What a driver tells its output at open: the page size in dots, the
// resolution and the colours of its dot characters (owned by the driver).
typedef struct output_parameter_s {
    unsigned int maxcol;
    unsigned int maxrow;
    unsigned int dpi_x;
    unsigned int dpi_y;
    struct palette_s *palette;
} output_parameter_t;

typedef struct printer_output_s {
    const char *name;
    int (*open)(unsigned int prnr, output_parameter_t *param);
    void (*close)(unsigned int prnr);
    int (*putc)(unsigned int prnr, uint8_t b);
    int (*getc)(unsigned int prnr, uint8_t *b);
    int (*flush)(unsigned int prnr);
    int (*formfeed)(unsigned int prnr);
} printer_output_t;

// Driver selection (one selected driver per unit).
int driver_select_register(const printer_driver_t *driver);
int driver_select_resources_init(void);
int driver_select_cmdline_options_init(void);
int driver_select_userport_resources_init(void);
int driver_select_userport_cmdline_options_init(void);
void driver_select_shutdown(void);
void driver_select_resources_shutdown(void);
int driver_select_open(unsigned int prnr, unsigned int secondary);
void driver_select_close(unsigned int prnr, unsigned int secondary);
int driver_select_putc(unsigned int prnr, unsigned int secondary, uint8_t b);
int driver_select_getc(unsigned int prnr, unsigned int secondary, uint8_t *b);
int driver_select_flush(unsigned int prnr, unsigned int secondary);
int driver_select_formfeed(unsigned int prnr);

// Output back ends (one selected back end per unit).
int output_select_register(const printer_output_t *output);
int output_select_resources_init(void);
int output_select_cmdline_options_init(void);
int output_select_userport_resources_init(void);
int output_select_userport_cmdline_options_init(void);
void output_select_shutdown(void);
void output_select_resources_shutdown(void);
int output_select_open(unsigned int prnr, output_parameter_t *param);
void output_select_close(unsigned int prnr);
int output_select_putc(unsigned int prnr, uint8_t b);
int output_select_getc(unsigned int prnr, uint8_t *b);
int output_select_flush(unsigned int prnr);
int output_select_formfeed(unsigned int prnr);

// The two back ends.
int output_graphics_init_resources(void);
void output_graphics_init(void);
void output_graphics_shutdown(void);
int output_text_init_resources(void);
int output_text_init_cmdline_options(void);
int output_text_userport_resources_init(void);
int output_text_userport_cmdline_options_init(void);
void output_text_resources_shutdown(void);
// A palette of the printers' named colours ("Black", "White", "Blue",
// "Green", "Red"), the colours a palette file would give them.
struct palette_s *output_graphics_palette_create(unsigned int count, const char *const names[]);
// The file name of text device 0..2 (NULL when unset), and the text-device
// number of a unit; the graphics pages are named after it.
const char *output_text_device_name(unsigned int device);
unsigned int output_text_unit_device(unsigned int prnr);

// The drivers' registration and module life cycle.
int drv_ascii_init_resources(void);
int drv_raw_init_resources(void);
int drv_mps803_init_resources(void);
void drv_mps803_init(void);
void drv_mps803_shutdown(void);
int drv_nl10_init_resources(void);
void drv_nl10_init(void);
void drv_nl10_reset(void);
void drv_nl10_shutdown(void);
int drv_1520_init_resources(void);
void drv_1520_init(void);
void drv_1520_shutdown(void);

// Whether the active user-port device is the user-port printer.
int userport_printer_is_active(void);

// The user-port printer's descriptor (for the handshake tests).
struct userport_device_s *userport_printer_device(void);
