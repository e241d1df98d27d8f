// ROM sets: the archive's text format, editing the archive in memory, saves
// that never leave a half-written file, and the real program booting the
// free ROMs through a set whose files lie beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/settings/romset.h"
#include "settings_test_log.h"
#include "support/test_support.h"

namespace {

// Backs one string resource. The registry is given the address of value to read and the address of
// the whole struct as the callback's param, so the object must stay in place while the registry
// exists. The string is owned here: set_str_cb allocates it and TearDown frees it.
struct Str {
    char *value = nullptr;
};

int int_value = 0;

int set_int(int v, void *param)
{
    (void)param;
    int_value = v;
    return 0;
}

// Registers three string resources and one integer, which stand in for a machine's ROM settings.
// The archive and the registry are shared by the whole process, so SetUp and TearDown must leave
// nothing of one test for the next.
class Romset : public ::testing::Test {
protected:
    // The pointers start out null, so the first set_str_cb call has nothing to free.
    Str kernal, basic, directory;
    std::string dir = okra_test::make_temp_dir("romset");
    // Names the resources a saved set holds, ended by a null pointer. "Directory" is left out,
    // which is why it does not appear in the files the tests expect.
    const char *list[3] = {"KernalName", "BasicName", nullptr};

    void SetUp() override
    {
        // The registry has to exist before anything is registered, and the defaults are applied
        // after both tables are in, so that KernalName starts as "kernal" and BasicName as
        // "basic".
        settings_test::fresh_registry();
        const resource_string_t strings[] = {
            {"KernalName", "kernal", RES_SHARING_LOCAL, nullptr, &kernal.value, set_str_cb, &kernal},
            {"BasicName", "basic", RES_SHARING_LOCAL, nullptr, &basic.value, set_str_cb, &basic},
            {"Directory", "/sys", RES_SHARING_LOCAL, nullptr, &directory.value, set_str_cb,
             &directory},
            RESOURCE_STRING_LIST_END};
        const resource_int_t ints[] = {
            {"RomTestInt", 0, RES_SHARING_LOCAL, 0, &int_value, set_int, nullptr},
            RESOURCE_INT_LIST_END};
        ASSERT_EQ(resources_register_string(strings), 0);
        ASSERT_EQ(resources_register_int(ints), 0);
        resources_set_defaults();
        romset_resources_init();
        romset_archive_clear();
    }
    // The registry goes before the strings are freed, because its entries point at them.
    void TearDown() override
    {
        romset_archive_clear();
        settings_test::end_registry();
        lib_free(kernal.value);
        lib_free(basic.value);
        lib_free(directory.value);
    }
    static int set_str_cb(const char *v, void *param)
    {
        Str *s = static_cast<Str *>(param);
        lib_free(s->value);
        s->value = v != nullptr ? lib_strdup(v) : nullptr;
        return 0;
    }
    // Reuses one file name, so a second call in the same test overwrites the earlier text before
    // loading it.
    int load_text(const std::string &text)
    {
        std::string path = dir + "/a.ora";
        okra_test::write_file(path, text);
        return romset_archive_load(path.c_str(), 0);
    }
};

}  // namespace

TEST_F(Romset, ArchiveTextEdgeCases)
{
    // two sets of one name: one set with the later items, in the first place
    EXPECT_EQ(load_text("# comment\n\none\n{\n\tKernalName=\"a\"\n}\ntwo\n{\n}\none\n{\n"
                        "\tKernalName=\"b\"\n}\n"),
              0);
    ASSERT_EQ(romset_archive_get_number_of_items(), 2);
    EXPECT_STREQ(romset_archive_get_item_name(0), "one");
    // With two items the valid indexes are 0 and 1, so 2 and -1 test both sides of the range.
    EXPECT_EQ(romset_archive_get_item_name(2), nullptr);
    EXPECT_EQ(romset_archive_get_item_name(-1), nullptr);
    char *text = romset_archive_get_text();
    // The second "one" block replaces the value "a" with "b", yet the set stays ahead of "two". An
    // empty set keeps its braces.
    EXPECT_STREQ(text, "one\n{\n\tKernalName=\"b\"\n}\ntwo\n{\n}\n");
    lib_free(text);

    // quotes removed, a line without "=" skipped, int from leading digits,
    // CR LF line ends, a line far longer than 255 characters kept whole
    std::string long_name(600, 'k');
    romset_archive_clear();
    ASSERT_EQ(load_text("s\r\n{\r\n  KernalName=\"" + long_name + "\"\r\n\tno equals\r\n"
                        "\tRomTestInt=42xyz\r\n}\r\n"),
              0);
    EXPECT_EQ(romset_archive_item_select("s"), 0);
    EXPECT_EQ(std::string(kernal.value), long_name);
    EXPECT_EQ(int_value, 42);
    EXPECT_STREQ(directory.value, "/sys");  // restored after the set

    // a set name at the end of the file, and a missing brace
    for (const char *bad : {"one\n{\n}\nlast\n", "one\nKernalName=\"x\"\n"}) {
        romset_archive_clear();
        // Emptied for each text, so that the message from the first cannot satisfy the check for
        // the second.
        settings_test::log_lines().clear();
        EXPECT_EQ(load_text(bad), -1) << bad;
        EXPECT_NE(settings_test::log_lines().find("Parse error at line"), std::string::npos);
    }
    EXPECT_EQ(romset_archive_load((dir + "/missing.ora").c_str(), 0), -1);
}

TEST_F(Romset, CreateSelectDeleteAndSaveRoundTrip)
{
    // Creating a set records the current values of the listed resources: "first" takes "kernal"
    // here and "other" when it is created again below.
    romset_archive_item_create("first", list);
    resources_set_string("KernalName", "other");
    romset_archive_item_create("second", list);
    romset_archive_item_create("first", list);  // replaced, keeps its place
    ASSERT_EQ(romset_archive_get_number_of_items(), 2);
    EXPECT_STREQ(romset_archive_get_item_name(0), "first");

    // A value found in neither set shows what a selection does: an unknown name must leave
    // "changed" alone, and "second" must bring back "other".
    resources_set_string("KernalName", "changed");
    EXPECT_EQ(romset_archive_item_select("nothing"), -1);
    EXPECT_STREQ(kernal.value, "changed");
    EXPECT_EQ(romset_archive_item_select("second"), 0);
    EXPECT_STREQ(kernal.value, "other");

    // The path has no extension, and the archive is expected under "sets.ora".
    std::string path = dir + "/sets";
    ASSERT_EQ(romset_archive_save(path.c_str()), 0);
    char *text = romset_archive_get_text();
    EXPECT_EQ(okra_test::read_file(path + ".ora"), text);
    lib_free(text);
    EXPECT_EQ(romset_archive_item_delete("first"), 0);
    EXPECT_EQ(romset_archive_item_delete("first"), -1);
    EXPECT_STREQ(romset_archive_get_item_name(0), "second");
    // The file was saved before "first" was deleted, so loading it into an empty archive must give
    // two sets again.
    romset_archive_clear();
    ASSERT_EQ(romset_archive_load((path + ".ora").c_str(), 0), 0);
    EXPECT_EQ(romset_archive_get_number_of_items(), 2);
    // Unlike the whole archive, a single set is written to exactly the name given, without an
    // added extension.
    ASSERT_EQ(romset_archive_item_save((dir + "/one").c_str(), "second"), 0);
    EXPECT_EQ(okra_test::read_file(dir + "/one"),
              "second\n{\n\tKernalName=\"other\"\n\tBasicName=\"basic\"\n}\n");
    EXPECT_EQ(romset_archive_item_save((dir + "/one").c_str(), "none"), -1);

    // .ors files: the extension is added unless there in any case
    ASSERT_EQ(romset_file_save((dir + "/plain").c_str(), list), 0);
    EXPECT_EQ(okra_test::read_file(dir + "/plain.ors"),
              "KernalName=\"other\"\nBasicName=\"basic\"\n");
    ASSERT_EQ(romset_file_save((dir + "/Mixed.OrS").c_str(), list), 0);
    EXPECT_TRUE(okra_test::file_exists(dir + "/Mixed.OrS"));
    EXPECT_FALSE(okra_test::file_exists(dir + "/Mixed.OrS.ors"));
}

// Under a file-size limit the save fails and the old archive stays whole.
TEST_F(Romset, SaveThatCannotBeWrittenKeepsTheOldFile)
{
    std::string path = dir + "/keep.ora";
    okra_test::write_file(path, "old contents\n");
    // One of these sets takes 57 bytes of text while its number has one digit, so two already
    // exceed the limit of 100 set below.
    for (int i = 0; i < 50; ++i) {
        romset_archive_item_create(("set number " + std::to_string(i)).c_str(), list);
    }
    struct sigaction ignore {}, old_action {};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ ends the process by default. With the signal ignored, a write past the limit returns
    // an error that the save can report.
    sigaction(SIGXFSZ, &ignore, &old_action);
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be put back
    // without privileges.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    int result = romset_archive_save(path.c_str());
    // Limit and signal action are restored before the checks, as reading back and reporting should
    // run under normal conditions.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(okra_test::read_file(path), "old contents\n");
}

// The free ROMs copied into DIR/C64 boot through a set in DIR, from the
// archive and from an .ors file; "Directory" is the user's again after.
TEST(RomsetProgram, SetBesideItsRomsBoots)
{
    std::string dir = okra_test::make_temp_dir("romsetrun");
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/C64' && cp '"
                           + okra_test::testdata("open-roms") + "'/*.rom '" + dir + "/C64/'")
                              .c_str()),
              0);
    // The names carry no directory, so the program has to find the files through the location of
    // the set.
    const std::string items = "KernalName=\"kernal_generic.rom\"\nBasicName=\"basic_generic.rom\"\n"
                              "ChargenName=\"chargen_openroms.rom\"\n";
    okra_test::write_file(dir + "/sets.ora", "free\n{\n" + items + "}\n");
    okra_test::write_file(dir + "/free.ors", items);
    for (bool archive : {true, false}) {
        SCOPED_TRACE(archive ? "archive" : "file");
        std::string shot = dir + (archive ? "/a.png" : "/f.png");
        // "-directory" names another ROM directory than the one beside the set, which lets the log
        // show which of the two was used.
        std::vector<std::string> args = {"-console", "-default", "-warp", "-directory",
                                         okra_test::testdata("roms")};
        if (archive) {
            args.insert(args.end(), {"-romsetarchive", dir + "/sets.ora", "-romsetarchiveselect",
                                     "free"});
        } else {
            args.insert(args.end(), {"-romsetfile", dir + "/free.ors"});
        }
        args.insert(args.end(), {"-limitcycles", "3000000", "-exitscreenshot", shot});
        auto r = okra_test::run_okra(args);
        std::string log = r.out + r.err;
        EXPECT_EQ(r.status, 1) << log;
        // The kernal must come from C64 beside the set, while the next check wants the directory
        // given on the command line back in the log.
        EXPECT_NE(log.find("Loading `" + dir + "/C64/kernal_generic.rom'"), std::string::npos) << log;
        EXPECT_NE(log.find("Directory=\"" + okra_test::testdata("roms") + "\""), std::string::npos)
            << log;
        EXPECT_TRUE(okra_test::file_exists(shot));
    }
}
