// Memory commands: move, compare, fill, hunt, the memory displays and the
// data buffer that fill, hunt and > read.
#include <cstdio>
#include <vector>

#include "c64/memory/mem.h"
#include "monitor/mon_internal.h"

// Runs the monitor's commands on ranges of memory. Bytes to write or search for are first gathered
// in a shared buffer with a parallel mask; fill, hunt and write then use that buffer and empty it
// before returning, so one command's data does not leak into the next. The commands have the range
// checked and completed first, and take the memspace from the resulting start address. Addresses
// are cut to 16 bits at each access, so a range running past $ffff continues at $0000. The two
// display commands also leave the memspace's dot address just behind what they printed.
static const int DATA_MAX = 255;
static uint8_t data_buf[DATA_MAX];
static uint8_t data_mask[DATA_MAX];
static int data_count = 0;

void mon_data_clear(void)
{
    data_count = 0;
}

// Adds the whole run or nothing: if it would pass 255 bytes, a message is printed and the buffer
// stays as it was.
static void data_add(const uint8_t *bytes, const uint8_t *masks, int n)
{
    if (data_count + n > DATA_MAX) {
        monitor_out("Trying to write more bytes than the buffer fits, ignoring\n");
        return;
    }
    for (int i = 0; i < n; ++i) {
        data_buf[data_count] = bytes[i];
        data_mask[data_count++] = masks[i];
    }
}

// Stores values below 256 as one byte and larger ones as two, low byte first: 0x1234 becomes 34
// 12. Bits above the sixteenth are dropped.
void mon_data_add_number(unsigned int value)
{
    uint8_t b[2] = {static_cast<uint8_t>(value & 0xff), static_cast<uint8_t>((value >> 8) & 0xff)};
    uint8_t m[2] = {0xff, 0xff};
    data_add(b, m, value < 256 ? 1 : 2);
}

void mon_data_add_string(const std::string &text)
{
    std::vector<uint8_t> m(text.size(), 0xff);
    data_add(reinterpret_cast<const uint8_t *>(text.data()), m.data(), static_cast<int>(text.size()));
}

// A mask of 0 with a byte of 0 matches whatever the hunt reads, since v & 0 equals 0.
void mon_data_add_wildcard(void)
{
    uint8_t b = 0, m = 0;
    data_add(&b, &m, 1);
}

// Start and end are references because the evaluation may rewrite them, so callers should read
// their memspace and location only afterwards. On false a message has already been printed.
static bool full_range(MON_ADDR &start, MON_ADDR &end, long &len)
{
    len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len < 0) {
        monitor_out("Invalid range.\n");
        return false;
    }
    return true;
}

void monitor_memory_move(MON_ADDR start, MON_ADDR end, MON_ADDR dest)
{
    long len;
    if (!full_range(start, end, len)) {
        return;
    }
    mon_add_default_memspace(&dest);
    int sm = static_cast<int>(addr_memspace(start)), dm = static_cast<int>(addr_memspace(dest));
    // The source is read completely before the first write, so overlapping ranges copy correctly:
    // moving $1000-$1003 to $1001 would otherwise spread the first byte over the rest.
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    for (long i = 0; i < len; ++i) {
        buf[static_cast<size_t>(i)] = mon_get_mem_val(sm, static_cast<uint16_t>(addr_location(start) + i));
    }
    for (long i = 0; i < len; ++i) {
        mon_set_mem_val(dm, static_cast<uint16_t>(addr_location(dest) + i), buf[static_cast<size_t>(i)]);
    }
}

// Prints a line for each pair that differs, with both addresses and both bytes; equal ranges print
// nothing.
void monitor_memory_compare(MON_ADDR start, MON_ADDR end, MON_ADDR dest)
{
    long len;
    if (!full_range(start, end, len)) {
        return;
    }
    mon_add_default_memspace(&dest);
    int sm = static_cast<int>(addr_memspace(start)), dm = static_cast<int>(addr_memspace(dest));
    for (long i = 0; i < len; ++i) {
        uint16_t sa = static_cast<uint16_t>(addr_location(start) + i);
        uint16_t da = static_cast<uint16_t>(addr_location(dest) + i);
        uint8_t s = mon_get_mem_val(sm, sa), d = mon_get_mem_val(dm, da);
        if (s != d) {
            monitor_out("$%04x $%04x: %02x %02x\n", sa, da, s, d);
        }
    }
}

// Repeats the buffer over the range: three data bytes over eight addresses are written in the
// order 0 1 2 0 1 2 0 1. The data is dropped on the error paths too.
void monitor_memory_fill(MON_ADDR start, MON_ADDR end)
{
    long len = mon_evaluate_address_range(&start, &end, false, static_cast<uint16_t>(data_count));
    if (len < 0) {
        monitor_out("Invalid range.\n");
    } else if (!mon_addr_is_valid(start)) {
        monitor_out("Invalid start address\n");
    } else if (data_count > 0) {
        int m = static_cast<int>(addr_memspace(start));
        for (long i = 0; i < len; ++i) {
            mon_set_mem_val(m, static_cast<uint16_t>(addr_location(start) + i), data_buf[i % data_count]);
        }
    }
    mon_data_clear();
}

// Tries the pattern at each start in the range and moves on by one address after a match, so
// overlapping matches are all listed. Each way out clears the buffer.
void monitor_memory_hunt(MON_ADDR start, MON_ADDR end)
{
    long len;
    if (!full_range(start, end, len)) {
        mon_data_clear();
        return;
    }
    if (len < data_count || data_count == 0) {
        monitor_out("Invalid range.\n");
        mon_data_clear();
        return;
    }
    int m = static_cast<int>(addr_memspace(start));
    // The pattern must fit entirely inside the range: 3 bytes in a range of 16 are tried at
    // offsets 0 to 13.
    for (long pos = 0; pos + data_count <= len && !mon_stop_output; ++pos) {
        bool match = true;
        for (int i = 0; i < data_count && match; ++i) {
            uint8_t v = mon_get_mem_val(m, static_cast<uint16_t>(addr_location(start) + pos + i));
            // Only the memory byte is masked, so a buffer byte must have no bits set outside its
            // mask, or it could not match.
            match = (v & data_mask[i]) == data_buf[i];
        }
        if (match) {
            monitor_out("%04x\n", static_cast<unsigned int>((addr_location(start) + pos) & 0xffff));
        }
    }
    mon_data_clear();
}

// Writes the buffer once from the given address; an empty buffer writes nothing.
void monitor_memory_write_data(MON_ADDR addr)
{
    mon_add_default_memspace(&addr);
    int m = static_cast<int>(addr_memspace(addr));
    for (int i = 0; i < data_count; ++i) {
        mon_set_mem_val(m, static_cast<uint16_t>(addr_location(addr) + i), data_buf[i]);
    }
    mon_data_clear();
}

// Gives the largest power of two not above v, and 1 for 0: 10 gives 8, 16 gives 16.
static unsigned int pow2_floor(unsigned int v)
{
    unsigned int p = 1;
    while (p * 2 <= v) {
        p *= 2;
    }
    return p;
}

static void print_bits(uint8_t v, int digits)
{
    // Eight digits and the terminator, so digits must not exceed 8.
    char s[9];
    for (int i = 0; i < digits; ++i) {
        s[i] = (v & (0x80 >> i)) ? '1' : '0';
    }
    s[digits] = '\0';
    monitor_out("%s ", s);
}

// A positive kind selects numbers, 1 hexadecimal, 2 decimal, 3 octal and 4 binary, each followed
// by a text column, and indexes tables that end at 4. Other kinds print text only, as screen codes
// when charset is 1 and as PETSCII otherwise.
void monitor_memory_display(int kind, MON_ADDR start, MON_ADDR end, int charset)
{
    int width = console_log ? console_log->console_xres : 40;
    int height = console_log ? console_log->console_yres : 25;
    unsigned int per_line, screen_len = 0;
    if (kind > 0) {
        static const int digits[5] = {0, 2, 3, 3, 8};
        // A byte takes its digits, a space, a quarter of a group gap and one text character, or (4
        // * digits + 9) / 4 columns, next to 10 fixed ones. At 80 columns hexadecimal gives 280 /
        // 17 = 16 bytes; decimal gives 280 / 21 = 13, cut to 8.
        per_line = pow2_floor(static_cast<unsigned int>((4 * width - 40) / (4 * digits[kind] + 9)));
    } else {
        uint16_t base;
        uint8_t rows, cols;
        int bank;
        mem_get_screen_parameter(&base, &rows, &cols, &bank);
        screen_len = cols ? cols : static_cast<unsigned int>(width);
        // A screen row too wide for the console is cut to a power of two: 40 columns on a
        // 40-column console leave 31, so 16 per line.
        if (static_cast<int>(screen_len) > width - 9) {
            per_line = pow2_floor(static_cast<unsigned int>(width - 9));
            screen_len = per_line;
        } else {
            per_line = screen_len;
            // Doubles the line while whole screen rows still fit, counting a gap per row and 9
            // columns for the address. With 40-column rows, a console 100 wide takes 80 characters
            // (80 + 2 + 9 = 91), one 80 wide stays at 40.
            while (static_cast<int>(2 * per_line + (screen_len - 1 + 2 * per_line) / screen_len + 9) <= width) {
                per_line *= 2;
            }
        }
    }
    // The last argument is a length of roughly half a console: 25 lines give (25 - 6) / 2 = 9
    // rows, or 144 bytes at 16 per row.
    long len = mon_evaluate_address_range(&start, &end, false,
                                          static_cast<uint16_t>(((height - 6) / 2) * static_cast<int>(per_line)));
    if (len < 0) {
        monitor_out("Invalid range.\n");
        return;
    }
    int mem = static_cast<int>(addr_memspace(start));
    uint16_t addr = addr_location(start);
    long done = 0;
    while (done < len) {
        monitor_out("%c%s:%04x ", (kind < 0 && charset == 1) ? '*' : '>', mon_memspace_string[mem], addr);
        uint8_t line[256];
        unsigned int n = 0;
        for (unsigned int i = 0; i < per_line; ++i) {
            // The last line may be short. Missing places are printed as blanks to keep the text
            // column aligned, but are not counted in n: 20 bytes at 16 per line end with n = 4.
            bool have = done + static_cast<long>(i) < len;
            uint8_t v = have ? mon_get_mem_val(mem, static_cast<uint16_t>(addr + i)) : 0;
            if (have) {
                line[n++] = v;
            }
            if (kind > 0) {
                if (i % 4 == 0) {
                    monitor_out(" ");
                }
                if (!have) {
                    static const char *blank[5] = {"", "   ", "    ", "    ", "         "};
                    monitor_out("%s", blank[kind]);
                } else if (kind == 1) {
                    monitor_out("%02x ", v);
                } else if (kind == 2) {
                    monitor_out("%3d ", v);
                } else if (kind == 3) {
                    monitor_out("%03o ", v);
                } else {
                    print_bits(v, 8);
                }
            } else {
                if (i % screen_len == 0) {
                    monitor_out(" ");
                }
                if (!have) {
                    monitor_out(" ");
                } else if (charset == 1) {
                    monitor_out_scrcode(1, "%c", v);
                } else {
                    monitor_out_petscii(1, "%c", v);
                }
            }
        }
        if (kind > 0) {
            monitor_out("  ");
            for (unsigned int i = 0; i < n; ++i) {
                monitor_out_petscii(1, "%c", line[i]);
            }
        }
        monitor_out("\n");
        addr = static_cast<uint16_t>(addr + n);
        done += n;
        // Tested after the line is finished, so the dot address set below matches what was
        // printed.
        if (mon_stop_output) {
            break;
        }
    }
    dot_addr[mem] = new_addr(static_cast<unsigned int>(mem), addr);
}

// Draws memory as bitmaps of xbits by ybits, with # for a set bit, and the bytes in hexadecimal
// beside each row. The length is checked between bitmaps, so the last one is drawn in full even if
// the range ends inside it.
void monitor_memory_display_data(MON_ADDR start, MON_ADDR end, unsigned int xbits, unsigned int ybits)
{
    unsigned int per_line = xbits / 8;
    long len = mon_evaluate_address_range(&start, &end, false, static_cast<uint16_t>((xbits * ybits) / 8));
    if (len < 0) {
        monitor_out("Invalid range.\n");
        return;
    }
    int mem = static_cast<int>(addr_memspace(start));
    uint16_t addr = addr_location(start);
    long done = 0;
    while (done < len && !mon_stop_output) {
        for (unsigned int y = 0; y < ybits && !mon_stop_output; ++y) {
            monitor_out(">%s:%04x ", mon_memspace_string[mem], addr);
            // Limits xbits to 64, since a row holds xbits / 8 bytes.
            uint8_t bytes[8];
            for (unsigned int x = 0; x < per_line; ++x) {
                bytes[x] = mon_get_mem_val(mem, static_cast<uint16_t>(addr + x));
                for (int bit = 7; bit >= 0; --bit) {
                    monitor_out("%c", (bytes[x] >> bit) & 1 ? '#' : '.');
                }
            }
            for (unsigned int x = 0; x < per_line; ++x) {
                monitor_out(" %02x", bytes[x]);
            }
            monitor_out("\n");
            addr = static_cast<uint16_t>(addr + per_line);
            done += per_line;
        }
        monitor_out("\n");
        // A 24 by 21 sprite uses 3 * 21 = 63 bytes, but sprites lie 64 apart; skipping one byte
        // lines up the next.
        if (xbits == 24 && ybits == 21) {
            addr = static_cast<uint16_t>(addr + 1);
            done += 1;
        }
    }
    dot_addr[mem] = new_addr(static_cast<unsigned int>(mem), addr);
}
