// The "graphics" printer output: every byte of a line is one dot ("*" black,
// "B", "G", "R" the plotter's pens, anything else paper), a newline ends the
// dot line, and the lines fill page pictures written by the "BMP" driver.
// Pages are named after the unit's text device with a three-digit counter
// ("print.dump000.bmp"); a page file is created exclusively, so no file is
// ever overwritten, and after 999 the names run out.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/log.h"
#include "framework/core/util.h"
#include "ports/printer/printer_internal.h"
#include "video/output/gfxoutput.h"
#include "video/canvas/palette.h"
#include "video/output/screenshot.h"

namespace {

// State of one printer unit. The line buffer holds the raw bytes of the dot line being filled, as
// wide as the page; while it is empty, output_graphics_putc refuses bytes. page_open is set at the
// first newline of a page and lasts until the page is full, a form feed ends it or the output
// shuts down.
struct GraphicsUnit {
    gfxoutput_driver_t *driver = nullptr;
    screenshot_t page{};
    std::vector<uint8_t> line;
    std::string base;  // ends in the three counter digits
    bool page_open = false;
    unsigned int column = 0;
    unsigned int lines = 0;
};

GraphicsUnit units[PRINTER_UNITS];
// The picture driver calls back with the page alone, so write_line leaves the unit number here for
// output_graphics_convert_line to find the dots.
unsigned int converting_unit = 0;
log_t graphics_log = -1;
// The colours of drivers that pass none: black dots on white paper.
palette_t *fallback_palette = nullptr;

std::string page_file(const GraphicsUnit &u)
{
    return u.base + "." + u.driver->default_extension;
}

// Steps the counter at the end of the base name; false after 999.
bool next_name(std::string &base)
{
    // Counts like an odometer from the last digit: print.dump099 turns both nines into 0, raises
    // the first digit to 1 and gives print.dump100. From 999 the digits end as 000 and false is
    // returned.
    for (size_t i = 0; i < 3; ++i) {
        char &c = base[base.size() - 1 - i];
        if (c != '9') {
            ++c;
            return true;
        }
        c = '0';
    }
    return false;
}

bool output_graphics_find_name(GraphicsUnit &u)
{
    while (util_file_exists(page_file(u).c_str())) {
        if (!next_name(u.base)) {
            return false;
        }
    }
    return true;
}

// Claims the next free page name by creating the file exclusively; the
// picture driver later replaces this empty file with the page.
bool claim_page_file(GraphicsUnit &u)
{
    for (;;) {
        if (!output_graphics_find_name(u)) {
            log_error(graphics_log, "No free page file name left for '%s'.", u.base.c_str());
            return false;
        }
        // O_EXCL makes the test and the creation one step, so a file that appears after the search
        // is not taken over; EEXIST then moves on to the next name.
        int fd = open(page_file(u).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (errno != EEXIST) {
            log_error(graphics_log, "Cannot create page file '%s': %s.", page_file(u).c_str(),
                      strerror(errno));
            return false;
        }
        if (!next_name(u.base)) {
            log_error(graphics_log, "No free page file name left for '%s'.", u.base.c_str());
            return false;
        }
    }
}

// The palettes have to follow this index order: 0 black, 1 paper, 2 blue, 3 green, 4 red. A blank
// from a cleared line is paper.
uint8_t pixel_index(uint8_t dot)
{
    switch (dot) {
        case '*':
            return 0;
        case 'B':
            return 2;
        case 'G':
            return 3;
        case 'R':
            return 4;
        default:
            return 1;
    }
}

// Called by the picture driver during write_line. row is unused because the buffer holds just the
// current line. The page width equals the buffer size, both set from maxcol, which keeps u.line[x]
// in range.
void output_graphics_convert_line(screenshot_t *page, uint8_t *data, unsigned int row,
                                  unsigned int mode)
{
    (void)row;
    const GraphicsUnit &u = units[converting_unit];
    const palette_t *pal = page->palette;
    for (unsigned int x = 0; x < page->width; ++x) {
        uint8_t index = pixel_index(u.line[x]);
        // The two-colour fallback palette has no entries 2 to 4, so dots of the coloured pens turn
        // into paper there.
        if (index >= pal->num_entries) {
            index = 1;
        }
        const palette_entry_t &e = pal->entries[index];
        switch (mode) {
            case SCREENSHOT_MODE_PALETTE:
                data[x] = index;
                break;
            case SCREENSHOT_MODE_RGB32:
                data[x * 4 + 0] = e.red;
                data[x * 4 + 1] = e.green;
                data[x * 4 + 2] = e.blue;
                data[x * 4 + 3] = 0;
                break;
            case SCREENSHOT_MODE_RGB24:
                data[x * 3 + 0] = e.red;
                data[x * 3 + 1] = e.green;
                data[x * 3 + 2] = e.blue;
                break;
            default:
                log_error(graphics_log, "Invalid mode %u.", mode);
                return;
        }
    }
}

// Made at the first need and then shared by the units until output_graphics_shutdown frees it. The
// names are in index order, black 0 and white 1.
palette_t *default_palette(void)
{
    if (fallback_palette == nullptr) {
        static const char *const names[] = {"Black", "White"};
        fallback_palette = output_graphics_palette_create(2, names);
    }
    return fallback_palette;
}

int output_graphics_open(unsigned int prnr, output_parameter_t *param)
{
    GraphicsUnit &u = units[prnr];
    u.driver = gfxoutput_get_driver("BMP");
    if (u.driver == nullptr) {
        return -1;
    }
    // Closing a unit does not end its page, so a page that is still open goes on here with its
    // name, buffer and line count left alone.
    if (u.page_open) {
        return 0;
    }
    const char *name = output_text_device_name(output_text_unit_device(prnr));
    u.base = std::string(name != nullptr && name[0] != '\0' ? name : "prngfx") + "000";
    if (!output_graphics_find_name(u) || param->maxcol == 0 || param->maxrow == 0) {
        return -1;
    }
    u.page = screenshot_t{};
    u.page.palette = param->palette != nullptr ? param->palette : default_palette();
    u.page.width = param->maxcol;
    u.page.height = param->maxrow;
    u.page.dpi_x = param->dpi_x;
    u.page.dpi_y = param->dpi_y;
    u.page.y_offset = 0;
    u.page.convert_line = output_graphics_convert_line;
    u.line.assign(param->maxcol, ' ');
    u.column = 0;
    u.lines = 0;
    u.page_open = false;
    return 0;
}

void close_page(GraphicsUnit &u)
{
    // A page that could not be written is removed; in both cases the next newline starts a new
    // one.
    if (u.driver->close(&u.page) < 0) {
        log_error(graphics_log, "Cannot write page file '%s'.", page_file(u).c_str());
        unlink(page_file(u).c_str());
    }
    u.page_open = false;
}

// Writes the line buffer as the next line of the page and clears it.
void write_line(unsigned int prnr)
{
    GraphicsUnit &u = units[prnr];
    converting_unit = prnr;
    u.driver->write(&u.page);
    std::fill(u.line.begin(), u.line.end(), ' ');
    u.column = 0;
    ++u.lines;
}

int new_line(unsigned int prnr)
{
    GraphicsUnit &u = units[prnr];
    // The file is made at the first newline, so opening a unit or sending dots alone leaves no
    // file behind. On failure the dots stay in the buffer and the next newline tries again.
    if (!u.page_open) {
        if (!claim_page_file(u)) {
            return -1;
        }
        if (u.driver->open(&u.page, u.base.c_str()) < 0) {
            log_error(graphics_log, "Cannot open page file '%s'.", page_file(u).c_str());
            unlink(page_file(u).c_str());
            return -1;
        }
        u.page_open = true;
        u.lines = 0;
    }
    write_line(prnr);
    // The page closes as soon as it is full, so an open page has room for at least one line, which
    // output_graphics_formfeed relies on.
    if (u.lines >= u.page.height) {
        close_page(u);
    }
    return 0;
}

int output_graphics_putc(unsigned int prnr, uint8_t b)
{
    GraphicsUnit &u = units[prnr];
    if (u.driver == nullptr || u.line.empty()) {
        return -1;
    }
    if (b == 10) {
        return new_line(prnr);
    }
    if (u.column < u.line.size()) {
        u.line[u.column] = b;
    }
    // The column stops at the last one: on a page 480 wide, the 480th dot goes to column 479 and
    // any further dots before the newline overwrite it.
    if (u.column + 1 < u.line.size()) {
        ++u.column;
    }
    return 0;
}

int output_graphics_formfeed(unsigned int prnr)
{
    GraphicsUnit &u = units[prnr];
    if (!u.page_open) {
        return 0;
    }
    write_line(prnr);
    while (u.lines < u.page.height) {
        write_line(prnr);
    }
    close_page(u);
    return 0;
}

void output_graphics_close(unsigned int prnr)
{
    (void)prnr;
}

int output_graphics_getc(unsigned int prnr, uint8_t *b)
{
    (void)prnr;
    (void)b;
    return 0;
}

int output_graphics_flush(unsigned int prnr)
{
    (void)prnr;
    return 0;
}

const printer_output_t graphics_output = {
    "graphics", output_graphics_open, output_graphics_close, output_graphics_putc,
    output_graphics_getc, output_graphics_flush, output_graphics_formfeed,
};

void clear_units(void)
{
    for (auto &u : units) {
        u.line.clear();
        u.line.shrink_to_fit();
        u.base.clear();
        u.base.shrink_to_fit();
        u.page_open = false;
        u.column = 0;
        u.lines = 0;
    }
}

}  // namespace

// Ink and paper by their names, so that a page stays readable when the
// palette file cannot be loaded.
palette_t *output_graphics_palette_create(unsigned int count, const char *const names[])
{
    struct Colour {
        const char *name;
        uint8_t red, green, blue;
    };
    static const Colour colours[] = {
        {"Black", 0x00, 0x00, 0x00}, {"White", 0xff, 0xff, 0xff}, {"Blue", 0x00, 0x00, 0xff},
        {"Green", 0x00, 0xa0, 0x00}, {"Red", 0xff, 0x00, 0x00},
    };
    palette_t *pal = palette_create(count, names);
    for (unsigned int i = 0; i < count; ++i) {
        // A name that is not in the table keeps the colour palette_create gave it.
        for (const Colour &c : colours) {
            if (strcmp(names[i], c.name) == 0) {
                pal->entries[i].red = c.red;
                pal->entries[i].green = c.green;
                pal->entries[i].blue = c.blue;
            }
        }
    }
    return pal;
}

int output_graphics_init_resources(void)
{
    return output_select_register(&graphics_output);
}

void output_graphics_init(void)
{
    if (graphics_log == -1) {
        graphics_log = log_open("Printer Graphics");
    }
    clear_units();
}

void output_graphics_shutdown(void)
{
    // Pages close before clear_units, which drops page_open and the names, and before the palette
    // they may point to is freed.
    for (auto &u : units) {
        if (u.page_open) {
            close_page(u);
        }
    }
    clear_units();
    palette_free(fallback_palette);
    fallback_palette = nullptr;
}
