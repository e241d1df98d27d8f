// Settings whose setters load or open a file, in the real program: a value
// the setter refuses is reported as a failure and leaves the old value, so
// that neither the settings file nor the next start gets it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct Case {
    const char *name;
    std::vector<std::string> setup;  // monitor commands before
    std::string old_value;           // set before the refused one
    std::string bad;
};

std::string resset(const std::string &name, const std::string &value)
{
    return "resset \"" + name + "\" \"" + value + "\"";
}

TEST(RefusedSettings, KeepTheOldValue)
{
    std::string dir = okra_test::make_temp_dir("refused");
    std::string short_image = dir + "/short.bin";
    okra_test::write_file(short_image, std::string(10, '\x11'));
    const Case cases[] = {
        {"KernalName", {}, "kernal-901227-03.bin", "nosuchfile.bin"},
        {"BasicName", {}, "basic-901226-01.bin", "nosuchfile.bin"},
        {"ChargenName", {}, "chargen-901225-01.bin", dir + "/short.bin"},
        {"JoyMapFile", {}, "", dir + "/missing.ojm"},
        // a raw 8K image of ten bytes does not attach
        {"CartridgeFile", {resset("CartridgeType", "-3")}, "", short_image},
        {"CartridgeType", {resset("CartridgeType", "-1"), resset("CartridgeFile", short_image)}, "-1", "-3"},
        {"REUfilename", {resset("REU", "1")}, "", dir + "/no/such/dir/x.reu"},
        {"GEORAMfilename", {resset("GEORAM", "1")}, "", dir + "/no/such/dir/x.img"},
        {"C64_256Kfilename", {}, "", dir + "/no/such/dir/x.img"},
        {"Printer4Driver", {}, "mps803", "nosuchdriver"},
        {"SampleName", {}, "", dir + "/missing.wav"},
    };
    std::string commands;
    for (const Case &c : cases) {
        for (const std::string &s : c.setup) {
            commands += s + "\n";
        }
        commands += resset(c.name, c.old_value) + "\n" + resset(c.name, c.bad) + "\nresget \"" + c.name + "\"\n";
    }
    commands += "q\n";
    okra_test::write_file(dir + "/cmds", commands);
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
                                  "-limitcycles", "3000000", "-moncommands", dir + "/cmds"});
    size_t from = 0;
    for (const Case &c : cases) {
        std::string asked = "Monitor playback command: " + resset(c.name, c.bad) + "\n";
        size_t at = r.out.find(asked, from);
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.out;
        size_t next = r.out.find("Monitor playback command: ", at + asked.size());
        std::string answer = r.out.substr(at + asked.size(), next - at - asked.size());
        EXPECT_NE(answer.find("Failed.\n"), std::string::npos) << c.name << ": " << answer;
        std::string value = std::string(c.name) + "=";
        value += c.name == std::string("CartridgeType") ? c.old_value : "\"" + c.old_value + "\"";
        size_t got = r.out.find("\n" + value + "\n", next);
        size_t after = r.out.find("Monitor playback command: ", next + 1);
        EXPECT_TRUE(got != std::string::npos && got < after) << c.name << ": " << r.out.substr(next, after - next);
        from = next;
    }
}

}  // namespace
