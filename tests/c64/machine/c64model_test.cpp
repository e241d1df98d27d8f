// The model table against a settings registry of plain stored values: every
// row is applied and read back, and the matching rules of the model lookup.
#include <gtest/gtest.h>

#include <string>

#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia.h"
#include "c64/machine/c64model.h"
#include "c64/keyboard/keyboard.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ports/userport/userport.h"
#include "storage/tape/tapeport.h"

namespace {

int sets = 0;  // how often a setting was set
char *chargen = nullptr;

int store_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    sets++;
    return 0;
}

int store_chargen(const char *value, void *param)
{
    (void)param;
    util_string_set(&chargen, value);
    sets++;
    return 0;
}

int video, mains, cia1, cia2, board, iec, kernal, sid_model, sid_engine;

#define INT_SETTING(name, factory, var) \
    {name, factory, RES_SHARING_LOCAL, 0, &var, store_int, &var}

const resource_int_t int_settings[] = {
    INT_SETTING("MachineVideoStandard", 1, video),
    INT_SETTING("MachinePowerFrequency", 50, mains),
    INT_SETTING("CIA1Model", 1, cia1),
    INT_SETTING("CIA2Model", 1, cia2),
    INT_SETTING("BoardType", 0, board),
    INT_SETTING("IECReset", 0, iec),
    INT_SETTING("KernalRev", 3, kernal),
    INT_SETTING("SidModel", 1, sid_model),
    INT_SETTING("SidEngine", 0, sid_engine),
    RESOURCE_INT_LIST_END
};

const resource_string_t string_settings[] = {
    {"ChargenName", "chargen-901225-01.bin", RES_SHARING_LOCAL, nullptr, &chargen, store_chargen,
     nullptr},
    RESOURCE_STRING_LIST_END
};

class C64Model : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources_init("C64");
        ASSERT_EQ(resources_register_int(int_settings), 0);
        ASSERT_EQ(resources_register_string(string_settings), 0);
        resources_set_defaults();
        sets = 0;
    }

    // The models switch ports and CIA2 on and off: leave them present, and
    // take the stand-in settings away again.
    void TearDown() override
    {
        userport_enable(1);
        c64keyboard_set_present(1);
        iecbus_set_present(1);
        tapeport_set_present(1);
        c64_cia2_set_present(0);
        resources_init("C64");
    }

    static int get(const char *name)
    {
        int value = -100;
        resources_get_int(name, &value);
        return value;
    }
};

struct Row {
    int video, mains, cia, board, iec;
    const char *chargen;
    int kernal;
};

const Row rows[C64MODEL_NUM] = {
    {1, 50, 0, 0, 1, "chargen-901225-01.bin", 3},  {1, 50, 1, 0, 0, "chargen-901225-01.bin", 3},
    {1, 50, 0, 0, 1, "chargen-901225-01.bin", 2},  {2, 60, 0, 0, 1, "chargen-901225-01.bin", 3},
    {2, 60, 1, 0, 0, "chargen-901225-01.bin", 3},  {3, 60, 0, 0, 1, "chargen-901225-01.bin", 1},
    {4, 50, 0, 0, 1, "chargen-901225-01.bin", 3},  {1, 60, 0, 0, 1, "chargen-901225-01.bin", 67},
    {2, 60, 0, 0, 1, "chargen-901225-01.bin", 67}, {2, 60, 0, 0, 1, "chargen-906143-02.bin", 0},
    {1, 50, 1, 0, 0, "chargen-901225-01.bin", 39}, {1, 50, 0, 0, 1, "chargen-901225-01.bin", 100},
    {2, 60, 0, 0, 1, "chargen-901225-01.bin", 100}, {2, 60, 0, 1, 1, "chargen-901225-01.bin", -2},
};

TEST_F(C64Model, EveryRowSetsAllItsSettingsAndIsFoundAgain)
{
    for (int model = 0; model < C64MODEL_NUM; ++model) {
        SCOPED_TRACE(c64model_name(model));
        // Start from a model that differs, so that the row is applied.
        c64model_set(model == C64MODEL_ULTIMAX ? C64MODEL_C64_PAL : C64MODEL_ULTIMAX);
        c64model_set(model);
        const Row &r = rows[model];
        EXPECT_EQ(get("MachineVideoStandard"), r.video);
        EXPECT_EQ(get("MachinePowerFrequency"), r.mains);
        EXPECT_EQ(get("CIA1Model"), r.cia);
        EXPECT_EQ(get("CIA2Model"), r.cia);
        EXPECT_EQ(get("BoardType"), r.board);
        EXPECT_EQ(get("IECReset"), r.iec);
        EXPECT_STREQ(chargen, r.chargen);
        EXPECT_EQ(get("KernalRev"), r.kernal);
        // The SID front end is not told here; with a matching SID model the
        // row is found again.
        resources_set_int("SidModel", (model == 1 || model == 4 || model == 10) ? 1 : 0);
        EXPECT_EQ(c64model_get(), model);
    }
}

TEST_F(C64Model, LookupRules)
{
    // Factory settings: PAL, new CIAs, revision 3, the standard chargen.
    resources_set_int("SidModel", 1);
    EXPECT_EQ(c64model_get(), C64MODEL_C64C_PAL);
    resources_set_int("SidModel", 2);
    EXPECT_EQ(c64model_get(), C64MODEL_C64C_PAL);
    resources_set_int("SidModel", 0);  // no row has new CIAs with an old SID
    EXPECT_EQ(c64model_get(), C64MODEL_UNKNOWN);
    resources_set_int("SidModel", 1);
    resources_set_int("CIA2Model", 0);
    EXPECT_EQ(c64model_get(), C64MODEL_UNKNOWN);
    EXPECT_STREQ(c64model_name(C64MODEL_UNKNOWN), "Unknown");
}

TEST_F(C64Model, SelectingTheCurrentModelChangesNothing)
{
    resources_set_int("SidModel", 1);
    sets = 0;
    c64model_set(C64MODEL_C64C_PAL);
    c64model_set(C64MODEL_UNKNOWN);
    EXPECT_EQ(sets, 0);
}

TEST_F(C64Model, OptionNames)
{
    EXPECT_EQ(model_option("Drean", nullptr), -1);
    EXPECT_EQ(model_option(nullptr, nullptr), -1);
    EXPECT_EQ(model_option("drean", nullptr), 0);
    EXPECT_EQ(get("MachineVideoStandard"), 4);
    EXPECT_EQ(get("MachinePowerFrequency"), 50);
    EXPECT_EQ(model_option("sx64", nullptr), 0);
    EXPECT_EQ(get("MachineVideoStandard"), 1);
    EXPECT_EQ(get("MachinePowerFrequency"), 60);
    EXPECT_EQ(get("KernalRev"), 67);
    EXPECT_EQ(model_option("c64jap", nullptr), 0);
    EXPECT_STREQ(chargen, "chargen-906143-02.bin");
}

}  // namespace
