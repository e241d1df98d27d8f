// Glue logic and CIA2's VIC-II bank: discrete and 252535-01 timing, snapshot.
#include <gtest/gtest.h>

#include "c64cia_fixture.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64glue.h"
#include "c64/cpu/maincpu.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

class C64Glue : public C64CiaFixture {
protected:
    // Puts CIA2 port A on bank b as outputs, then clears the record.
    void start_bank(int b)
    {
        // With both bits as outputs, PRA is the inverted bank number: bank 2 needs PRA = 1, as NOT
        // 1 AND 3 = 2.
        cia2_store(0xdd02, 0x03);
        cia2_store(0xdd00, (uint8_t)(~b & 3));
        // Lets a delayed bank change from the setup arrive before the record is cleared. Otherwise
        // it would show up among the banks of the case under test.
        run(3);
        banks.clear();
    }
};

struct BankCase {
    const char *what;
    // Value for the GlueLogic setting: 1 in the rows called custom, 0 in those called discrete.
    int type;
    int from;
    uint16_t reg;                   // $DD00 (PRA) or $DD02 (DDRA)
    uint8_t value;
    std::vector<int> now, later;    // banks applied at the write, then a cycle later
};

TEST_F(C64Glue, BankSwitchTiming)
{
    // The bank is NOT (PRA OR NOT DDRA) AND 3; start_bank leaves DDRA = 3.
    const BankCase cases[] = {
        {"custom 2->1 passes bank 3", 1, 2, 0xdd00, 0x02, {3}, {3, 1}},
        {"custom 1->2 passes bank 3", 1, 1, 0xdd00, 0x01, {3}, {3, 2}},
        {"custom 3->1 by a DDRA change is a cycle late", 1, 3, 0xdd02, 0x01, {}, {1}},
        {"custom 3->1 by PRA is at once", 1, 3, 0xdd00, 0x02, {1}, {1}},
        {"custom 3->0 by a DDRA change is at once", 1, 3, 0xdd02, 0x00, {0}, {0}},
        {"discrete 2->1", 0, 2, 0xdd00, 0x02, {1}, {1}},
        {"discrete 3->1 by a DDRA change", 0, 3, 0xdd02, 0x01, {1}, {1}},
    };
    for (const BankCase &c : cases) {
        ASSERT_EQ(resources_set_int("GlueLogic", c.type), 0);
        start_bank(c.from);
        cia2_store(c.reg, c.value);
        EXPECT_EQ(banks, c.now) << c.what;
        // The record is not cleared here, so the later list repeats what the write itself applied.
        run(2);
        EXPECT_EQ(banks, c.later) << c.what;
    }
}

TEST_F(C64Glue, DdraWriteWithTheSameValueIsNoDirectionChange)
{
    ASSERT_EQ(resources_set_int("GlueLogic", 1), 0);
    start_bank(3);
    cia2_store(0xdd02, 0x03);   // same DDRA: not a change
    cia2_store(0xdd00, 0x02);   // bank 1 at once
    // Exactly one entry: the repeated DDRA value applied no bank of its own and did not delay the
    // PRA write after it.
    EXPECT_EQ(banks, std::vector<int>{1});
}

int write_glue(const std::string &path)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    int rc = c64_glue_snapshot_write_module(s);
    snapshot_close(s);
    return rc;
}

int read_glue(const std::string &path)
{
    uint8_t major, minor;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (!s) {
        // A file that can't be opened gets its own code, so the test that expects -1 can't pass
        // for that reason.
        return -2;
    }
    int rc = c64_glue_snapshot_read_module(s);
    snapshot_close(s);
    return rc;
}

TEST_F(C64Glue, SnapshotTypeOverridesTheSelectedOne)
{
    const std::string path = okra_test::make_temp_dir("glue") + "/glue.osf";
    ASSERT_EQ(resources_set_int("GlueLogic", 1), 0);
    ASSERT_EQ(write_glue(path), 0);
    // The other type is selected before reading, so the 1 found afterwards can only come from the
    // snapshot.
    ASSERT_EQ(resources_set_int("GlueLogic", 0), 0);
    EXPECT_EQ(read_glue(path), 0);
    int type = -1;
    ASSERT_EQ(resources_get_int("GlueLogic", &type), 0);
    EXPECT_EQ(type, 1);
}

TEST_F(C64Glue, SnapshotNewerVersionIsRefused)
{
    const std::string path = okra_test::make_temp_dir("glue") + "/new.osf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    // The snapshot has the same version as in write_glue; only the module's minor number is raised
    // to 1. The error below is thus about the module and not the whole file.
    snapshot_module_t *m = snapshot_module_create(s, "GLUE", 1, 1);
    for (int i = 0; i < 3; i++) {
        snapshot_module_write_byte(m, 0);
    }
    snapshot_module_close(m);
    snapshot_close(s);
    EXPECT_EQ(read_glue(path), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

TEST_F(C64Glue, TypeOutOfRangeIsRefused)
{
    // 0 and 1 are the types used above, so 2 is the first value past them.
    EXPECT_LT(resources_set_int("GlueLogic", 2), 0);
}

}  // namespace
