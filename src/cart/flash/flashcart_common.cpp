// Shared .crt reading and write-back of the flash cartridges.
#include "cart/flash/flashcart_common.h"

#include <sys/stat.h>

#include <algorithm>

#include "c64/cpu/maincpu.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"

// Guards access to a flash chip that may not be up, reads and writes .crt files of 8 KiB packets,
// and tracks which file a cartridge's contents may be written back to. The reader reports damage
// in its result; a cartridge passes that to attached_crt, which then forbids write-back. Later
// flush and write_back pick the .crt or raw writer by the kind recorded at attach, until forget
// clears it.
uint8_t flashcart_chip_read(flash040_context_t *chip, bool ready, uint32_t addr)
{
    return ready ? flash040core_read(chip, addr) : 0xff;
}

void flashcart_chip_store(flash040_context_t *chip, bool ready, uint32_t addr, uint8_t value)
{
    if (!ready) {
        return;
    }
    flash040core_store(chip, addr, value);
    if (chip->state != FLASH040_STATE_READ) {
        maincpu_resync_fetch_window();
    }
}

void flashcart_chip_down(flash040_context_t *chip, bool &ready)
{
    if (ready) {
        flash040core_shutdown(chip);
        ready = false;
    }
}

int flashcart_crt_read_8k(FILE *fd, uint8_t *rawcart, int max_banks, int max_packets,
                          bool need_8000, flashcart_crt_read_t *result)
{
    *result = flashcart_crt_read_t{};
    struct stat st;
    off_t end = fstat(fileno(fd), &st) == 0 ? st.st_size : 0;
    // Stopping at max_packets counts as success, and whatever follows in the file is not examined.
    while (result->packets < max_packets) {
        off_t at = ftello(fd);
        crt_chip_header_t chip;
        if (crt_read_chip_header(&chip, fd) < 0) {
            // At the normal end the position equals the file size; with 10 bytes left over it is
            // 10 lower, and the file is marked damaged.
            result->damaged = at >= 0 && at < end;
            break;
        }
        if (chip.size != 0x2000 || chip.bank >= max_banks || (need_8000 && chip.start != 0x8000) ||
            crt_read_chip(rawcart, uint32_t(chip.bank) * 0x2000, &chip, fd) < 0) {
            return -1;
        }
        result->packets++;
    }
    return 0;
}

int flashcart_crt_save(const char *filename, int type, const char *name, const uint8_t *data,
                       int banks, bool skip_erased)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    FILE *fd = crt_create(filename, type, 1, 0, name);
    if (fd == nullptr) {
        return -1;
    }
    bool ok = true;
    for (int b = 0; b < banks && ok; ++b) {
        const uint8_t *bank = data + size_t(b) * 0x2000;
        // A bank with a single byte other than $FF is written whole.
        if (skip_erased && std::all_of(bank, bank + 0x2000, [](uint8_t v) { return v == 0xff; })) {
            continue;
        }
        crt_chip_header_t chip = {0, 2, uint16_t(b), 0x8000, 0x2000};
        ok = crt_write_chip(bank, &chip, fd) == 0;
    }
    return crt_close_written(fd, ok ? 1 : 0);
}

int flashcart_raw_save(const char *filename, const uint8_t *data, size_t size)
{
    return util_file_save_atomic(filename, data, size);
}

void flashcart_image_t::attached_raw(void)
{
    kind = 1;
    named = true;
    // A raw image has no packets that could be damaged, so write-back is always allowed.
    write_back_allowed = true;
}

void flashcart_image_t::attached_crt(const flashcart_crt_read_t &got)
{
    kind = 2;
    named = true;
    write_back_allowed = !got.damaged;
    if (got.damaged) {
        log_warning(LOG_DEFAULT, "%s: the image ends in a damaged packet header; it will not be written back.",
                    cart);
    }
}

// Without a name, flush returns its no_name value and write_back does nothing.
void flashcart_image_t::forget(void)
{
    kind = 0;
    named = false;
}

const char *flashcart_image_t::name(void) const
{
    const char *n = named ? cartridge_get_file_name(id) : nullptr;
    // An empty file name counts as none, so callers need to test only for null.
    return (n != nullptr && *n) ? n : nullptr;
}

int flashcart_image_t::flush(int (*crt_save)(const char *), int (*bin_save)(const char *), int no_name) const
{
    const char *n = name();
    if (n == nullptr) {
        return no_name;
    }
    if (kind == 0) {
        return -1;
    }
    // Writing back would replace the file with one that lacks whatever could not be read.
    if (!write_back_allowed) {
        log_warning(LOG_DEFAULT, "%s: %s did not read whole, not writing it back.", cart, n);
        ui_error("%s: %s did not read whole, not writing it back.", cart, n);
        return -1;
    }
    return kind == 2 ? crt_save(n) : bin_save(n);
}

void flashcart_image_t::write_back(int (*crt_save)(const char *), int (*bin_save)(const char *)) const
{
    const char *n = name();
    // These cases end quietly here; passed on to flush, a refused image would come back as -1 and
    // be reported as a failed write.
    if (n == nullptr || kind == 0 || !write_back_allowed) {
        return;
    }
    if (flush(crt_save, bin_save, -1) < 0) {
        log_error(LOG_DEFAULT, "%s: writing the image %s failed.", cart, n);
        ui_error("%s: writing the image %s failed.", cart, n);
    }
}
