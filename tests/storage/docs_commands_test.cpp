// The commands of README.md and docs/usage.md, run as written: each ```sh
// block runs in a fresh folder that holds the guide's example files (game.prg,
// game.d64, game.t64, game.tap, game.crt), with `okra` standing for the
// program started headless ("-console", a cycle limit, warp, no sound device,
// an exit screenshot). The HTML comments after a block say what to expect:
//   <!-- expect screen: TEXT -->   a screen row holds TEXT
//   <!-- expect out: TEXT -->      the block's output holds TEXT
//   <!-- expect file: NAME -->     the block leaves a file NAME that is not empty
//   <!-- cycles: N -->             the cycle limit (factory 40000000)
//   <!-- window -->                the command needs the window: no "-console"
//   <!-- real speed -->            no warp (sound is recorded only then)
//   <!-- not run: WHY -->          the build and test commands, which CI runs
// Every option that the two texts name exists in `okra -help`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cart/crt_builder.h"
#include "support/screen_text.h"
#include "support/test_support.h"
#include "tape_encoder.h"

namespace {

struct Block {
    std::string doc;
    int line = 0;
    std::vector<std::string> commands;
    std::vector<std::string> screen, out, files;
    std::string not_run;
    long cycles = 40000000;
    bool window = false;
    bool real_speed = false;
};

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

void directive(Block &b, const std::string &text)
{
    auto value = [&](const char *key) -> const char * {
        size_t n = strlen(key);
        return text.compare(0, n, key) == 0 ? text.c_str() + n : nullptr;
    };
    if (const char *v = value("expect screen:")) {
        b.screen.push_back(trim(v));
    } else if (const char *v = value("expect out:")) {
        b.out.push_back(trim(v));
    } else if (const char *v = value("expect file:")) {
        b.files.push_back(trim(v));
    } else if (const char *v = value("cycles:")) {
        b.cycles = atol(v);
    } else if (const char *v = value("not run:")) {
        b.not_run = trim(v);
    } else if (text == "window") {
        b.window = true;
    } else if (text == "real speed") {
        b.real_speed = true;
    } else {
        ADD_FAILURE() << b.doc << ":" << b.line << ": unknown directive <!-- " << text << " -->";
    }
}

std::vector<Block> blocks_of(const std::string &doc)
{
    std::istringstream in(okra_test::read_file(std::string(OKRA_SOURCE_DIR) + "/" + doc));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    std::vector<Block> blocks;
    for (size_t i = 0; i < lines.size(); i++) {
        if (trim(lines[i]) != "```sh") {
            continue;
        }
        Block b;
        b.doc = doc;
        b.line = (int)i + 1;
        for (i++; i < lines.size() && trim(lines[i]) != "```"; i++) {
            b.commands.push_back(lines[i]);
        }
        static const std::regex comment("^\\s*<!--\\s*(.*?)\\s*-->\\s*$");
        std::smatch m;
        while (i + 1 < lines.size() && std::regex_match(lines[i + 1], m, comment)) {
            directive(b, m[1].str());
            i++;
        }
        blocks.push_back(b);
    }
    return blocks;
}

std::vector<Block> all_blocks()
{
    std::vector<Block> all = blocks_of("README.md");
    std::vector<Block> guide = blocks_of("docs/usage.md");
    all.insert(all.end(), guide.begin(), guide.end());
    return all;
}

std::string sh(const std::string &command)
{
    okra_test::RunResult r = okra_test::run_program("/bin/sh", {"-c", command});
    return r.out;
}

std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// The guide's example files, made the way a user's own would be.
void make_examples(const std::string &dir)
{
    std::vector<uint8_t> body = tape_test::basic_print("HELLO FROM OKRA");
    std::string prg = std::string("\x01\x08", 2) + std::string(body.begin(), body.end());
    okra_test::write_file(dir + "/game.prg", prg);
    ASSERT_EQ(sh("cd " + quote(dir) + " && cc1541 -q -n games -i 01 -f game -w game.prg game.d64"
                 " >/dev/null 2>&1; echo $?"),
              "0\n");
    okra_test::write_file(dir + "/game.t64", tape_test::t64_file({{"GAME", 0x0801, body}}));
    tape_test::TapWriter tap;
    tap.program("GAME", 0x0801, body, 1);
    okra_test::write_file(dir + "/game.tap", tap.file());
    crt_test::Crt crt;
    crt.name = "GUIDE";
    crt.exrom = 0;
    crt.game = 1;
    std::string rom = okra_test::read_file(okra_test::fixture("storage", "docs_cart"));
    ASSERT_EQ(rom.size(), 0x2000u);
    crt.chips.push_back({0, 0x8000, crt_test::Bytes(rom.begin(), rom.end())});
    crt_test::Bytes file = crt_test::build(crt);
    okra_test::write_file(dir + "/game.crt", std::string(file.begin(), file.end()));
}

// `okra` for a block: the real program with the test's own options after the
// early options that a command starts with (they must stay in front).
std::string make_wrapper(const std::string &dir, const Block &b)
{
    std::string bin = dir + "/.bin";
    mkdir(bin.c_str(), 0755);
    std::string args = b.window ? "" : "-console ";
    args += "-limitcycles " + std::to_string(b.cycles) + (b.real_speed ? "" : " -warp")
            + " -sounddev dummy -exitscreenshot " + quote(dir + "/.screen.png");
    std::ofstream(bin + "/okra")
        << "#!/bin/bash\nearly=()\n"
           "while [ $# -gt 0 ]; do\n"
           "  case \"$1\" in\n"
           "    -console|-default|-verbose|-silent|-debug) early+=(\"$1\"); shift;;\n"
           "    -config|-seed) early+=(\"$1\" \"$2\"); shift 2;;\n"
           "    *) break;;\n"
           "  esac\n"
           "done\n"
           "exec " << quote(OKRA_BINARY) << " \"${early[@]}\" " << args << " \"$@\"\n";
    chmod((bin + "/okra").c_str(), 0755);
    return bin;
}

std::vector<std::string> screen_rows(const std::string &png)
{
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::Picture picture;
    okra_test::ScreenText text;
    if (okra_test::load_png(png, picture)
        && okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()), text)) {
        return text.rows;
    }
    return {};
}

std::string joined(const std::vector<std::string> &rows)
{
    std::string s;
    for (const std::string &r : rows) {
        s += r + "\n";
    }
    return s;
}

void run_block(const Block &b)
{
    SCOPED_TRACE(b.doc + ":" + std::to_string(b.line));
    if (!b.not_run.empty()) {
        // Only the commands that build, test or install the program stand
        // unrun here: CI runs the test command, which builds the program.
        for (const std::string &line : b.commands) {
            std::string c = trim(line);
            EXPECT_TRUE(c.empty() || c[0] == '#' || c.rfind("./scripts/", 0) == 0
                        || c.rfind("cmake ", 0) == 0)
                << c;
        }
        return;
    }
    if (b.window && getenv("DISPLAY") == nullptr) {
        return;
    }
    std::string dir = okra_test::make_temp_dir("docs");
    make_examples(dir);
    std::string bin = make_wrapper(dir, b);
    std::string script = "cd " + quote(dir) + " && PATH=" + quote(bin) + ":\"$PATH\"\n";
    for (const std::string &c : b.commands) {
        script += c + "\n";
    }
    okra_test::RunResult r = okra_test::run_program("/bin/sh", {"-c", script}, {}, 240);
    ASSERT_FALSE(r.timed_out) << script;
    std::string out = r.out + r.err;
    for (const std::string &t : b.out) {
        EXPECT_NE(out.find(t), std::string::npos) << t << "\n" << out;
    }
    for (const std::string &f : b.files) {
        struct stat st;
        EXPECT_TRUE(stat((dir + "/" + f).c_str(), &st) == 0 && st.st_size > 0) << f << "\n" << out;
    }
    if (!b.screen.empty()) {
        std::string screen = joined(screen_rows(dir + "/.screen.png"));
        for (const std::string &t : b.screen) {
            EXPECT_NE(screen.find(t), std::string::npos) << t << "\n" << screen << out;
        }
    }
}

TEST(DocsCommands, EveryBlockRunsAsWritten)
{
    std::vector<Block> blocks = all_blocks();
    ASSERT_FALSE(blocks.empty());
    for (const Block &b : blocks) {
        if (b.not_run.empty()) {
            EXPECT_FALSE(b.screen.empty() && b.out.empty() && b.files.empty())
                << b.doc << ":" << b.line << ": a block says what to expect";
        }
        run_block(b);
    }
}

std::set<std::string> help_options()
{
    okra_test::RunResult r = okra_test::run_okra({"-console", "-help"});
    std::set<std::string> names;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && (l[0] == '-' || l[0] == '+')) {
            names.insert(l.substr(0, l.find(' ')));
        }
    }
    return names;
}

// The options a text names: in double quotes in the prose, and every word of
// a command that starts with "-" or "+".
std::set<std::string> named_options(const std::string &doc)
{
    std::string text = okra_test::read_file(std::string(OKRA_SOURCE_DIR) + "/" + doc);
    std::set<std::string> names;
    // "+10" is a unit in the monitor's notation, not an option.
    static const std::regex quoted("\"(-[A-Za-z0-9][A-Za-z0-9-]*|\\+[A-Za-z][A-Za-z0-9-]*)[ \"]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted); it != std::sregex_iterator();
         ++it) {
        names.insert((*it)[1].str());
    }
    for (const Block &b : blocks_of(doc)) {
        for (const std::string &c : b.commands) {
            std::istringstream words(trim(c));
            std::string w, first;
            words >> first;
            if (first != "okra") {
                continue;
            }
            while (words >> w) {
                if (w.size() > 1 && (w[0] == '-' || w[0] == '+') && isalnum((unsigned char)w[1])) {
                    names.insert(w);
                }
            }
        }
    }
    return names;
}

// The window's own options (the hotkeys among them) are not in `okra -help`:
// the window must know them.
bool window_knows(const std::string &name)
{
    okra_test::RunResult r = okra_test::run_okra(
        {"-default", "-sounddev", "dummy", "-limitcycles", "100000", name, "x"}, {}, 60);
    return r.err.find("Unknown option '" + name + "'") == std::string::npos
           && r.out.find("Unknown option '" + name + "'") == std::string::npos;
}

TEST(DocsCommands, EveryNamedOptionExists)
{
    std::set<std::string> console = help_options();
    ASSERT_GT(console.size(), 100u);
    bool display = getenv("DISPLAY") != nullptr;
    std::string unchecked;
    for (const char *doc : {"README.md", "docs/usage.md"}) {
        for (const std::string &name : named_options(doc)) {
            if (console.count(name) != 0) {
                continue;
            }
            if (display) {
                EXPECT_TRUE(window_knows(name)) << doc << ": " << name;
            } else {
                unchecked += " " + name;
            }
        }
    }
    if (!unchecked.empty()) {
        GTEST_SKIP() << "the window's options need a display:" << unchecked;
    }
}

// The build makes the manual beside the program, where Help > Browse manual
// finds it; a build without it still makes the program, so this is what fails
// when pandoc or groff cannot do their part.
TEST(DocsManual, IsBuiltBesideTheProgram)
{
    std::string program = OKRA_BINARY;
    std::string pdf = program.substr(0, program.rfind('/')) + "/doc/okra.pdf";
    ASSERT_TRUE(okra_test::file_exists(pdf)) << pdf << " is missing: the build printed why";
    EXPECT_EQ(okra_test::read_file(pdf).compare(0, 5, "%PDF-"), 0);
    okra_test::RunResult text = okra_test::run_program("/usr/bin/pdftotext", {pdf, "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Both sources are in it: the README's first heading and the guide's last.
    EXPECT_NE(text.out.find("The five most used tasks"), std::string::npos);
    EXPECT_NE(text.out.find("Option reference"), std::string::npos);
}

}  // namespace
