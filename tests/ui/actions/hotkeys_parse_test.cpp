// The hotkeys file reader and its condition expressions, in-process over a
// fake action map: each case is one small file written by the test.
#include <gtest/gtest.h>

#include <dirent.h>
#include <gdk/gdkkeysyms.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstring>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/lib.h"
#include "support/test_support.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/actions/uihotkeys.h"
#include "ui/actions/uihotkeys_bexpr.h"
#include "ui/actions/uihotkeys_keys.h"
#include "ui/actions/uihotkeys_parse.h"
#include "ui/actions/uimenu.h"

namespace {

// Bits of a modifier mask, joined with |: <Control><Shift> is 4 | 64 = 68. The tests compare whole
// masks, so these values must equal the bits that the parser hands to the bind callback.
constexpr uint32_t kAlt = 1, kControl = 4, kShift = 64;

// The fake action map: id -> (keysym, mask).
std::map<int, std::pair<uint32_t, uint32_t>> bound;
// Calls of fake_clear_all since SetUp. The map alone can't show them, because clearing an empty
// map leaves no trace.
int clears = 0;

// Binding an id again overwrites its earlier key. Two ids may hold the same key, as nothing is
// checked here; the test of the default file relies on that to see shared keys. The result is true
// for any input, so the parser never meets a refused binding in these tests.
bool fake_bind(int id, uint32_t keysym, uint32_t mask)
{
    bound[id] = {keysym, mask};
    return true;
}

// Empties the map and counts the call, so a test can check both what is left and how often the
// file asked for it.
void fake_clear_all(void)
{
    bound.clear();
    ++clears;
}

// Searches by key rather than by id and needs keysym and mask to match exactly. The map is ordered
// by id, so the lowest id wins when two share a key; -1 means that no action has it.
int fake_find(uint32_t keysym, uint32_t mask)
{
    for (const auto &[id, key] : bound) {
        if (key.first == keysym && key.second == mask) {
            return id;
        }
    }
    return -1;
}

// Erasing an id that isn't bound does nothing.
void fake_clear(int id)
{
    bound.erase(id);
}

// The initializers are positional: bind, clear all, find, clear, then the log. They must stay in
// the order of the struct's fields.
const ui_hotkeys_parse_ops_t fake_ops = {fake_bind, fake_clear_all, fake_find, fake_clear,
                                         LOG_DEFAULT};

// The callbacks are plain functions without a context argument, so what they record lives in the
// file-level variables above. The fixture resets those around each test and gives it a folder of
// its own.
class HotkeysParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        bound.clear();
        clears = 0;
        // Sets up the symbols that conditions look up, such as C64. It has to come before the
        // first parse and is paired with the shutdown in TearDown.
        ui_hotkeys_bexpr_symbols_init();
        dir_ = okra_test::make_temp_dir("ohk");
    }
    void TearDown() override
    {
        ui_hotkeys_bexpr_symbols_shutdown();
        bound.clear();
    }

    // Returns the full path, which tests put into !include lines and expected messages. A name
    // used again stands for the same file, so a table can run one case after another through
    // "case.ohk".
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir_ + "/" + name;
        okra_test::write_file(path, text);
        return path;
    }

    // Parses the text as a file of its own; the log lines it wrote go to *log.
    bool parse(const std::string &text, std::string *log = nullptr,
               const std::string &name = "case.ohk")
    {
        // The bound map is not cleared here. A test that compares bindings over several parses
        // clears it before each one, or it would still see those of the previous case.
        std::string path = write(name, text);
        bool ok = false;
        // The parser's messages reach the log through stdout, so the capture must enclose the
        // whole call; the result leaves the lambda by reference.
        std::string out = okra_test::captured_stdout(
            [&] { ok = ui_hotkeys_parse(path.c_str(), &fake_ops); });
        if (log != nullptr) {
            *log = out;
        }
        return ok;
    }

    // Looks the action up by name and needs keysym and mask to be exact. It says nothing about
    // other bindings, so a test that must rule out extra ones compares the whole map instead.
    bool has(const char *action, uint32_t keysym, uint32_t mask)
    {
        auto it = bound.find(ui_action_get_id(action));
        return it != bound.end() && it->second == std::make_pair(keysym, mask);
    }

    std::string dir_;
};

}  // namespace

// Conditions, each in an !if that guards one binding: the value is whether the
// binding is made; an error stops the file with the message.
TEST_F(HotkeysParse, ConditionsTable)
{
    // Rows with an error also carry value false, as the parse stops at the !if before it reaches
    // the binding. For "! true && false" the expected false comes from (!true) && false; reading
    // it as !(true && false) would give true.
    struct Case {
        const char *condition;
        bool value;
        const char *error;  // nullptr: no error
    } cases[] = {
        {"C64", true, nullptr},
        {"C128", false, nullptr},
        {"! C64 || ( UNIX && GTK3 )", true, nullptr},
        {"! ( C64 )", false, nullptr},
        {"true && false || true", true, nullptr},   // && binds tighter than ||
        {"! true && false", false, nullptr},        // ! binds tighter than &&
        {"false || true && false", false, nullptr},
        {"!!true", true, nullptr},
        {"true false", false, nullptr},             // the last operand, no error
        {"true & true", true, nullptr},             // "&" reads as "&&"
        {"false | true", true, nullptr},
        {")", false, "syntax error: expected left parenthesis."},
        {"( true", false, "syntax error: unmatched parentheses."},
        {"&&", false, "syntax error: missing operand."},
        {"true &&", false, "syntax error: missing operand."},
        {"", false, "syntax error: expression is empty."},
        {"1", false, "parse error: invalid token."},
        {"C64 + 1", false, "parse error: expected token."},
        {"AMIGA", false, "syntax error: unknown identifier 'AMIGA'."},
        {"c64", false, "syntax error: unknown identifier 'c64'."},
    };
    for (const Case &c : cases) {
        // Without this, a binding left by a true condition would make the next false one look
        // true.
        bound.clear();
        std::string log;
        // For "C64" the file is "!if C64", "quit <Control>q", "!endif". The condition is on the
        // first line, which is why the expected messages below carry ":1: ".
        std::string text = std::string("!if ") + c.condition + "\nquit <Control>q\n!endif\n";
        bool ok = parse(text, &log);
        EXPECT_EQ(ok, c.error == nullptr) << c.condition << "\n" << log;
        EXPECT_EQ(has("quit", 'q', kControl), c.value) << c.condition;
        if (c.error != nullptr) {
            EXPECT_NE(log.find(dir_ + "/case.ohk:1: " + c.error), std::string::npos)
                << c.condition << "\n" << log;
        }
    }
}

// Calls the tokenizer and the symbol table directly, without a file. Both report failure by their
// return value and leave the reason in bexpr_get_error().
TEST_F(HotkeysParse, TokenizerReadsShortFormsAndKeepsItsPlace)
{
    const char *end = nullptr;
    const char *text = "  tr && x";
    // The two leading blanks are skipped and "tr" is enough for true.
    EXPECT_EQ(bexpr_token_parse(text, &end), BEXPR_TRUE);
    // The end pointer stops right behind the token: 2 blanks plus 2 letters make offset 4. The
    // caller can carry on from there with " && x".
    EXPECT_EQ(end, text + 4);
    EXPECT_EQ(bexpr_token_parse("fa", &end), BEXPR_FALSE);
    EXPECT_EQ(bexpr_token_parse("||true", &end), BEXPR_OR);
    EXPECT_EQ(bexpr_token_parse("0", &end), -1);
    EXPECT_EQ(bexpr_get_error(), BEXPR_ERR_INVALID_TOKEN);
    EXPECT_FALSE(bexpr_token_add(7));
    EXPECT_EQ(bexpr_get_error(), BEXPR_ERR_INVALID_TOKEN);
    // A code outside the known errors still yields a printable text.
    EXPECT_STREQ(bexpr_strerror(99), "unknown error");
    // Adding a name that exists is refused and leaves the stored value alone: the lookup below
    // still finds true although false was offered here.
    EXPECT_FALSE(bexpr_symbol_add("C64", false)) << "already preset";
    EXPECT_TRUE(bexpr_symbol_find("C64")->value);
}

// Whole files: what they bind, and the messages they log.
TEST_F(HotkeysParse, FilesTable)
{
    // The bindings are the complete map expected after the parse, not a selection. In
    // "nested-in-false" the inner !if true blocks stay off because the outermost is false; only
    // the line after the fourth !endif binds. Rows that are ok but name a log line are warnings:
    // the parser reports them and reads on.
    struct Case {
        const char *name;
        const char *text;
        bool ok;
        std::vector<std::pair<const char *, std::pair<uint32_t, uint32_t>>> bindings;
        const char *log;  // a line the parse logs, nullptr: none checked
    } cases[] = {
        {"if-else", "!if C64\nquit <Control>q\n!else\nquit <Alt>x\n!endif\n", true,
         {{"quit", {'q', kControl}}}, nullptr},
        {"else-branch", "!if !C64\nquit <Control>q\n!else\nquit <Alt>x\n!endif\n", true,
         {{"quit", {'x', kAlt}}}, nullptr},
        {"nested-in-false",
         "!if false\n!if true\n!if true\n!if true\nquit <Control>q\n!endif\n!endif\n!endif\n"
         "!endif\npause-toggle <Alt>p\n",
         true, {{"pause-toggle", {'p', kAlt}}}, nullptr},
        {"comments-and-blanks", "# comment\n; other\n\n   \t\n  quit   <Control><Shift>F12  extra\n",
         true, {{"quit", {GDK_KEY_F12, kControl | kShift}}}, nullptr},
        {"lower-case-modifier", "quit <control>q\n", true, {{"quit", {'q', kControl}}}, nullptr},
        {"crlf-and-no-final-newline", "quit <Alt>q\r\npause-toggle <Alt>p", true,
         {{"quit", {'q', kAlt}}, {"pause-toggle", {'p', kAlt}}}, nullptr},
        {"page-down-names", "quit Next\npause-toggle Page_Down\n", true,
         {{"quit", {GDK_KEY_Next, 0}}, {"pause-toggle", {GDK_KEY_Page_Down, 0}}}, nullptr},
        {"undef", "quit <Control>q\npause-toggle <Alt>p\n!undef <Control>q\n", true,
         {{"pause-toggle", {'p', kAlt}}}, nullptr},
        {"undef-missing-key", "!undef <Alt>z\nquit <Alt>q\n", true, {{"quit", {'q', kAlt}}},
         "case.ohk:1: hotkey '<Alt>z' not found, ignoring."},
        {"undef-without-argument", "!undef\nquit <Alt>q\n", true, {{"quit", {'q', kAlt}}},
         "case.ohk:1: syntax error: missing argument for !undef."},
        {"clear", "quit <Alt>q\n!CLEAR # all\npause-toggle <Alt>p\n", true,
         {{"pause-toggle", {'p', kAlt}}}, nullptr},
        {"invalid-action", "psid-play <Alt>p\nquit <Alt>q\n", true, {{"quit", {'q', kAlt}}},
         "case.ohk:1: invalid action 'psid-play' for current emulator, continuing anyway."},
        {"unknown-action", "no-such-action <Alt>p\nquit <Alt>q\n", true,
         {{"quit", {'q', kAlt}}}, "case.ohk:1: unknown action 'no-such-action', continuing anyway."},
        {"warning", "!warning  look here\n!if false\n!warning hidden\n!endif\n", true, {},
         "case.ohk:1: look here"},
        {"debug-lines", "!debug on\nquit <Alt>q\n", true, {{"quit", {'q', kAlt}}},
         "(TRUE ) LINE   2: 'quit <Alt>q'"},
        // Errors: the bindings before the error stay.
        {"unknown-modifier", "quit <Alt>q\npause-toggle <Ctrl>p\nwarp-mode-toggle <Alt>w\n",
         false, {{"quit", {'q', kAlt}}}, "case.ohk:2: parse error: unknown modifier 'Ctrl>p'."},
        {"unterminated-if", "quit <Alt>q\n!if true\npause-toggle <Alt>p\n", false,
         {{"quit", {'q', kAlt}}, {"pause-toggle", {'p', kAlt}}},
         "syntax error: unterminated !if at end of input."},
        {"missing-include", "quit <Alt>q\n!include /nonexistent/x.ohk\npause-toggle <Alt>p\n",
         false, {{"quit", {'q', kAlt}}},
         "case.ohk:2: failed to open '/nonexistent/x.ohk': errno 2 (No such file or directory)"},
        {"no-key-name", "quit <Alt>\n", false, {}, "case.ohk:1: parse error: no key name found."},
        {"modifier-ends-line", "quit <Alt\n", false, {},
         "case.ohk:1: parse error: no key name found."},
        {"unknown-key", "quit <Alt>Hello\n", false, {},
         "case.ohk:1: parse error: unknown key name 'Hello'."},
        {"key-case-sensitive", "quit escape\n", false, {},
         "parse error: unknown key name 'escape'."},
        {"missing-action", "<Alt>q quit\n", false, {}, "syntax error: missing action name."},
        {"long-action", nullptr, false, {},
         "syntax error: action name exceeds allowed length of 255."},
        {"long-key", nullptr, false, {}, "parse error: key name exceeds allow size (255)"},
        {"bare-bang", "!\n", false, {}, "syntax error: missing keyword after '!'."},
        {"bang-digit", "!1if\n", false, {}, "syntax error: illegal character after '!'."},
        {"unknown-keyword", "!iffy C64\n", false, {}, "syntax error: unknown keyword '!iffy C64'."},
        {"trailing-clear", "!clear now\n", false, {}, "syntax error: trailing tokens after !clear."},
        {"trailing-endif", "!if true\n!endif x\n", false, {},
         "syntax error: trailing tokens after !endif."},
        {"else-without-if", "!else\n", false, {}, "case.ohk:1: syntax error: else without if."},
        {"second-else", "!if true\n!else\n!else\n!endif\n", false, {},
         "case.ohk:3: syntax error: else without if."},
        {"endif-without-if", "!endif\n", false, {}, "syntax error: endif without if."},
        {"debug-argument", "!debug maybe\n", false, {},
         "syntax error: invalid argument to !debug: 'maybe'."},
        {"include-no-argument", "!include\n", false, {},
         "syntax error: missing argument for !include."},
        {"include-open-quote", "!include \"abc\n", false, {},
         "syntax error: missing closing quote."},
        {"include-trailing-backslash", "!include \"abc\\\n", false, {},
         "parse error: unexpected end of line."},
    };
    for (Case &c : cases) {
        // The two rows with a null text get theirs below; a std::string must not be built from a
        // null pointer.
        std::string text = c.text != nullptr ? c.text : "";
        if (std::string(c.name) == "long-action") {
            // 256 characters is one more than the 255 allowed, for the action name here and for
            // the key name in the next branch.
            text = std::string(256, 'a') + " <Alt>q\n";
        } else if (std::string(c.name) == "long-key") {
            text = "quit <Alt>" + std::string(256, 'q') + "\n";
        }
        bound.clear();
        std::string log;
        EXPECT_EQ(parse(text, &log), c.ok) << c.name << "\n" << log;
        // Built with the same id keys as the fake map, so one comparison finds missing, wrong and
        // surplus bindings. For failing files it also proves that the bindings before the error
        // remain and that none after it were made.
        std::map<int, std::pair<uint32_t, uint32_t>> expected;
        for (const auto &[action, key] : c.bindings) {
            expected[ui_action_get_id(action)] = key;
        }
        EXPECT_EQ(bound, expected) << c.name << "\n" << log;
        if (c.log != nullptr) {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
        }
    }
}

// An included file without a final line break has its last line read; the
// including file goes on after the !include line.
TEST_F(HotkeysParse, IncludeWithoutFinalLineBreak)
{
    // The second line ends at the end of the file, so its binding is lost if the reader only
    // accepts lines closed by a line break.
    std::string inner = write("inner.ohk", "pause-toggle <Alt>p\nwarp-mode-toggle <Alt>w");
    // The name holds a blank and quotation marks, so the path can only be given in quotes with the
    // inner marks escaped by backslashes.
    std::string quoted = write("with \"quote\".ohk", "edit-copy <Alt>c\n");
    std::string log;
    // The second include reaches the parser as "<folder>/with \"quote\".ohk", still quoted and
    // escaped; the other backslashes belong to the C++ literal. The !if block at the end checks
    // that conditions still balance after two includes.
    ASSERT_TRUE(parse("quit <Alt>q\n!include " + inner + "\n!include \"" + dir_ +
                          "/with \\\"quote\\\".ohk\"\nedit-paste <Alt>v\n!if true\n!endif\n",
                      &log))
        << log;
    EXPECT_TRUE(has("quit", 'q', kAlt));
    EXPECT_TRUE(has("pause-toggle", 'p', kAlt));
    EXPECT_TRUE(has("warp-mode-toggle", 'w', kAlt));
    EXPECT_TRUE(has("edit-copy", 'c', kAlt));
    // This line follows both includes, so it is bound only if reading returns to the outer file at
    // the right place.
    EXPECT_TRUE(has("edit-paste", 'v', kAlt));
    (void)quoted;
}

TEST_F(HotkeysParse, IncludeErrorsNameTheIncludedFile)
{
    std::string inner = write("inner.ohk", "\nquit <Alt>\n");
    std::string log;
    EXPECT_FALSE(parse("!include " + inner + "\n", &log));
    EXPECT_NE(log.find(inner + ":2: parse error: no key name found."), std::string::npos) << log;
}

// A file already being read is refused at its second open, however its
// path is written; one read after another is no loop. Chains of different
// files stay bounded.
TEST_F(HotkeysParse, IncludeLoopsAreRefusedAtTheFirstRepeat)
{
    // b.ohk is written once and points back to a.ohk, which each case below writes anew. That
    // closes the loop a, b, a for the case that goes through another file.
    write("b.ohk", "!include " + dir_ + "/a.ohk\n");
    write("once.ohk", "pause-toggle <Alt>p\n");
    // a.ohk doesn't exist yet at this point; a symbolic link may be made before its target. It
    // then names the same file by a different path, which a comparison of path strings would miss.
    ASSERT_EQ(symlink((dir_ + "/a.ohk").c_str(), (dir_ + "/link.ohk").c_str()), 0);
    std::string chain = dir_ + "/c0.ohk";
    // c0 includes c1 and so on up to c39, which includes the empty c40. With a.ohk on top that
    // makes 42 files, all different and all present, so only the limit on depth can stop the
    // chain.
    for (int i = 0; i < 40; ++i) {
        write("c" + std::to_string(i) + ".ohk", "!include " + dir_ + "/c" + std::to_string(i + 1) + ".ohk\n");
    }
    write("c40.ohk", "");
    // The message is a part of the log and is looked up only for failing cases. The chain expects
    // errno 24, EMFILE on Linux, rather than the loop message, because no file in it repeats.
    struct Case {
        const char *what;
        std::string text;  // of a.ohk
        bool ok;
        std::string message;  // in the log
    } cases[] = {
        {"itself by its path", "quit <Alt>q\n!include " + dir_ + "/a.ohk\n", false,
         "a.ohk:2: failed to open '" + dir_ + "/a.ohk': include loop, the file is already being read."},
        {"itself by another spelling", "!include " + dir_ + "/./a.ohk\n", false,
         "a.ohk:1: failed to open '" + dir_ + "/./a.ohk': include loop"},
        {"itself through a link", "!include " + dir_ + "/link.ohk\n", false,
         "a.ohk:1: failed to open '" + dir_ + "/link.ohk': include loop"},
        {"through another file", "!include " + dir_ + "/b.ohk\n", false,
         "b.ohk:1: failed to open '" + dir_ + "/a.ohk': include loop"},
        {"one file twice in turn", "!include " + dir_ + "/once.ohk\n!include " + dir_ + "/once.ohk\n", true, ""},
        {"a chain of 42 different files", "!include " + chain + "\n", false, "errno 24"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        // The name must be "a.ohk", as b.ohk, the link and the expected messages refer to it.
        EXPECT_EQ(parse(c.text, &log, "a.ohk"), c.ok) << log;
        if (c.ok) {
            EXPECT_TRUE(has("pause-toggle", GDK_KEY_p, kAlt)) << log;
        } else {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        }
    }
}

// Calls the parser directly, since the fixture's parse() would create the file first. Errno 2 is
// ENOENT, no such file.
TEST_F(HotkeysParse, MissingTopFileIsAPlainError)
{
    std::string out = okra_test::captured_stdout(
        [&] { EXPECT_FALSE(ui_hotkeys_parse((dir_ + "/none.ohk").c_str(), &fake_ops)); });
    EXPECT_NE(out.find("failed to open '" + dir_ + "/none.ohk': errno 2"), std::string::npos)
        << out;
}

TEST(HotkeysKeys, NamesLabelsAndModifierText)
{
    size_t n = 0;
    const ui_hotkeys_keysym_t *table = ui_hotkeys_key_table(&n);
    ASSERT_EQ(n, 464u);
    // Each name must sort strictly after the one before it in byte order, which also rules out a
    // name listed twice.
    for (size_t i = 1; i < n; ++i) {
        EXPECT_LT(strcmp(table[i - 1].name, table[i].name), 0) << table[i].name;
    }
    // Looks up each name in turn, aliases included, so that a lookup which misses entries at the
    // ends or beside an alias is noticed.
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(ui_hotkeys_keysym_from_name(table[i].name), table[i].keysym) << table[i].name;
    }
    // GDK gives Next and Page_Down one keysym, so the way back from keysym to name has to settle
    // on one of them. The export writes that name, and it is Next here but Page_Up for the
    // opposite key.
    EXPECT_STREQ(ui_hotkeys_keysym_name(GDK_KEY_Page_Down), "Next");
    EXPECT_STREQ(ui_hotkeys_keysym_name(GDK_KEY_Page_Up), "Page_Up");
    EXPECT_EQ(ui_hotkeys_keysym_name(GDK_KEY_Shift_L), nullptr) << "modifiers have no name";
    // 0 stands for a name that isn't in the table.
    EXPECT_EQ(ui_hotkeys_keysym_from_name("shift_l"), 0u);

    // The two texts order the modifiers differently: the label starts with Control, the file text
    // is alphabetical. Mask 0xff sets all eight bits, so the last row fixes both orders
    // completely.
    struct {
        uint32_t keysym, mask;
        const char *label, *text;
    } cases[] = {
        {GDK_KEY_F12, kControl | kShift, "Control ⌃+Shift ⇧+F12", "<Control><Shift>"},
        {'q', 0, "q", ""},
        {'x', 0xff, "Control ⌃+Alt+Option ⌥+Shift ⇧+Command ⌘+Super+Meta+Hyper+x",
         "<Alt><Command><Control><Hyper><Meta><Option><Shift><Super>"},
    };
    for (const auto &c : cases) {
        // Both strings belong to the caller and are released with lib_free. The checks between are
        // EXPECTs, which don't return early, so the release is reached even when one fails.
        char *label = ui_hotkeys_label(c.keysym, c.mask);
        char *text = ui_hotkeys_modmask_to_text(c.mask);
        EXPECT_STREQ(label, c.label);
        EXPECT_STREQ(text, c.text);
        lib_free(label);
        lib_free(text);
    }
    // A key without a name gives no label at all, not one with just the modifiers.
    EXPECT_EQ(ui_hotkeys_label(GDK_KEY_Shift_L, kControl), nullptr);
}

namespace {

// Adds the actions of a menu table and, by recursion, of its submenus. Each table must end with a
// UI_MENU_TYPE_END row, as nothing else stops the loop. Rows whose id isn't positive add nothing
// themselves, but their submenu is still followed.
void collect_menu_actions(const ui_menu_item_t *rows, std::set<int> &ids)
{
    for (; rows->type != UI_MENU_TYPE_END; ++rows) {
        if (rows->action_id > 0) {
            ids.insert(rows->action_id);
        }
        if (rows->submenu != nullptr) {
            collect_menu_actions(rows->submenu, ids);
        }
    }
}

}  // namespace

// The default file parses, binds no key twice, and gives a key to every valid
// action that has a handler but no menu item.
TEST_F(HotkeysParse, DefaultFileReachesEveryActionWithoutMenuItem)
{
    // Reads the file from the source tree through a path fixed at build time, so the test doesn't
    // depend on the working directory.
    std::string path = std::string(OKRA_SOURCE_DIR) + "/data/hotkeys/hotkeys.ohk";
    std::string log;
    bool ok = false;
    log = okra_test::captured_stdout([&] { ok = ui_hotkeys_parse(path.c_str(), &fake_ops); });
    ASSERT_TRUE(ok) << log;
    EXPECT_EQ(log.find("Hotkeys"), std::string::npos) << "no warning: " << log;
    // The file is expected to drop earlier hotkeys exactly once.
    EXPECT_EQ(clears, 1);

    // insert() reports false in second when the key is already in the set, so the second action to
    // use a key is the one named in the failure.
    std::set<std::pair<uint32_t, uint32_t>> keys;
    for (const auto &[id, key] : bound) {
        EXPECT_TRUE(keys.insert(key).second) << ui_action_get_name(id) << " shares its key";
    }

    // The handlers are needed for the check below, and the init must precede the groups that
    // register them.
    ui_actions_init();
    for (auto group : {ui_actions_register_cartridge, ui_actions_register_edit,
                       ui_actions_register_datasette, ui_actions_register_display,
                       ui_actions_register_drive, ui_actions_register_hotkeys,
                       ui_actions_register_input, ui_actions_register_machine,
                       ui_actions_register_media, ui_actions_register_printer,
                       ui_actions_register_settings, ui_actions_register_snapshot,
                       ui_actions_register_speed, ui_actions_register_help}) {
        group();
    }
    // Actions that the user can reach through a menu; they may go without a key.
    std::set<int> in_menus;
    for (const ui_menu_item_t *table :
         {ui_menu_file_first, ui_menu_file_datasette, ui_menu_file_cartridge,
          ui_menu_file_printer, ui_menu_file_last, ui_menu_edit, ui_menu_snapshot,
          ui_menu_preferences, ui_menu_help}) {
        collect_menu_actions(table, in_menus);
    }
    // Gathers the names first, so that one failure lists every action left without a key instead
    // of the first alone.
    std::vector<std::string> unreached;
    for (int id = 1; id <= UI_ACTION_ID_MAX; ++id) {
        // The entry is fetched for each id, but its handler is read only after
        // ui_action_is_valid() has accepted the id; the order of the && operands matters.
        const ui_action_map_t *entry = ui_action_map_get(id);
        if (ui_action_is_valid(id) && entry->handler != nullptr && in_menus.count(id) == 0
            && bound.count(id) == 0) {
            unreached.push_back(ui_action_get_name(id));
        }
    }
    // Runs the init again so that the handlers registered above don't carry over into later tests
    // of this process.
    ui_actions_init();
    EXPECT_TRUE(unreached.empty()) << ::testing::PrintToString(unreached);
}

namespace {

// Skips only "." and "..", so a leftover temporary file shows up even if its name starts with a
// dot. The names are sorted because readdir() promises no order. A folder that can't be opened
// gives an empty list.
std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The export writes every hotkey in id order as "name  <Mods>key" and
// replaces the target only when the whole file is written: a target it
// cannot replace stays as it was and no temporary file is left.
TEST(HotkeysExport, WritesThroughATemporaryFile)
{
    ui_actions_init();
    // The export reads the real action map, not the fake one, so the hotkeys are set there.
    ui_action_set_hotkey_by_id(ui_action_get_id("quit"), 'q', kControl, 0, 0);
    ui_action_set_hotkey_by_id(ui_action_get_id("warp-mode-toggle"), GDK_KEY_Page_Down,
                               kAlt | kShift, 0, 0);
    std::string dir = okra_test::make_temp_dir("export");
    std::string path = dir + "/hotkeys.ohk";
    // The target exists beforehand, so the export has to replace it rather than create it.
    okra_test::write_file(path, "old\n");
    EXPECT_TRUE(ui_hotkeys_export(path.c_str()));
    std::string text = okra_test::read_file(path);
    // rfind() with position 0 can only match at the start, so this tests how the text begins.
    EXPECT_EQ(text.rfind("# OKRA hotkeys file for C64\n#\n# One statement a line", 0), 0u) << text;
    // The header tells how to write a binding and the directives, and is
    // all comments.
    for (const char *told : {"<action name>  <Modifier>...<key name>", "!clear", "!undef",
                             "!if <condition>", "!include <path>", "Modifiers: <Alt>"}) {
        EXPECT_NE(text.find(told), std::string::npos) << told << "\n" << text;
    }
    EXPECT_EQ(text.find("TODO"), std::string::npos) << text;
    // Pins the exact layout: names padded to a common column, then the modifiers, then the key,
    // where Page_Down comes out as Next. The !clear ahead of the bindings makes the file replace
    // the hotkeys in force when it is read back.
    EXPECT_NE(text.find("# Generated by OKRA 3.10\n!debug disable\n!clear\n\n"
                        "# User-defined hotkeys:\n\n"
                        "quit                            <Control>q\n"
                        "warp-mode-toggle                <Alt><Shift>Next\n"),
              std::string::npos)
        << text;
    // The target is the only entry, so no temporary file stays behind after a success either.
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"hotkeys.ohk"});

    // A folder in the target's place cannot be replaced by a file.
    std::string busy = dir + "/taken";
    // The folder isn't empty, so a loss of its content would show. The number 21 expected below is
    // EISDIR on Linux.
    ASSERT_EQ(mkdir(busy.c_str(), 0700), 0);
    okra_test::write_file(busy + "/inside", "kept");
    std::string log = okra_test::captured_stdout(
        [&] { EXPECT_FALSE(ui_hotkeys_export(busy.c_str())); });
    EXPECT_NE(log.find("Hotkeys: failed to open '" + busy + "' for writing (21: "), std::string::npos)
        << log;
    EXPECT_EQ(okra_test::read_file(busy + "/inside"), "kept");
    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"hotkeys.ohk", "taken"}));

    // Here the parent folder is missing, so there is no place to write at all; 2 is ENOENT.
    log = okra_test::captured_stdout(
        [&] { EXPECT_FALSE(ui_hotkeys_export((dir + "/none/hotkeys.ohk").c_str())); });
    EXPECT_NE(log.find("Hotkeys: failed to open '" + dir + "/none/hotkeys.ohk' for writing (2: "),
              std::string::npos)
        << log;
    // The two failed exports must not have touched the file that the first one wrote.
    EXPECT_EQ(okra_test::read_file(path), text);
    ui_hotkeys_shutdown();
    ui_actions_init();
}

// A file the export replaces stays what it was besides its text: a link to
// a file elsewhere (a shared set of dotfiles) stays a link and its target
// gets the text, and a file only its owner may read stays so.
TEST(HotkeysExport, ReplacedFileKeepsItsLinkAndPermissions)
{
    ui_actions_init();
    ui_action_set_hotkey_by_id(ui_action_get_id("quit"), 'q', kControl, 0, 0);
    std::string dir = okra_test::make_temp_dir("export-keep");
    ASSERT_EQ(mkdir((dir + "/dotfiles").c_str(), 0700), 0);
    std::string target = dir + "/dotfiles/hotkeys.ohk";
    okra_test::write_file(target, "old\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    std::string link = dir + "/link.ohk";
    // The link's target is relative and counts from the folder of the link, not from the working
    // directory. An export that resolves it wrongly would write elsewhere or fail.
    ASSERT_EQ(symlink("dotfiles/hotkeys.ohk", link.c_str()), 0);
    std::string own = dir + "/own.ohk";
    okra_test::write_file(own, "old\n");
    ASSERT_EQ(chmod(own.c_str(), 0640), 0);
    // The two modes differ, 0600 and 0640, so an export that gave its files one fixed mode would
    // fail at least one row.
    const struct {
        std::string path;  // exported to
        std::string file;  // that gets the text
        mode_t mode;
    } cases[] = {{link, target, 0600}, {own, own, 0640}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        okra_test::captured_stdout([&] { EXPECT_TRUE(ui_hotkeys_export(c.path.c_str())); });
        struct stat st {};
        ASSERT_EQ(stat(c.file.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions along with the set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_NE(okra_test::read_file(c.file).find("<Control>q\n"), std::string::npos);
    }
    struct stat st {};
    // lstat() looks at the link itself; stat() would follow it and report a regular file in either
    // case.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    // Both folders are checked for leftovers, because the temporary file could lie beside the link
    // or beside its target.
    EXPECT_EQ(folder_entries(dir + "/dotfiles"), std::vector<std::string>{"hotkeys.ohk"});
    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"dotfiles", "link.ohk", "own.ohk"}));
    ui_hotkeys_shutdown();
    ui_actions_init();
}

// What is no hotkeys file is refused at once: a FIFO would hold the start
// until a writer comes, /dev/zero has no end and no line breaks.
TEST_F(HotkeysParse, OnlyRegularFilesWithLinesOfSaneLengthAreRead)
{
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string longline = write("long.ohk", "# fine\n" + std::string(5000, 'x') + "\n");
    // When an include is refused on opening, the message names the line of the including file. The
    // last row differs: the included file opens and fails while being read, so the message names
    // that file.
    const struct {
        std::string top;       // the file parsed
        std::string error;     // the parse's last error
    } cases[] = {
        {"/dev/zero", "failed to open '/dev/zero': not a regular file"},
        {write("z.ohk", "!include /dev/zero\n"), "z.ohk:1: failed to open '/dev/zero': not a regular file"},
        {write("f.ohk", "!include " + fifo + "\n"), "f.ohk:1: failed to open '" + fifo + "': not a regular file"},
        {write("d.ohk", "!include " + dir_ + "\n"), "d.ohk:1: failed to open '" + dir_ + "': not a regular file"},
        {longline, "long.ohk:2: line longer than 4096 characters."},
        {write("inc.ohk", "!include " + longline + "\n"), "long.ohk:2: line longer than 4096 characters."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.top);
        bool ok = true;
        okra_test::captured_stdout([&] { ok = ui_hotkeys_parse(c.top.c_str(), &fake_ops); });
        EXPECT_FALSE(ok);
        // Copied into a string right after the parse, before the next case can change the last
        // error.
        std::string error = ui_hotkeys_parse_last_error();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A line of just the limit is read.
    EXPECT_TRUE(parse("# " + std::string(4094, 'x') + "\r\n"));
}

// Parentheses and negations are tested separately, as each can nest without the other. 200 levels
// must pass and 300 must fail, which leaves the exact limit open between them.
TEST_F(HotkeysParse, NestingIsBoundedWithAMessage)
{
    // Writes the opening text depth times, then "true", then the closing text as often: depth 2
    // with parentheses gives "((true))". An empty closing text ends the second loop at once, so
    // negations give "!!true".
    auto nested = [](int depth, const char *open, const char *close) {
        std::string c;
        for (int i = 0; i < depth; ++i) {
            c += open;
        }
        c += "true";
        for (int i = 0; i < depth && *close; ++i) {
            c += close;
        }
        return "!if " + c + "\nquit <control>q\n!endif\n";
    };
    EXPECT_TRUE(parse(nested(200, "(", ")")));
    EXPECT_TRUE(parse(nested(200, "!", "")));
    for (const std::string &text : {nested(300, "(", ")"), nested(300, "!", "")}) {
        EXPECT_FALSE(parse(text));
        EXPECT_NE(std::string(ui_hotkeys_parse_last_error()).find("case.ohk:1: syntax error: nested too deeply."),
                  std::string::npos)
            << ui_hotkeys_parse_last_error();
    }
}

