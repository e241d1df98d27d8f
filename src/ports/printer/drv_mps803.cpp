// The Commodore dot-matrix printers MPS 801, 802, 803, 2022, 4023 and 8023:
// the printer's own character ROM renders each character into a line of
// dots, sent to the output as "*" and " " with a newline after each dot row.
#include <cstdlib>
#include <cstring>

#include "framework/core/log.h"
#include "framework/files/sysfile.h"
#include "ports/printer/drv_mps803_internal.h"
#include "ports/printer/printer_internal.h"
#include "video/canvas/palette.h"

namespace {

// Emulates six dot-matrix printers from one table of models. Opening or selecting a driver only
// queues a model in pending; the next channel open, close, read, write or flush loads its ROM,
// builds both character sets and opens the output. drv_mps_putc then sorts each byte: sequence
// arguments first, then repeat counts, bit-image columns, custom patterns, carriage returns,
// control codes and last printable characters. These fill the unit's line buffer, which
// mps_print_line sends and clears. The palette and the last secondary address are shared by the
// units.
#define MAX_COL 1088
#define MAX_ROM 8192
// Wide printing beyond the longest line draws nothing more.
#define MAX_MULTIPLIER MAX_COL

// Mode flag bits.
#define F_REVERSE 0x01
// Set selects the upper case and graphics half of charset, clear the lower and upper case half.
#define F_CHARSET0 0x02
#define F_BITIMAGE 0x04
#define F_WIDE 0x08
#define F_REPEAT 0x10
#define F_ESCAPE 0x20
#define F_QUOTE 0x40

// Capability bits.
#define CAP_WIDE_CODES 0x01   // codes 1 and 129; carriage return ends wide printing
#define CAP_DOUBLE 0x02       // codes 14 and 15
#define CAP_BITIMAGE 0x04     // code 8
#define CAP_CR_NO_FEED 0x08   // code 141

// One printer's geometry and abilities. rows and width are the dots of a character, at most 8 each
// because columns and rows are held in arrays of eight. dots_per_line must stay within MAX_COL,
// since it bounds the writes to line.
struct Model {
    int number;
    const char *name;
    const char *ui_name;
    const char *rom_file;
    int rom_size;
    int rows;
    int width;
    int dots_per_line;
    int page_height;
    // Where the top row sits in a ROM byte: 0 is bit 0, 1 is bit 7, anything else bit 6.
    int bit_order;
    bool custom;
    // CAP_ bits added up: 6 allows codes 14, 15 and 8, while 9 allows 1, 129 and 141.
    int caps;
    int dpi_x;
    int dpi_y;
};

const Model models[] = {
    {MPS_MODEL_801, "mps801", "Commodore MPS 801", "mps801.bin", 4096, 7, 6, 480, 462, 0, false,
     6, 60, 72},
    {MPS_MODEL_802, "mps802", "Commodore MPS 802", "cbm1526-325341-08.bin", 8192, 8, 8, 640, 528,
     1, true, 8, 72, 72},
    {MPS_MODEL_803, "mps803", "Commodore MPS 803", "mps803-D7811G-111-U32053A.bin", 4096, 7, 6,
     480, 700, 0, false, 6, 60, 72},
    {MPS_MODEL_2022, "2022", "Commodore 2022", "2022-901472-04.bin", 4096, 7, 6, 480, 462, 2,
     true, 9, 72, 72},
    {MPS_MODEL_4023, "4023", "Commodore 4023", "4023-325360-02.bin", 8192, 8, 8, 640, 528, 1,
     true, 9, 72, 72},
    {MPS_MODEL_8023, "8023", "Commodore 8023", "8023-325320-02.bin", 8192, 7, 6, 816, 462, 1,
     true, 9, 72, 72},
};

struct Mps {
    uint8_t line[MAX_COL][8];
    const Model *model = nullptr;
    uint8_t charset[512][8];
    uint8_t rom[MAX_ROM];
    // A model waiting to be loaded; it stays set after a failed ROM load, so the next operation
    // tries again.
    const Model *pending = nullptr;
    int flags = 0;
    int multiplier = 1;
    int column = 0;
    int repeat = 0;
    int args_expected = 0;
    int args_count = 0;
    // The third byte stays zero and ends the two digits as a string for atoi.
    char args[3] = {0, 0, 0};
    int reselect = 0;
    int custom_count = 0;
    int custom[8] = {};
};

Mps units[PRINTER_UNITS];
palette_t *mps_palette = nullptr;
int last_secondary = -1;
log_t mps_log = -1;

const Model *model_of(int number)
{
    for (const Model &m : models) {
        if (m.number == number) {
            return &m;
        }
    }
    return nullptr;
}

int rom_dot(const Model &m, uint8_t b, int row)
{
    switch (m.bit_order) {
        case 0:
            return (b >> row) & 1;
        case 1:
            return (b >> (7 - row)) & 1;
        default:
            return row <= 6 ? (b >> (6 - row)) & 1 : 0;
    }
}

// Repacks the ROM characters so that row r of a column is bit rows - 1 - r, whatever the model's
// bit order: with 7 rows the top dot is bit 6. mps_print_char relies on this layout. A code
// without a place in the ROM, or one that would run past its end, stays blank.
void build_charset(Mps &u)
{
    const Model &m = *u.model;
    memset(u.charset, 0, sizeof u.charset);
    for (int cs = 0; cs < 2; ++cs) {
        for (int code = 0; code < 256; ++code) {
            int offset = mps_rom_offset(m.number, code, cs);
            if (offset < 0 || offset + m.width > m.rom_size) {
                continue;
            }
            uint8_t *entry = u.charset[code + 256 * cs];
            for (int j = 0; j < m.width; ++j) {
                uint8_t col = 0;
                for (int r = 0; r < m.rows; ++r) {
                    if (rom_dot(m, u.rom[offset + j], r)) {
                        col |= (uint8_t)(1 << (m.rows - 1 - r));
                    }
                }
                entry[j] = col;
            }
        }
    }
}

// Loads the queued model, if there is one. With nothing queued it returns 0 even when no model was
// ever loaded, which is why drv_mps_putc_op also checks model.
int mps_init_model(unsigned int prnr)
{
    Mps &u = units[prnr];
    if (u.pending == nullptr) {
        return 0;
    }
    if (mps_palette == nullptr) {
        static const char *const names[] = {"Black", "White"};
        mps_palette = output_graphics_palette_create(2, names);
        if (palette_load("mps803.opl", "PRINTER", mps_palette) < 0) {
            log_error(mps_log, "Cannot load palette file `%s'.", "mps803.opl");
            return -1;
        }
    }
    const Model &m = *u.pending;
    if (sysfile_load(m.rom_file, "PRINTER", u.rom, m.rom_size, m.rom_size) < 0) {
        if (m.number == MPS_MODEL_803) {
            log_error(mps_log, "Could not load printer charset '%s'.", m.rom_file);
        } else {
            log_error(mps_log, "Could not load printer ROM '%s'.", m.rom_file);
        }
        return -1;
    }
    u.model = &m;
    build_charset(u);
    u.pending = nullptr;
    output_parameter_t param = {(unsigned int)m.dots_per_line, (unsigned int)m.page_height,
                                (unsigned int)m.dpi_x, (unsigned int)m.dpi_y, mps_palette};
    return output_select_open(prnr, &param);
}

void clear_line(Mps &u)
{
    memset(u.line, 0, sizeof u.line);
}

void mps_print_line(unsigned int prnr)
{
    Mps &u = units[prnr];
    const Model &m = *u.model;
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.dots_per_line; ++c) {
            output_select_putc(prnr, u.line[c][r] ? '*' : ' ');
        }
        output_select_putc(prnr, '\n');
    }
    // Text gets three blank dot rows as line spacing, 7 + 3 = 10 rows on a 7-row printer.
    // Bit-image lines must touch, so they get none.
    if ((u.flags & F_BITIMAGE) == 0) {
        for (int i = 0; i < 3; ++i) {
            output_select_putc(prnr, '\n');
        }
    }
    u.column = 0;
    clear_line(u);
}

// reverse must be 0 or 1, as it is combined with a single dot; F_REVERSE is bit 0, so callers can
// pass the masked flag. Dots replace what the buffer holds, blanks included, so text printed after
// code 141 overwrites the earlier text.
void mps_print_char(Mps &u, int code, int reverse)
{
    const Model &m = *u.model;
    uint8_t columns[8] = {};
    if (code == 254 && m.custom) {
        for (int j = 0; j < 8; ++j) {
            columns[j] = (uint8_t)u.custom[j];
        }
    } else {
        memcpy(columns, u.charset[(u.flags & F_CHARSET0) ? code : code + 256], 8);
    }
    bool wide = (u.flags & F_WIDE) != 0;
    int mult = wide ? u.multiplier : 1;
    bool cut = false;
    for (int r = 0; r < m.rows; ++r) {
        for (int j = 0; j < m.width; ++j) {
            uint8_t dot = (uint8_t)((((columns[j] >> (m.rows - 1 - r)) & 1) ^ reverse) & 1);
            for (int k = 0; k < mult; ++k) {
                // With column 12, multiplier 2 and j = 1, the dot covers x = 14 and 15.
                long x = (long)u.column + (long)j * mult + k;
                if (x >= m.dots_per_line) {
                    cut = true;
                    break;
                }
                u.line[x][r] = dot;
            }
        }
    }
    if (cut) {
        log_error(mps_log, "Printing beyond limit of %d dots.", m.dots_per_line);
    }
    u.column += m.width * mult;
}

// Puts down one column of dots, or as many as the last repeat count asked for; a count of 0 gives
// one. Bit 0 is the top dot. The line is sent only when a further column needs room, so a row of
// exactly 480 columns stays buffered.
void bit_image(unsigned int prnr, uint8_t b)
{
    Mps &u = units[prnr];
    const Model &m = *u.model;
    int count = u.repeat == 0 ? 1 : u.repeat;
    for (int i = 0; i < count; ++i) {
        if (u.column >= m.dots_per_line) {
            mps_print_line(prnr);
        }
        for (int r = 0; r < m.rows; ++r) {
            u.line[u.column][r] = (uint8_t)((b >> r) & 1);
        }
        ++u.column;
    }
    u.repeat = 0;
}

void unsupported(uint8_t code)
{
    log_warning(mps_log, "ctrl code %d not supported by this printer", code);
}

// A control code; false when the byte is then printed as a character.
bool control_code(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    Mps &u = units[prnr];
    int caps = u.model->caps;
    auto needs = [&](int cap) {
        if ((caps & cap) == 0) {
            unsupported(b);
            return false;
        }
        return true;
    };
    switch (b) {
        case 1:
            if (needs(CAP_WIDE_CODES)) {
                u.flags = (u.flags | F_WIDE) & ~F_BITIMAGE;
                // Each code 1 widens by one more step: from normal width the first gives double,
                // the second triple.
                if (u.multiplier < MAX_MULTIPLIER) {
                    ++u.multiplier;
                }
            }
            return true;
        case 8:
            if (needs(CAP_BITIMAGE)) {
                u.flags |= F_BITIMAGE;
            }
            return true;
        case 10:
            mps_print_line(prnr);
            return true;
        case 14:
            if (needs(CAP_DOUBLE)) {
                u.flags = (u.flags | F_WIDE) & ~F_BITIMAGE;
                u.multiplier = 2;
            }
            return true;
        case 15:
            if (needs(CAP_DOUBLE)) {
                u.flags &= ~F_WIDE;
            }
            if ((caps & CAP_BITIMAGE) && (u.flags & F_BITIMAGE)) {
                u.flags &= ~F_BITIMAGE;
            }
            u.multiplier = 1;
            return true;
        case 16:
            u.args_expected = 2;
            u.args_count = 0;
            return true;
        case 17:
            u.flags &= ~F_CHARSET0;
            return true;
        case 18:
            u.flags |= F_REVERSE;
            return true;
        case 26:
            u.flags |= F_REPEAT;
            u.repeat = 1;
            return true;
        case 27:
            u.flags |= F_ESCAPE;
            return true;
        case 129:
            if (needs(CAP_WIDE_CODES)) {
                u.flags &= ~(F_BITIMAGE | F_WIDE);
                u.multiplier = 1;
            }
            return true;
        case 141:
            if (needs(CAP_CR_NO_FEED)) {
                // Back to the left edge without sending the line, so the next text shares it.
                u.column = 0;
                u.flags &= ~(F_REVERSE | F_CHARSET0 | F_QUOTE);
                if (secondary != 7) {
                    u.flags |= F_CHARSET0;
                }
            }
            return true;
        case 145:
            u.flags |= F_CHARSET0;
            return true;
        case 146:
            u.flags &= ~F_REVERSE;
            return true;
        case 2:
        case 12:
        case 19:
        case 29:
        case 147:
        case 159:
            unsupported(b);
            return true;
        case 160:
            unsupported(b);
            return false;
        default:
            return false;
    }
}

void print_code(unsigned int prnr, uint8_t b)
{
    Mps &u = units[prnr];
    const Model &m = *u.model;
    if ((m.caps & CAP_BITIMAGE) && (u.flags & F_BITIMAGE)) {
        return;
    }
    if (b == 34) {
        u.flags ^= F_QUOTE;
    }
    // The line is sent before a character that would not fit: at 6 dots each on 480, the 81st
    // would start at 480 and end at 486.
    if ((long)m.width * u.multiplier + u.column > m.dots_per_line) {
        mps_print_line(prnr);
    }
    bool low = b < 32 || (b >= 128 && b < 160);
    if (!low) {
        mps_print_char(u, b, u.flags & F_REVERSE);
    } else if (u.flags & F_QUOTE) {
        // Inside quotes a control code shows as a reversed character: 19 prints as 83 and 147 as
        // 115.
        mps_print_char(u, b < 32 ? b + 64 : b - 32, 1);
    }
}

// The order of the tests matters: arguments and repeat counts may have any value, so they are
// taken before a byte is read as a column, a control code or text. A model must have been loaded
// first.
void drv_mps_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    Mps &u = units[prnr];
    const Model &m = *u.model;
    if (u.args_expected > 0) {
        u.args[u.args_count++] = (char)b;
        if (--u.args_expected == 0) {
            if (u.flags & F_ESCAPE) {
                // High byte first: 1 and 44 give dot 256 + 44 = 300. The casts undo the sign that
                // char may have given to bytes above 127.
                u.column = ((uint8_t)u.args[0] << 8) | (uint8_t)u.args[1];
            } else {
                // A sign in the digits would put the head left of the paper.
                int n = atoi(u.args);
                // Digits count characters: "40" on a printer with 6-dot characters gives dot 240.
                u.column = (n < 0 ? 0 : n) * m.width;
            }
            u.flags &= ~F_ESCAPE;
        }
        return;
    }
    if (b != 16) {
        u.flags &= ~F_ESCAPE;
    }
    if (u.flags & F_REPEAT) {
        u.repeat = b;
        u.flags &= ~F_REPEAT;
        return;
    }
    if (b >= 128 && (u.flags & F_BITIMAGE)) {
        bit_image(prnr, b);
        return;
    }
    // A byte can arrive on another channel without a new open, so a changed address chooses the
    // character set again, as does the first byte after a carriage return. last_secondary belongs
    // to all units, so another unit's traffic can trigger this too.
    if (u.reselect || (int)secondary != last_secondary) {
        if (secondary == 7) {
            u.flags &= ~(F_CHARSET0 | F_REPEAT);
        } else {
            u.flags |= F_CHARSET0;
        }
        u.reselect = 0;
        last_secondary = (int)secondary;
    }
    if (secondary == 5) {
        if (m.custom) {
            // The byte after a full pattern is dropped and just restarts the count, so the one
            // after it begins a new pattern.
            if (u.custom_count < m.width) {
                u.custom[u.custom_count++] = b;
            } else {
                u.custom_count = 0;
            }
            return;
        }
        log_warning(mps_log, "SA=5 (custom char) not supported by selected printer");
    }
    // Tested ahead of quote mode, so a carriage return ends the line inside quotes too and closes
    // them.
    if (b == 13) {
        u.column = 0;
        u.flags &= ~(F_REVERSE | F_QUOTE);
        if (m.caps & CAP_WIDE_CODES) {
            u.flags &= ~F_WIDE;
            u.multiplier = 1;
        }
        mps_print_line(prnr);
        u.reselect = 1;
        return;
    }
    // In quotes control codes are printed, not obeyed, except while bit images are on.
    bool quote_text = (u.flags & F_QUOTE) && !(u.flags & F_BITIMAGE);
    if (!quote_text && control_code(prnr, secondary, b)) {
        return;
    }
    print_code(prnr, b);
}

// The first open only queues the model. The open of a channel then does the loading, so a missing
// ROM is reported there, and sets up that channel's character set or custom pattern.
template <int M>
int drv_mps_open(unsigned int prnr, unsigned int secondary)
{
    Mps &u = units[prnr];
    if (secondary == DRIVER_FIRST_OPEN) {
        u.pending = model_of(M);
        return 0;
    }
    if (mps_init_model(prnr) < 0) {
        return -1;
    }
    switch (secondary) {
        case 0:
        case 8:
            u.flags |= F_CHARSET0;
            break;
        case 5:
            u.custom_count = 0;
            memset(u.custom, 0, sizeof u.custom);
            break;
        case 7:
            u.flags &= ~F_CHARSET0;
            break;
        default:
            log_warning(mps_log, "FIXME: opening secondary address %u not implemented yet.",
                        secondary);
            break;
    }
    return 0;
}

// The output ends with the device: a channel closed while another stays
// open leaves it to the other channel's printing.
void drv_mps_close(unsigned int prnr, unsigned int secondary)
{
    if (mps_init_model(prnr) < 0 || secondary != DRIVER_LAST_CLOSE) {
        return;
    }
    output_select_close(prnr);
}

int drv_mps_putc_op(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    if (mps_init_model(prnr) < 0 || units[prnr].model == nullptr) {
        return -1;
    }
    drv_mps_putc(prnr, secondary, b);
    return 0;
}

int drv_mps_getc(unsigned int prnr, unsigned int secondary, uint8_t *b)
{
    (void)secondary;
    if (mps_init_model(prnr) < 0) {
        return -1;
    }
    return output_select_getc(prnr, b);
}

int drv_mps_flush(unsigned int prnr, unsigned int secondary)
{
    (void)secondary;
    if (mps_init_model(prnr) < 0) {
        return -1;
    }
    return output_select_flush(prnr);
}

int drv_mps_formfeed(unsigned int prnr)
{
    return output_select_formfeed(prnr);
}

// Closes the unit's current output; the new model opens its own at the next operation that loads
// it.
template <int M>
int drv_mps_select(unsigned int prnr)
{
    output_select_close(prnr);
    units[prnr].pending = model_of(M);
    return 0;
}

// The driver's functions take no model argument, so the model number is built into open and select
// as a template argument.
#define MPS_DRIVER(M, name, ui_name)                                                         \
    {name, ui_name, drv_mps_open<M>, drv_mps_close, drv_mps_putc_op, drv_mps_getc,          \
     drv_mps_flush, drv_mps_formfeed, drv_mps_select<M>, {1, 0, 0, 1, 1}}

const printer_driver_t drivers[] = {
    MPS_DRIVER(MPS_MODEL_801, "mps801", "Commodore MPS 801"),
    MPS_DRIVER(MPS_MODEL_802, "mps802", "Commodore MPS 802"),
    MPS_DRIVER(MPS_MODEL_803, "mps803", "Commodore MPS 803"),
    MPS_DRIVER(MPS_MODEL_2022, "2022", "Commodore 2022"),
    MPS_DRIVER(MPS_MODEL_4023, "4023", "Commodore 4023"),
    MPS_DRIVER(MPS_MODEL_8023, "8023", "Commodore 8023"),
};

}  // namespace

int drv_mps803_init_resources(void)
{
    for (const printer_driver_t &d : drivers) {
        if (driver_select_register(&d) < 0) {
            return -1;
        }
    }
    return 0;
}

void drv_mps803_init(void)
{
    if (mps_log == -1) {
        mps_log = log_open("MPS");
    }
}

void drv_mps803_shutdown(void)
{
    palette_free(mps_palette);
    // A null palette makes mps_init_model create it again if the driver is used after a shutdown.
    mps_palette = nullptr;
}
