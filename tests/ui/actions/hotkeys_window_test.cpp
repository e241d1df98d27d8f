// Hotkeys files in the real program: each case is a small file loaded as the
// user's hotkeys file, through "-hotkeyfile" or as the default file, checked
// by what a pressed hotkey does and by the file that "hotkeys-save" writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Okra;

// How the first fixture reaches the program: user writes it to the path of user_file(), option
// names it with "-hotkeyfile", and fallback starts with "-default" and leaves the fixture unused.
enum class Load { user, option, fallback };

// Filled by start() and read afterwards by the tests, which need the same paths to find the file
// that the program saved or left alone.
struct Dirs {
    std::string config;  // XDG_CONFIG_HOME of the run
    std::string dir;     // the fixtures
    std::string user_file() const { return config + "/okra/gtk3-hotkeys-C64.ohk"; }
};

class HotkeysWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so DISPLAY is read
        // only once the display check has passed.
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        display_ = getenv("DISPLAY");
    }

    // Writes the files (the first is the one loaded) and starts the program.
    std::unique_ptr<Okra> start(Dirs &run, Load load,
                                const std::vector<std::pair<std::string, std::string>> &files)
    {
        run.config = okra_test::make_temp_dir("cfg");
        run.dir = okra_test::make_temp_dir("ohk");
        // Made for every kind of load, so that user_file() has its directory whether the test or
        // the program writes it.
        mkdir((run.config + "/okra").c_str(), 0700);
        std::string first;
        // The pair is copied because the list is const and the text is edited here.
        for (auto [name, text] : files) {
            size_t at = text.find("@DIR@");
            if (at != std::string::npos) {
                // 5 is the length of "@DIR@". One occurrence in a file is replaced, which lets an
                // include name the directory that exists only from this run on.
                text.replace(at, 5, run.dir);
            }
            okra_test::write_file(run.dir + "/" + name, text);
            // Keeps the first text that isn't empty, after the replacement, so a user file that
            // includes another one points at the real directory.
            first = first.empty() ? text : first;
        }
        std::vector<std::string> args{"-directory", okra_test::testdata("roms") + ":$$",
                                      "+confirmonexit", "+VICIIdsize"};
        if (load == Load::user) {
            okra_test::write_file(run.user_file(), first);
        } else if (load == Load::option) {
            args.insert(args.end(), {"-hotkeyfile", run.dir + "/" + files.front().first});
        } else {
            args.insert(args.begin(), "-default");  // first: it resets what comes before
        }
        // XDG_CONFIG_HOME points at the fresh directory, so hotkeys that a person keeps on this
        // machine neither affect the run nor get overwritten.
        auto okra = std::make_unique<Okra>(
            args, std::vector<std::string>{"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + run.config});
        // press() and close_window() work on this id, so it must belong to the program started
        // last. The tests check that it isn't empty before they use it.
        window_ = okra->window();
        // The hotkeys are connected before the machine starts.
        for (int i = 0; i < 600 && okra->log().find("Main CPU: starting") == std::string::npos
                        && okra->running();
             ++i) {
            // Up to 600 rounds of 100 ms, a minute in all. The loop ends early when the program
            // has exited, since the log line can't come any more.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return okra;
    }

    // Holds the combination ten frames, as a person presses it.
    std::string press(const std::string &keys)
    {
        // One xdotool call focuses the window, holds the keys and releases them. The last pause
        // gives the program time to act before the next combination. The output serves failure
        // messages.
        return okra_window::sh("xdotool windowfocus --sync " + window_ + " keydown " + keys
                               + " sleep 0.2 keyup " + keys + " sleep 0.2 2>&1");
    }

    // Polls for at most ten seconds and returns "" when the file doesn't appear, which then fails
    // the caller's check of the header.
    static std::string wait_for_file(const std::string &path)
    {
        for (int i = 0; i < 100 && !okra_test::file_exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A file exists from the moment it is opened for writing, so a short pause lets its
        // content arrive before it is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return okra_test::file_exists(path) ? okra_test::read_file(path) : "";
    }

    okra_window::FocusLock focus_;  // the keys go to this test's window only
    std::string display_, window_;
};

// The key an exported file gives an action ("" when none).
std::string exported_key(const std::string &text, const std::string &action)
{
    // The line break before and the space after make the whole name match: "quit" isn't found
    // inside a longer name or in the middle of a line.
    size_t at = text.find("\n" + action + " ");
    if (at == std::string::npos) {
        return "";
    }
    // On a last line without a line break end is npos. The length below is then huge, and substr
    // cuts it at the end of the text.
    size_t end = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, end - at - 1);
    // The key is what follows the last space, so "hotkeys-save <Alt>s" gives "<Alt>s" however many
    // spaces separate the two.
    return line.substr(line.find_last_of(' ') + 1);
}

}  // namespace

// Each row runs a program of its own. Keys that must do nothing are pressed before the saving one:
// if Control+q still quit after its !undef, the following Alt+s would save nothing.
TEST_F(HotkeysWindow, FilesTable)
{
    struct Case {
        const char *name;
        Load load;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> presses;  // the last one saves
        std::vector<std::pair<std::string, std::string>> saved;  // action, key ("": none)
    } cases[] = {
        {"if C64 else", Load::user,
         {{"a.ohk", "!clear\n!if C64\nhotkeys-save <Alt>s\n!else\nhotkeys-save <Alt>x\n!endif\n"}},
         {"alt+x", "alt+s"}, {{"hotkeys-save", "<Alt>s"}}},
        {"three blocks in a false one", Load::option,
         {{"b.ohk", "!clear\n!if false\n!if true\n!if true\n!if true\nwarp-mode-toggle <Alt>w\n"
                    "hotkeys-save <Alt>x\n!endif\n!endif\n!endif\n!endif\nhotkeys-save <Alt>s\n"}},
         {"alt+x", "alt+s"}, {{"hotkeys-save", "<Alt>s"}, {"warp-mode-toggle", ""}}},
        {"include without final line break", Load::user,
         {{"c.ohk", "!clear\n!include @DIR@/inc.ohk\npause-toggle <Alt>p\n"},
          {"inc.ohk", "warp-mode-toggle <Alt>w\nhotkeys-save <Alt>s"}},
         {"alt+s"},
         {{"hotkeys-save", "<Alt>s"}, {"warp-mode-toggle", "<Alt>w"}, {"pause-toggle", "<Alt>p"}}},
        {"lower-case modifiers, Page Down exported as Next", Load::option,
         {{"d.ohk", "!clear\nhotkeys-save <alt><SHIFT>s\nwarp-mode-toggle Page_Down\n"}},
         {"alt+shift+s"}, {{"hotkeys-save", "<Alt><Shift>s"}, {"warp-mode-toggle", "Next"}}},
        {"undef Control+q", Load::user,
         {{"e.ohk", "!clear\nquit <Control>q\nhotkeys-save <Alt>s\n!undef <Control>q\n"}},
         {"ctrl+q", "alt+s"}, {{"hotkeys-save", "<Alt>s"}, {"quit", ""}}},
        {"the default file", Load::fallback, {{"unused.ohk", ""}}, {"ctrl+alt+y"},
         {{"hotkeys-save", "<Alt><Control>y"}, {"border-mode-none", "<Alt><Control>b"},
          {"drive-attach-11:1", "<Alt><Control>1"}, {"fliplist-next-10:0",
                                                     "<Alt><Control><Shift>n"}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Dirs run;
        auto okra = start(run, c.load, c.files);
        // An assertion ends the whole test, not just this row; the presses below need a window id.
        ASSERT_FALSE(window_.empty()) << okra->log() << okra->err();
        std::string out;
        for (const std::string &keys : c.presses) {
            out += press(keys);
        }
        // "HotkeyFile" names the file to save to when it is set.
        std::string target = c.load == Load::option ? run.dir + "/" + c.files.front().first
                                                    : run.user_file();
        // With "-hotkeyfile" the target is the fixture itself and exists from the start. Its
        // existence proves nothing, so the loop waits up to five seconds for the header that a
        // save writes.
        if (c.load == Load::option) {
            for (int i = 0; i < 50 && okra_test::read_file(target).find("# OKRA hotkeys file")
                                          == std::string::npos;
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::string saved = c.load == Load::option ? okra_test::read_file(target)
                                                   : wait_for_file(target);
        // rfind from position 0 tests for a prefix: the header must be the very first line and
        // name the machine.
        EXPECT_EQ(saved.rfind("# OKRA hotkeys file for C64\n", 0), 0u)
            << saved << out << okra->log();
        // An expected key of "" means that the saved file has no line for the action, as for the
        // undefined quit.
        for (const auto &[action, key] : c.saved) {
            EXPECT_EQ(exported_key(saved, action), key) << action << "\n" << saved;
        }
        EXPECT_TRUE(okra->running()) << okra->log();
        // "+confirmonexit" was passed, so closing the window ends the program without a question,
        // and it must exit with 0.
        okra_window::close_window(window_);
        EXPECT_EQ(okra->wait(), 0) << okra->log();
    }
}

// A file with an error: the error with file and line on the Hotkeys channel,
// the bindings before it work, the program runs on and writes no file.
TEST_F(HotkeysWindow, BadFilesTable)
{
    struct Case {
        Load load;
        const char *text;
        const char *error;  // after "Hotkeys: <file>:"
    } cases[] = {
        {Load::option, "!clear\nquit <Alt>q\npause-toggle <Ctrl>p\nhotkeys-save <Alt>s\n",
         "3: parse error: unknown modifier 'Ctrl>p'."},
        {Load::user, "!clear\nquit <Alt>q\n!if C64\nhotkeys-save <Alt>s\n",
         "syntax error: unterminated !if at end of input."},
        {Load::option, "!clear\nquit <Alt>q\n!include /nonexistent/more.ohk\nhotkeys-save <Alt>s\n",
         "3: failed to open '/nonexistent/more.ohk': errno 2 (No such file or directory)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        Dirs run;
        auto okra = start(run, c.load, {{"bad.ohk", c.text}});
        ASSERT_FALSE(window_.empty()) << okra->log() << okra->err();
        std::string file = c.load == Load::option ? run.dir + "/bad.ohk" : run.user_file();
        std::string expected = std::string(c.error).find("syntax error: unterminated") == 0
                                   ? "Hotkeys: Error - " + std::string(c.error)
                                   : "Hotkeys: Error - " + file + ":" + c.error;
        EXPECT_NE(okra->err().find(expected), std::string::npos) << expected << "\n" << okra->err();
        EXPECT_TRUE(okra->running());
        std::string out = press("alt+q");
        EXPECT_EQ(okra->wait(20), 0) << out << okra->log();
        // These texts hold no "@DIR@", so the file on disk must equal the table's text byte for
        // byte.
        EXPECT_EQ(okra_test::read_file(file), c.text);
        // For a user load this path is the fixture itself and has to exist, so only the option
        // rows can check that nothing was written there.
        if (c.load == Load::option) {
            EXPECT_FALSE(okra_test::file_exists(run.user_file()));
        }
    }
}
