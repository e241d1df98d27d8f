// Machine snapshots with disk images on units 8 (both drives) and 9: the virtual drives'
// marker modules and the serial bridge's module, written and read back by
// the whole machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64machine_harness.h"
#include "support/test_support.h"

namespace {

struct Module {
    std::string name;
    int major, minor;
    size_t offset;  // of the header
    uint32_t size;  // header included
};

std::vector<Module> modules_of(const std::string &raw)
{
    std::vector<Module> list;
    size_t offset = 58;
    while (offset + 22 <= raw.size()) {
        Module m;
        m.name = raw.substr(offset, 16).c_str();
        m.major = (uint8_t)raw[offset + 16];
        m.minor = (uint8_t)raw[offset + 17];
        m.size = (uint8_t)raw[offset + 18] | (uint8_t)raw[offset + 19] << 8
                 | (uint8_t)raw[offset + 20] << 16 | (uint32_t)(uint8_t)raw[offset + 21] << 24;
        m.offset = offset;
        if (m.size < 22) {
            break;
        }
        list.push_back(m);
        offset += m.size;
    }
    return list;
}

TEST(VdriveSnapshot, ImagesOnUnits8And9WriteMarkersThatReadBack)
{
    std::string dir = okra_test::make_temp_dir("vdsnap");
    for (const char *name : {"a", "b", "c"}) {
        ASSERT_EQ(std::system(("cc1541 -q -n " + std::string(name) + " '" + dir + "/" + name
                               + ".d64' >/dev/null 2>&1")
                                  .c_str()),
                  0);
    }
    std::vector<std::string> args = {"-console", "-default", "+drive8truedrive", "-seed", "1234", "-directory",
                                     okra_test::testdata("roms"), "-8", dir + "/a.d64", "-8d1",
                                     dir + "/c.d64", "-9", dir + "/b.d64"};
    auto w = c64machine::run_child("snap-write", dir, args);
    ASSERT_EQ(w.status, 0) << w.log;
    std::string raw = okra_test::read_file(dir + "/s.osf");
    std::vector<Module> mods = modules_of(raw);
    std::vector<std::string> names;
    for (const Module &m : mods) {
        names.push_back(m.name);
    }
    auto find = [&](const std::string &name) {
        for (size_t i = 0; i < mods.size(); ++i) {
            if (mods[i].name == name) {
                return (int)i;
            }
        }
        return -1;
    };
    int v8 = find("VDRIVEIMAGE8");
    int v9 = find("VDRIVEIMAGE9");
    int fs = find("FSDRIVE");
    ASSERT_GE(v8, 0) << ::testing::PrintToString(names);
    ASSERT_GE(v9, 0);
    ASSERT_GE(fs, 0);
    EXPECT_EQ(find("VDRIVEIMAGE10"), -1);
    // Both drives of unit 8 hold an image: two markers of the same name.
    EXPECT_EQ(std::count(names.begin(), names.end(), "VDRIVEIMAGE8"), 2);
    // The drive part goes first, unit 8 before unit 9; the markers are empty 2.0.
    EXPECT_LT(v8, v9);
    EXPECT_LT(v9, fs);
    for (int i : {v8, v9}) {
        EXPECT_EQ(mods[i].major, 2);
        EXPECT_EQ(mods[i].minor, 0);
        EXPECT_EQ(mods[i].size, 22u);
    }
    EXPECT_EQ(mods[fs].major, 0);
    EXPECT_EQ(mods[fs].size, 22u + 256 + 2);

    auto r = c64machine::run_child("snap-read", dir, args);
    EXPECT_EQ(r.status, 0) << r.log;

    // A newer marker, or a newer bridge module, is refused with error 24.
    struct Case {
        const char *what;
        int module;
        int version_byte;  // 16 major, 17 minor
    };
    const Case cases[] = {
        {"marker minor", v8, 17},
        {"marker major", v9, 16},
        {"bridge minor", fs, 17},
    };
    for (const Case &c : cases) {
        std::string bad = raw;
        bad[mods[c.module].offset + c.version_byte] += 1;
        okra_test::write_file(dir + "/bad.osf", bad);
        auto b = c64machine::run_child("snap-bad", dir, args);
        ASSERT_EQ(b.status, 0) << c.what << b.log;
        EXPECT_EQ(okra_test::read_file(dir + "/result"), "-1 24") << c.what;
    }
}

}  // namespace
