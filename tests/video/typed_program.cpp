/*
 * Turns machine code into BASIC text typed into the emulated machine, then reads the screen it
 * leaves. The loader pokes its DATA bytes to the origin and starts them with SYS. The runner
 * decodes the exit screenshot with the character ROM's glyphs.
 */
#include "typed_program.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace okra_test {

std::string basic_loader_text(const std::string &bytes, uint16_t origin)
{
    // Needs at least one byte, since size() - 1 would wrap on empty input; 3 bytes give "0to2".
    std::string text = "0 fori=0to" + std::to_string(bytes.size() - 1) + ":reada:poke"
                       + std::to_string(origin) + "+i,a:next:sys" + std::to_string(origin)
                       + "\\n";
    int line = 1;
    std::string data;
    for (unsigned char b : bytes) {
        std::string item = std::to_string((int)b);
        // The 1 counts the comma. With 70 characters of data, " data" and a four-digit number a
        // line reaches 79, within BASIC's 80-column input line.
        if (!data.empty() && data.size() + item.size() + 1 > 70) {
            text += std::to_string(line++) + " data" + data + "\\n";
            data.clear();
        }
        data += (data.empty() ? "" : ",") + item;
    }
    if (!data.empty()) {
        text += std::to_string(line) + " data" + data + "\\n";
    }
    return text + "run\\n";
}

bool run_typed_program(const std::string &name, uint16_t origin, uint64_t cycles,
                       ScreenText &text)
{
    std::string bytes = read_file(fixture("video", name));
    if (bytes.empty()) {
        ADD_FAILURE() << "fixture " << name << " is missing";
        return false;
    }
    std::string shot = make_temp_dir("typed") + "/screen.png";
    auto r = run_okra({"-console", "-default", "-directory", testdata("roms"), "-warp",
                       "-limitcycles", std::to_string(cycles), "-exitscreenshot", shot,
                       "-keybuf", basic_loader_text(bytes, origin)});
    // Status 1 is the expected end at the cycle limit, so 0 fails too.
    if (r.status != 1) {
        ADD_FAILURE() << "okra ended with " << r.status << ": " << r.out << r.err;
        return false;
    }
    Picture picture;
    std::string rom = read_file(testdata("roms/C64/chargen-901225-01.bin"));
    std::vector<uint8_t> chargen(rom.begin(), rom.end());
    if (!load_png(shot, picture) || !read_screen_text(picture, chargen, text)) {
        ADD_FAILURE() << "no readable exit screenshot: " << r.out << r.err;
        return false;
    }
    return true;
}

}  // namespace okra_test
