// The text screen of the machine as ASCII (for the clipboard).
#include "framework/core/charset.h"

#include <string>

#include "c64/memory/mem.h"
#include "framework/core/lib.h"

// Builds a text copy of the screen by peeking each cell row by row and converting its screen code
// to PETSCII and on to ASCII. The caller frees the returned string.
char *charset_get_screen_text(const char *line_end)
{
    if (line_end == nullptr) {
        line_end = "";
    }
    uint16_t base = 0;
    uint8_t rows = 0;
    uint8_t columns = 0;
    int bank = 0;
    mem_get_screen_parameter(&base, &rows, &columns, &bank);

    std::string text;
    std::string row;
    for (unsigned int y = 0; y < rows; y++) {
        row.clear();
        for (unsigned int x = 0; x < columns; x++) {
            uint16_t addr = static_cast<uint16_t>(base + y * columns + x);
            uint8_t code = mem_bank_peek(bank, addr, nullptr);
            row.push_back(static_cast<char>(
                charset_petscii_to_ascii(charset_screencode_to_petscii(code), 1)));
        }
        // A row of spaces only gives npos and is emptied, leaving just line_end. Code 0xa0 loses
        // bit 7 in the conversion, so it is trimmed as a space too.
        size_t end = row.find_last_not_of(' ');
        row.erase(end == std::string::npos ? 0 : end + 1);
        text += row;
        text += line_end;
    }
    return lib_strdup(text.c_str());
}
