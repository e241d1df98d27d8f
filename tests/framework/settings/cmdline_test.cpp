// Command-line option registry: registration checks, abbreviations, "+"/"-"
// pairs, parameters, the remaining arguments, the help texts and the
// reconstructed command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "settings_test_log.h"
#include "test_argv.h"

namespace {

// Registers nine options over four settings and checks what parsing does to the settings, the
// leftover arguments and the error output. Setting options reach the variables here through
// set_int and set_str, while handler options append to handled. The fixture builds fresh
// registries for each test: settings first, then their defaults, then the options that name them.
// Within one test, settings changed by one parse stay changed for the next, while errors and
// remaining describe the last parse only.
int speed, warp, sound_rate;
char *palette = NULL;
std::vector<std::string> handled;

// Setter shared by the three integer settings, with param pointing at the variable to fill. A
// negative value is refused before anything is stored, which is how "-speed -5" ends as an
// argument that is not valid.
int set_int(int v, void *param)
{
    if (v < 0) {
        return -1;
    }
    *static_cast<int *>(param) = v;
    return 0;
}

// Keeps a heap copy of its own, so palette does not depend on how long the caller's text lives.
// Null is stored as an empty string.
int set_str(const char *v, void *param)
{
    lib_free(palette);
    palette = lib_strdup(v != NULL ? v : "");
    return 0;
}

// Notes each call as "arg=param", with "(none)" where the option has no parameter, so that the
// order and the content of calls can be compared in one go.
int record_handler(const char *param, void *arg)
{
    handled.push_back(std::string((const char *)arg) + "=" + (param != NULL ? param : "(none)"));
    return 0;
}

// Receives the number packed into the option's attributes by CMDLINE_HELP_ARG; the 42 in the table
// gives "Help built for 42".
char *help_for(int value)
{
    return lib_msprintf("Help built for %d", value);
}

// The tests rely on this order: index 0 is "-speed", 1 is "-sound" without a parameter, 8 is
// "-dynamic" with its built help. The names overlap on purpose: "-sou" fits both "-sound" and
// "-soundrate", and the two warp rows differ only in their sign. A fixed value is cast to
// resource_value_t, whether it is a number or a pointer to text.
const cmdline_option_t test_options[] = {
    { "-speed", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, NULL, NULL, "Speed", NULL, "<percent>",
      "Limit emulation speed", NULL },
    { "-sound", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, NULL, NULL, "SoundRate",
      (resource_value_t)44100, NULL, "Enable sound", NULL },
    { "-soundrate", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM | CMDLINE_PARAM_BRACKETS, NULL, NULL,
      "SoundRate", NULL, "Rate", "Set the sound rate", NULL },
    { "-warp", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, NULL, NULL, "WarpMode",
      (resource_value_t)1, NULL, "Enable warp mode", NULL },
    { "+warp", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, NULL, NULL, "WarpMode",
      (resource_value_t)0, NULL, "Disable warp mode", NULL },
    { "-palette", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, NULL, NULL, "PaletteFile", NULL,
      "<Name>", "Palette file", NULL },
    { "-colodore", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, NULL, NULL, "PaletteFile",
      (resource_value_t) "colodore", NULL, "Use the colodore palette", NULL },
    { "-run", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, record_handler, (void *)"run", NULL, NULL,
      "<what>", "Run something", NULL },
    { "-dynamic", CMDLINE_CALL_HANDLER, CMDLINE_HELP_FUNC | CMDLINE_HELP_ARG(42), record_handler,
      (void *)"dynamic", NULL, NULL, NULL, NULL, help_for },
    CMDLINE_LIST_END
};

// The settings variables are globals and outlive the fixture object, which gtest makes anew for
// each test, so SetUp and TearDown have to bring them back to a known state.
class Cmdline : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_test::fresh_registry();
        const resource_int_t ints[] = {
            { "Speed", 100, RES_SHARING_LOCAL, 0, &speed, set_int, &speed },
            { "WarpMode", 0, RES_SHARING_LOCAL, 0, &warp, set_int, &warp },
            { "SoundRate", 48000, RES_SHARING_LOCAL, 0, &sound_rate, set_int, &sound_rate },
            RESOURCE_INT_LIST_END
        };
        const resource_string_t strings[] = {
            { "PaletteFile", "pepto", RES_SHARING_LOCAL, NULL, &palette, set_str, NULL },
            RESOURCE_STRING_LIST_END
        };
        ASSERT_EQ(resources_register_int(ints), 0);
        ASSERT_EQ(resources_register_string(strings), 0);
        // Puts the defaults into the variables through the setters, whatever the test before left
        // there: speed 100, warp 0, sound_rate 48000 and palette "pepto".
        resources_set_defaults();
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(cmdline_register_options(test_options), 0);
        handled.clear();
    }

    // The registry ends before the palette text is freed, as it was given the address of that
    // variable. Setting the pointer to null keeps the first set_str of the next test from freeing
    // the same block again.
    void TearDown() override
    {
        cmdline_shutdown();
        settings_test::end_registry();
        lib_free(palette);
        palette = NULL;
    }

    // Parses the arguments (after a program name); returns the result and
    // leaves the remaining arguments and the error output.
    int parse(std::vector<std::string> args)
    {
        argv_.set("okra", std::move(args));
        int argc = argv_.argc();
        testing::internal::CaptureStderr();
        // The call lowers argc to what is left and moves those arguments down behind the program
        // name, which is why the loop below starts at 1.
        int result = cmdline_parse(&argc, argv_.argv());
        errors = testing::internal::GetCapturedStderr();
        remaining.clear();
        for (int i = 1; i < argc; i++) {
            remaining.push_back(argv_.argv()[i]);
        }
        // The shortened list must still end in a null pointer, as C promises for argv, also after
        // a failed parse.
        EXPECT_EQ(argv_.argv()[argc], nullptr);
        return result;
    }

    std::string errors;
    std::vector<std::string> remaining;

private:
    okra_test::TestArgv argv_;
};

TEST_F(Cmdline, AbbreviationsExactNamesAndUnknownOptions)
{
    struct Case {
        std::vector<std::string> args;
        int result;
        const char *error;
    };
    // The rows run in order on the same settings, so the values checked after the loop are those
    // of the last successful rows. Speed becomes 50 by "-sp" and 60 by "--speed", where the
    // doubled minus counts as one; the refused "-5" and "fast" must leave the 60 alone. The 44100
    // is the fixed value of "-sound".
    const Case cases[] = {
        { { "-sp", "50" }, 0, "" },
        { { "-s" }, -1, "Option '-s' is ambiguous.\n" },
        { { "-sou" }, -1, "Option '-sou' is ambiguous.\n" },
        { { "-sound" }, 0, "" },  // exact name wins over "-soundrate"
        { { "-nosuch" }, -1, "Unknown option '-nosuch'.\n" },
        { { "+speed", "1" }, -1, "Unknown option '+speed'.\n" },
        { { "-" }, -1, "Invalid option '-'.\n" },
        { { "+" }, -1, "Invalid option '+'.\n" },
        { { "--speed", "60" }, 0, "" },
        { { "-speed" }, -1, "Option '-speed' requires a parameter.\n" },
        { { "-speed", "-5" }, -1, "Argument '-5' not valid for option `-speed'.\n" },
        { { "-speed", "fast" }, -1, "Argument 'fast' not valid for option `-speed'.\n" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse(c.args), c.result) << c.args[0];
        EXPECT_EQ(errors, c.error) << c.args[0];
    }
    EXPECT_EQ(speed, 60);
    EXPECT_EQ(sound_rate, 44100);
}

TEST_F(Cmdline, PlusAndMinusFormsAreSeparateOptions)
{
    // The sign takes part in the match, so a short form is compared only with options of the same
    // sign: "-w" finds "-warp" and is not ambiguous with "+warp".
    EXPECT_EQ(parse({ "-warp" }), 0);
    EXPECT_EQ(warp, 1);
    EXPECT_EQ(parse({ "+warp" }), 0);
    EXPECT_EQ(warp, 0);
    EXPECT_EQ(parse({ "+w" }), 0) << "the only option beginning with \"+w\"";
    EXPECT_EQ(parse({ "-w" }), 0);
    EXPECT_EQ(warp, 1);
}

TEST_F(Cmdline, RemainingArgumentsMoveDown)
{
    // Parsing stops at the first argument that is no option and leaves everything from there on.
    // "-speed 10" comes after "game.d64", so it is returned untouched and speed keeps its default
    // of 100.
    EXPECT_EQ(parse({ "-warp", "game.d64", "-speed", "10" }), 0);
    EXPECT_EQ(remaining, (std::vector<std::string>{ "game.d64", "-speed", "10" }));
    EXPECT_EQ(speed, 100);

    // The first parse left warp at 1. Without this reset, the check below could not tell whether
    // the "-warp" after "--" had been acted on.
    resources_set_int("WarpMode", 0);
    // The "--" ends the options and is itself dropped from the remaining arguments.
    EXPECT_EQ(parse({ "-speed", "20", "--", "-warp", "+x" }), 0);
    EXPECT_EQ(remaining, (std::vector<std::string>{ "-warp", "+x" }));
    EXPECT_EQ(speed, 20);
    EXPECT_EQ(warp, 0) << "\"-warp\" after \"--\" is no option";

    EXPECT_EQ(parse({ "-run", "-warp", "-dynamic" }), 0) << "a parameter may begin with \"-\"";
    EXPECT_EQ(handled, (std::vector<std::string>{ "run=-warp", "dynamic=(none)" }));
    EXPECT_TRUE(remaining.empty());
}

TEST_F(Cmdline, SettingOptionsUseTheParameterOrTheFixedValue)
{
    // The parameter is read with its base prefix: 0x5622 is 22050.
    EXPECT_EQ(parse({ "-soundrate", "0x5622", "-palette", "colodore" }), 0);
    EXPECT_EQ(sound_rate, 22050);
    EXPECT_STREQ(palette, "colodore");
    EXPECT_EQ(parse({ "-colodore" }), 0);
    EXPECT_STREQ(palette, "colodore");
}

TEST_F(Cmdline, RegistrationChecks)
{
    struct Case {
        cmdline_option_t row;
        const char *error;
    };
    // Each row breaks one rule. A name may be registered once; a help text is needed, and with
    // CMDLINE_HELP_FUNC it has to come from a function, so the plain "text" of "-nofunc" does not
    // count; a parameter label and CMDLINE_NEEDS_PARAM go together, and either one alone is
    // refused. The 9 in the messages equals the number of options SetUp registered.
    const Case cases[] = {
        { { "-warp", CMDLINE_SET_SETTING, 0, NULL, NULL, "WarpMode", NULL, NULL, "x", NULL },
          "CMDLINE: (9) Duplicated option '-warp'.\n" },
        { { "-nohelp", CMDLINE_SET_SETTING, 0, NULL, NULL, "WarpMode", NULL, NULL, NULL, NULL },
          "CMDLINE: (9) description id not used and description NULL for '-nohelp'.\n" },
        { { "-nofunc", CMDLINE_CALL_HANDLER, CMDLINE_HELP_FUNC, record_handler, NULL, NULL, NULL,
            NULL, "text", NULL },
          "CMDLINE: (9) description id not used and description NULL for '-nofunc'.\n" },
        { { "-nolabel", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, NULL, NULL, "Speed", NULL, NULL,
            "x", NULL },
          "CMDLINE: (9) Parameter description missing for '-nolabel'.\n" },
        { { "-label", CMDLINE_SET_SETTING, 0, NULL, NULL, "Speed", NULL, "<n>", "x", NULL },
          "CMDLINE: (9) Parameter description used, but attribute is missing for '-label'.\n" },
    };
    for (const Case &c : cases) {
        // A table of one row with its own end mark keeps each refusal apart from the others.
        const cmdline_option_t table[] = { c.row, CMDLINE_LIST_END };
        testing::internal::CaptureStderr();
        EXPECT_EQ(cmdline_register_options(table), -1) << c.row.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    }
    // The refused rows must not have been added, not even in part.
    EXPECT_EQ(cmdline_get_num_options(), 9);

    EXPECT_EQ(cmdline_option_exists("-warp"), 1);
    EXPECT_EQ(cmdline_option_exists("+warp"), 1);
    EXPECT_EQ(cmdline_option_exists("-war"), 0) << "no abbreviations here";
    EXPECT_EQ(cmdline_option_exists("-WARP"), 0);
}

TEST_F(Cmdline, HelpListingAndOptionText)
{
    testing::internal::CaptureStdout();
    cmdline_show_help(NULL);
    std::string help = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this string.
    EXPECT_EQ(help.rfind("\nAvailable command-line options:\n\n-speed <percent>\n"
                         "\tLimit emulation speed\n-sound\n\tEnable sound\n",
                         0),
              0u)
        << help;
    EXPECT_NE(help.find("\n-dynamic\n\tHelp built for 42\n\n"), std::string::npos) << help;
    for (int i = 0; i < cmdline_get_num_options(); i++) {
        EXPECT_NE(help.find(std::string("\n") + cmdline_options_get_name(i)), std::string::npos)
            << "every option is listed: " << cmdline_options_get_name(i);
    }

    // The caller owns the returned text, so it is copied into a string and freed before any check
    // uses it.
    char *text = cmdline_options_string();
    std::string s = text;
    lib_free(text);
    EXPECT_EQ(s.rfind("\n-speed <percent>\n\tLimit emulation speed\n", 0), 0u) << s;
    // The table has the bare label "Rate" here; CMDLINE_PARAM_BRACKETS adds the angle brackets,
    // which "-speed" carries in its own label.
    EXPECT_NE(s.find("\n-soundrate <Rate>\n\tSet the sound rate\n"), std::string::npos) << s;

    EXPECT_STREQ(cmdline_options_get_param(0), "<percent>");
    EXPECT_EQ(cmdline_options_get_param(1), nullptr);
    EXPECT_STREQ(cmdline_options_get_description(8), "Help built for 42");
    // An index past the last option gives null and does not read beyond the table.
    EXPECT_EQ(cmdline_options_get_name(99), nullptr);
}

TEST_F(Cmdline, ReconstructedCommandLineShowsChangedSettings)
{
    // With all settings at their defaults there is nothing to add, so the line is "-default"
    // alone.
    cmdline_log_reconstructed();
    EXPECT_TRUE(settings_test::logged("reconstructed commandline options (might be incomplete)"));
    EXPECT_TRUE(settings_test::logged("-default\n")) << settings_test::log_lines();

    // Empties the log so that the match below can come only from the second call.
    settings_test::log_lines().clear();
    resources_set_int("WarpMode", 1);
    resources_set_int("Speed", 50);
    resources_set_int("SoundRate", 44100);
    resources_set_string("PaletteFile", "colodore");
    cmdline_log_reconstructed();
    // Options appear in table order when their setting differs from its default. One with a
    // parameter shows the current value in quotes; one with a fixed value appears only if that
    // value is the current one. So 44100 brings in both "-sound" and "-soundrate", and WarpMode 1
    // brings in "-warp" but not "+warp".
    EXPECT_TRUE(settings_test::logged(
        "-default -speed \"50\" -sound -soundrate \"44100\" -warp -palette \"colodore\" -colodore\n"))
        << settings_test::log_lines();
}

}  // namespace
