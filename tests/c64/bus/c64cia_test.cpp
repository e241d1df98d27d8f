// The two CIA contexts the glue makes: each its own name, interrupt line and
// model setting, both on the main CPU clock with a 50 Hz TOD.
#include <gtest/gtest.h>

#include <cstring>

#include "c64cia_fixture.h"
#include "c64/bus/c64cia.h"
#include "c64/cpu/maincpu.h"
#include "framework/settings/resources.h"

namespace {

// These variables back the two model settings registered in SetUp.
int cia1_model_value = CIA_MODEL_6526;
int cia2_model_value = CIA_MODEL_6526;

// The setting's own variable arrives as param, so one function serves both settings. Returning 0
// accepts the value.
int set_model(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

class C64CiaContexts : public C64CiaFixture {
protected:
    void SetUp() override
    {
        C64CiaFixture::SetUp();
        // Each row names its variable twice, once as the setting's storage and once as the param
        // through which set_model writes.
        static const resource_int_t models[] = {
            {"CIA1Model", CIA_MODEL_6526, RES_SHARING_LOCAL, 0, &cia1_model_value, set_model,
             &cia1_model_value},
            {"CIA2Model", CIA_MODEL_6526, RES_SHARING_LOCAL, 0, &cia2_model_value, set_model,
             &cia2_model_value},
            RESOURCE_INT_LIST_END,
        };
        ASSERT_EQ(resources_register_int(models), 0);
    }
};

TEST_F(C64CiaContexts, EachInstanceHasItsNameLineAndModelSetting)
{
    struct Case {
        cia_context_t *cia;
        const char *name;
        int irq_type;
        const char *model_setting;
        void (*update_model)(void);
    };
    const Case cases[] = {
        {cia1, "CIA1", 2, "CIA1Model", cia1_update_model},
        {cia2, "CIA2", 1, "CIA2Model", cia2_update_model},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.cia->name, c.name);
        EXPECT_EQ(c.cia->irq_type, c.irq_type);
        EXPECT_EQ(c.cia->clk_ptr, &maincpu_clock);
        EXPECT_EQ(c.cia->rmw_flag, &maincpu_rmw_active);
        EXPECT_EQ(c.cia->tod_ticks_per_sec, 50);
        EXPECT_EQ(c.cia->tod_cycles_per_sec, 985248u);
        // 985248 cycles / 50 ticks = 19704.96, cut to a whole number of cycles.
        EXPECT_EQ(c.cia->tod_ticks, 19704u);
        EXPECT_EQ(c.cia->write_offset, 1);
        ASSERT_EQ(resources_set_int(c.model_setting, CIA_MODEL_6526A), 0);
        // The model is compared only after this call, which carries the setting over into the
        // context.
        c.update_model();
        EXPECT_EQ(c.cia->model, CIA_MODEL_6526A);
    }
    // Each instance follows only its own setting.
    ASSERT_EQ(resources_set_int("CIA1Model", CIA_MODEL_6526), 0);
    // The loop left both settings at 6526A and only CIA1's was put back. Updating both contexts
    // shows that CIA2 does not pick up CIA1's value.
    cia1_update_model();
    cia2_update_model();
    EXPECT_EQ(cia1->model, CIA_MODEL_6526);
    EXPECT_EQ(cia2->model, CIA_MODEL_6526A);
}

}  // namespace
