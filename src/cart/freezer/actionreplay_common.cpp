// The port, loaders and .crt reader of the Action Replay modules.
#include "cart/freezer/actionreplay_common.h"

#include "cart/core/crt.h"

int ArPort::add(void)
{
    if (export_add(entry) < 0) {
        return -1;
    }
    item1 = io_source_register(io1);
    item2 = io_source_register(io2);
    return 0;
}

void ArPort::remove(void)
{
    export_remove(entry);
    if (item1 != nullptr) {
        io_source_unregister(item1);
    }
    if (item2 != nullptr) {
        io_source_unregister(item2);
    }
    item1 = item2 = nullptr;
}

int ar_crt_attach(FILE *fd, uint8_t *rawcart, unsigned int banks, ArPort &port)
{
    for (unsigned int n = 0; n < banks; n++) {
        crt_chip_header_t chip;
        if (crt_read_chip_header(&chip, fd) < 0 || chip.bank >= banks || chip.size != 0x2000
            || crt_read_chip(rawcart, (uint32_t)chip.bank << 13, &chip, fd) < 0) {
            return -1;
        }
    }
    return port.add();
}

int ar_bin_attach(const char *filename, uint8_t *rawcart, uint32_t size, ArPort &port)
{
    if (cart_load_raw(filename, rawcart, size) < 0) {
        return -1;
    }
    return port.add();
}
