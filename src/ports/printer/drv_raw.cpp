// The "raw" printer driver: every byte reaches the output unchanged.
#include "ports/printer/printer_internal.h"

namespace {

// Page size and resolution handed to the output of whichever unit opens it, one object for all
// units. The nullptr at the end passes no palette, so the graphics output uses its black and white
// one.
output_parameter_t page = {480, 594, 100, 100, nullptr};

int drv_raw_open(unsigned int prnr, unsigned int secondary)
{
    // Opening a further channel succeeds without touching the output.
    return secondary == DRIVER_FIRST_OPEN ? output_select_open(prnr, &page) : 0;
}

void drv_raw_close(unsigned int prnr, unsigned int secondary)
{
    if (secondary == DRIVER_LAST_CLOSE) {
        output_select_close(prnr);
    }
}

int drv_raw_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    (void)secondary;
    return output_select_putc(prnr, b) < 0 ? -1 : 0;
}

int drv_raw_getc(unsigned int prnr, unsigned int secondary, uint8_t *b)
{
    (void)secondary;
    return output_select_getc(prnr, b);
}

int drv_raw_flush(unsigned int prnr, unsigned int secondary)
{
    (void)secondary;
    return output_select_flush(prnr);
}

int drv_raw_formfeed(unsigned int prnr)
{
    return output_select_formfeed(prnr);
}

int drv_raw_select(unsigned int prnr)
{
    // The user port opens its printer once, when it is enabled, so a driver selected after that
    // sees no DRIVER_FIRST_OPEN and has to open the output here.
    if (prnr == PRINTER_USERPORT_UNIT && userport_printer_is_active()) {
        return output_select_open(prnr, &page);
    }
    return 0;
}

const printer_driver_t driver = {
    "raw", "RAW", drv_raw_open, drv_raw_close, drv_raw_putc, drv_raw_getc,
    drv_raw_flush, drv_raw_formfeed, drv_raw_select, {1, 1, 1, 1, 0},
};

}  // namespace

int drv_raw_init_resources(void)
{
    return driver_select_register(&driver);
}
