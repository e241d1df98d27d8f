// The network-play rule of every setting the program registers: a child
// process (this test program) starts the machine as okra does, lists the whole
// registry, and the list is held against resources_sharing.txt beside this
// file, where each setting is classified once.  A setting registered with
// another rule or event-safe value, a setting the file lacks and a line that no
// setting answers all fail, so a new setting must be classified to pass.  The
// child also sets every fixed setting to its event-safe value, as the start of
// network play does, and names those whose setter refuses it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/settings/resources.h"
#include "framework/settings/resources_internal.h"
#include "support/test_support.h"
#include "ui/actions/uihotkeys.h"

namespace {

const char *const DUMP_ENV = "OKRA_SHARING_DUMP";

// How a setting behaves during network play, in the words of the file:
// "local", "shared", or "fixed" followed by its event-safe value.
std::string rule_text(const resources_item_info_t &info)
{
    switch (info.sharing) {
    case RES_SHARING_LOCAL:
        return "local";
    case RES_SHARING_SHARED:
        return "shared";
    case RES_SHARING_FIXED:
        if (info.type == RES_INTEGER) {
            return "fixed " + std::to_string((long long)info.safe_int);
        }
        return info.safe_string != nullptr ? "fixed \"" + std::string(info.safe_string) + "\""
                                           : "fixed NULL";
    default:
        return "rule " + std::to_string(info.sharing);
    }
}

// Sets a fixed setting to its event-safe value through the registry; the
// setter's result.
int apply_event_safe(const resources_item_info_t &info)
{
    if (info.type == RES_INTEGER) {
        return resources_set_int(info.name, (int)info.safe_int);
    }
    return info.safe_string != nullptr ? resources_set_string(info.name, info.safe_string) : -1;
}

// The child: the start-up of okra in console mode (plus the hotkey file
// setting, which only a window run registers); then DIR/registry gets one line
// per setting, "name<TAB>rule", in registration order, and DIR/refused the
// names of the fixed settings that refuse their event-safe value.
[[noreturn]] void dump_registry(const std::string &dir)
{
    if (okra_test::setup_program({ "okra", "-console", "-default", "-directory",
                                   okra_test::testdata("roms") }) < 0) {
        fprintf(stderr, "the machine did not start\n");
        _exit(3);
    }
    if (!resources_exists("HotkeyFile") && ui_hotkeys_resources_init() < 0) {
        _exit(4);
    }
    std::string registry;
    std::string refused;
    resources_item_info_t info;
    for (int i = 0; resources_item_info(i, &info) == 0; i++) {
        registry += std::string(info.name) + "\t" + rule_text(info) + "\n";
    }
    for (int i = 0; resources_item_info(i, &info) == 0; i++) {
        if (info.sharing == RES_SHARING_FIXED && apply_event_safe(info) < 0) {
            refused += std::string(info.name) + "\n";
        }
    }
    okra_test::write_file(dir + "/registry", registry);
    okra_test::write_file(dir + "/refused", refused);
    fflush(stdout);
    _exit(0);
}

class ChildDispatch : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *dir = getenv(DUMP_ENV);
        if (dir != nullptr) {
            std::string d = dir;
            unsetenv(DUMP_ENV);
            dump_registry(d);
        }
    }
};

::testing::Environment *const child_dispatch = ::testing::AddGlobalTestEnvironment(new ChildDispatch);

// "name rule" lines of `text` (blank lines and "#" comments skipped) as a map
// from name to rule; lines that name a setting twice or give no rule go to
// `problems`.
std::map<std::string, std::string> read_rules(const std::string &text,
                                              std::vector<std::string> &problems)
{
    std::map<std::string, std::string> rules;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        size_t end = line.find_first_of(" \t", start);
        size_t rule = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
        std::string name = line.substr(start, end - start);
        if (rule == std::string::npos) {
            problems.push_back(line + ": no rule");
        } else if (!rules.emplace(name, line.substr(rule, line.find_last_not_of(" \t") + 1 - rule))
                        .second) {
            problems.push_back(name + ": listed twice");
        }
    }
    return rules;
}

// The child's lists, made once for all tests of the suite.
class ResourcesSharing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = okra_test::make_temp_dir("sharing");
        okra_test::RunResult r = okra_test::run_program("/proc/self/exe", {},
                                                        {std::string(DUMP_ENV) + "=" + dir}, 120);
        status = r.timed_out ? -1 : r.status;
        log = r.out + r.err;
    }

    void SetUp() override
    {
        ASSERT_EQ(status, 0) << log;
    }

    static std::string child_file(const char *name)
    {
        return okra_test::read_file(dir + "/" + name);
    }

    static std::map<std::string, std::string> registered()
    {
        std::vector<std::string> problems;
        return read_rules(child_file("registry"), problems);
    }

    static std::map<std::string, std::string> classified()
    {
        std::vector<std::string> problems;
        std::map<std::string, std::string> rules = read_rules(
            okra_test::read_file(OKRA_SOURCE_DIR "/tests/framework/settings/resources_sharing.txt"),
            problems);
        for (const std::string &p : problems) {
            ADD_FAILURE() << "resources_sharing.txt: " << p;
        }
        return rules;
    }

    inline static std::string dir;
    inline static std::string log;
    inline static int status = -1;
};

}  // namespace

TEST_F(ResourcesSharing, EverySettingIsRegisteredWithTheRuleOfItsLine)
{
    const std::map<std::string, std::string> table = classified();
    const std::map<std::string, std::string> registry = registered();
    ASSERT_GT(registry.size(), 500u);
    for (const auto &[name, rule] : registry) {
        auto it = table.find(name);
        if (it == table.end()) {
            ADD_FAILURE() << name << " (" << rule << ") has no line in resources_sharing.txt";
        } else {
            EXPECT_EQ(rule, it->second) << "the registered rule of " << name;
        }
    }
}

TEST_F(ResourcesSharing, EveryLineNamesARegisteredSetting)
{
    const std::map<std::string, std::string> registry = registered();
    for (const auto &[name, rule] : classified()) {
        EXPECT_EQ(registry.count(name), 1u) << name << " is listed but not registered";
    }
}

TEST_F(ResourcesSharing, FixedSettingsAcceptTheirEventSafeValues)
{
    EXPECT_EQ(child_file("refused"), "");
}
