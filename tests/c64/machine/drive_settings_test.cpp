// Drive settings applied in a started machine.
#include <gtest/gtest.h>

#include <string>

#include "c64machine_harness.h"
#include "support/test_support.h"

namespace {

// "Drive%iFixedSize": digits with G, K or M; the block count is the size in
// 512-byte blocks rounded up, and a size whose blocks do not fit 32 bits is
// refused instead of wrapping.
TEST(DriveSettings, FixedSizeGivesBlocksAndRefusesWhatDoesNotFit)
{
    struct Case {
        const char *value;
        const char *text;    // the setting afterwards
        const char *blocks;
    };
    const Case cases[] = {
        {"8G", "8G", "16777216"},
        {"20M", "20M", "40960"},
        {"100k", "100k", "200"},
        {"1000", "1000", "2"},
        {"2047G", "2047G", "4292870144"},
        {"2048G", "8G", "16777216"},              // 2^32 blocks: refused
        {"17179869184K", "8G", "16777216"},       // likewise
        {"abc", "8G", "16777216"},
        {"99999999999999999999", "0", "0"},       // no number the conversion can give
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::string dir = okra_test::make_temp_dir("fixedsize");
        okra_test::write_file(dir + "/set", std::string("Drive8FixedSize=") + c.value + "\n");
        okra_test::write_file(dir + "/names", "Drive8FixedSize\n@drive8_fixed_blocks\n");
        auto r = c64machine::run_child("settings", dir,
                                       {"-console", "-default", "-directory", okra_test::testdata("roms")});
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(okra_test::read_file(dir + "/settings"),
                  std::string("Drive8FixedSize=") + c.text + "\n@drive8_fixed_blocks=" + c.blocks + "\n");
    }
}

}  // namespace
