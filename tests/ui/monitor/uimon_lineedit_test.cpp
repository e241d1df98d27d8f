// The monitor window's line editor, its completion and its character
// mapping, driven without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/core/cbmfont.h"
#include "framework/core/lib.h"
#include "ui/monitor/uimon_charmap.h"
#include "ui/monitor/uimon_lineedit.h"

namespace {

struct Editor {
    std::string input;
    size_t at = 0;
    std::string output;
    int width = 80;
    std::vector<std::string> commands{"bload", "bl", "bsave", "bs", "break", "bk", "help", "?"};
    std::vector<std::string> file_commands{"bload", "bl", "bsave", "bs"};

    // One line from the typed bytes; "<end>" at the end of input.
    std::string line(const std::string &typed, const std::string &prompt = "> ")
    {
        input = typed;
        at = 0;
        uimon_line_io_t io;
        io.read_byte = [this] { return at < input.size() ? (unsigned char)input[at++] : -1; };
        io.out = [this](const std::string &s) { output += s; };
        io.columns = [this] { return width; };
        io.complete = [this](const std::string &l) {
            return uimon_complete_command(l, commands, file_commands);
        };
        std::string result;
        if (!uimon_line_edit(io, prompt, result)) {
            return "<end>";
        }
        // What a caller keeps in the history.
        if (!result.empty()) {
            uimon_line_history().push_back(result);
        }
        return result;
    }
};

TEST(MonitorLineEdit, EditingKeys)
{
    uimon_line_history().clear();
    Editor e;
    const struct {
        const char *typed;
        const char *line;
    } cases[] = {
        {"abc\r", "abc"},
        {"abc\x02\x02x\r", "axbc"},           // left twice, insert
        {"abc\x01\x04\r", "bc"},              // home, Control+D deletes under the cursor
        {"abcd\x02\x02\x0b\r", "ab"},         // kill to the end
        {"abc\x15z\r", "z"},                  // delete the whole line
        {"abc\x02\x7f\r", "ac"},              // backspace before the cursor
        {"abc\x01\x17\r", "bc"},              // delete under the cursor
        {"abc\x02\x14\r", "acb"},             // transpose
        {"ab\x01\x05" "c\r", "abc"},          // end
        {"\x04", "<end>"},                    // Control+D on an empty line
        {"ab", "<end>"},                      // the window closed
    };
    for (const auto &c : cases) {
        EXPECT_EQ(e.line(c.typed), c.line) << c.typed;
    }
}

TEST(MonitorLineEdit, HistoryKeepsEditsOfRecalledLines)
{
    uimon_line_history().clear();
    Editor e;
    e.line("one\r");
    e.line("two\r");
    EXPECT_EQ(e.line("\x10\r"), "two");
    EXPECT_EQ(e.line("\x10\x10\x10\x10\r"), "one") << "stops at the oldest";
    // Edit a recalled line, walk away and back: the edit stays.
    EXPECT_EQ(e.line("\x10\x10X\x0e\x10\r"), "twoX");
    EXPECT_EQ(e.line("\x0e\x0e\r"), "") << "newer than the newest: the edited line";
    for (int i = 0; i < 150; i++) {
        e.line("l" + std::to_string(i) + "\r");
    }
    EXPECT_LE(uimon_line_history().size(), 101u);
}

TEST(MonitorLineEdit, LongLinesScrollSideways)
{
    uimon_line_history().clear();
    Editor e;
    e.width = 10;
    e.output.clear();
    e.line(std::string(12, 'x') + "\r");
    // The last redraw: prompt, the visible tail, the cursor in column 9.
    size_t last = e.output.rfind("\x1b[0G> ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(e.output.substr(last), "\x1b[0G> xxxxxxx\x1b[0K\x1b[0G\x1b[9C\r\n");
}

TEST(MonitorLineEdit, TabCyclesThroughCandidates)
{
    uimon_line_history().clear();
    Editor e;
    EXPECT_EQ(e.line("bs\t\r"), "bsave");
    EXPECT_EQ(e.line("b\t\t\r"), "bl") << "the second candidate";
    // After the last candidate the typed line comes back with a bell.
    e.output.clear();
    EXPECT_EQ(e.line("bsa\t\t\r"), "bsa");
    EXPECT_NE(e.output.find('\x07'), std::string::npos);
    EXPECT_EQ(e.line("zz\t\r"), "zz") << "no candidates: a bell";
    EXPECT_EQ(e.line("bs\t"), "bs") << "end of input in the cycle: the line as typed";
}

TEST(MonitorLineEdit, CompletionOfCommandsAndFileNames)
{
    Editor e;
    auto c = [&](const std::string &line) {
        return uimon_complete_command(line, e.commands, e.file_commands);
    };
    EXPECT_EQ(c("  ").size(), e.commands.size());
    EXPECT_EQ(c("  ")[0], "  bload");
    EXPECT_EQ(c("br"), (std::vector<std::string>{"break"}));
    EXPECT_EQ(c("help bs"), (std::vector<std::string>{"help bsave"}));
    EXPECT_EQ(c("bs "), (std::vector<std::string>{"bs \""}));
    EXPECT_EQ(c("bs  junk"), (std::vector<std::string>{"bs  \""})) << "other text is dropped";
    EXPECT_TRUE(c("break ").empty()) << "no file name";

    std::string dir = okra_test::make_temp_dir("complete");
    okra_test::write_file(dir + "/game.prg", "x");
    okra_test::write_file(dir + "/gamma.d64", "x");
    okra_test::write_file(dir + "/other", "x");
    EXPECT_EQ(c("bl \"" + dir + "/ga"),
              (std::vector<std::string>{"bl \"" + dir + "/game.prg\"", "bl \"" + dir + "/gamma.d64\""}));
    EXPECT_TRUE(c("bl \"" + dir + "/x\" ").empty()) << "the name is closed";
    EXPECT_TRUE(c("bl \"/no/such/dir/a").empty());
}

TEST(MonitorCharmap, CommodoreFontsAndAscii)
{
    // C64 Pro: letters swap case into ASCII, 0 is a reversed "@" glyph.
    EXPECT_EQ(uimon_map_petscii(1, 0x41, false), "a");
    EXPECT_EQ(uimon_map_petscii(1, 0x61, false), "A");
    unsigned char at[2] = {'@', 0};
    char *reversed_at = okra_gtk3_petscii_to_utf8_c64pro(at, 1, 1);
    EXPECT_EQ(uimon_map_petscii(1, 0, false), reversed_at);
    lib_free(reversed_at);
    EXPECT_EQ(uimon_map_petscii(1, 0x93, false).size(), 3u) << "a glyph";
    EXPECT_EQ(uimon_map_petscii(0, 0x41, false).size(), 1u) << "no Commodore font: ASCII";
    // Screen code 0 is a plain "@"; $80 a reversed one with the PET Me fonts.
    for (int kind : {1, 2, 3}) {
        std::string plain = uimon_map_scrcode(kind, 0, false);
        EXPECT_EQ(plain.size(), 3u) << kind;
        if (kind != 1) {
            EXPECT_NE(uimon_map_scrcode(kind, 0x80, false), plain) << kind;
        }
    }
    EXPECT_EQ(uimon_font_kind("C64 Pro Mono 9"), 1);
    EXPECT_EQ(uimon_font_kind("PET Me 128 10"), 3);
    EXPECT_EQ(uimon_font_kind("PET Me 2X 10"), 2);
    EXPECT_EQ(uimon_font_kind("Monospace 11"), 0);

    // Copying glyphs back: C64 Pro letters, other glyphs as ".".
    std::string shown = uimon_map_petscii(1, 0x48, false) + uimon_map_petscii(1, 0xc9, false)
                        + uimon_map_petscii(1, 0xa6, false) + "!";
    EXPECT_EQ(uimon_copy_as_ascii("C64 Pro Mono", shown), "hI.!");
    EXPECT_EQ(uimon_copy_as_ascii("Monospace", shown), shown);
    EXPECT_EQ(uimon_copy_as_ascii("C64 Pro Mono", "\xc3\xa9x"), ".") << "never past the end";
}

}  // namespace
