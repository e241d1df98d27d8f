// What CIA1 and CIA2 share: the context the 64 gives both cores, the model
// setting, the VIC-II catch-up before register accesses and the burst-mode
// drive catch-up.
#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia_deps.h"
#include "c64/bus/c64cia_internal.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"

namespace {

void pre_store(cia_context_t *, uint16_t, uint8_t)
{
    vicii_catch_up_for_store();
}

void pre_read(void)
{
    vicii_catch_up_for_read(0);
}

}  // namespace

// The contexts are made before the machine's settings are registered: until
// then the old 6526 stands in, and machine init takes the setting's value.
int c64cia_model_setting(const char *model_resource)
{
    int model = CIA_MODEL_6526;
    if (!resources_exists(model_resource) || resources_get_int(model_resource, &model) < 0) {
        model = CIA_MODEL_6526;
    }
    return model;
}

cia_context_t *c64cia_new_context(const char *name, const char *model_resource, int irq_type)
{
    cia_context_t *cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
    cia->prv = nullptr;
    cia->context = nullptr;
    cia->rmw_flag = &maincpu_rmw_active;
    cia->clk_ptr = &maincpu_clock;
    cia->tod_ticks_per_sec = 50;
    cia->tod_cycles_per_sec = 985248;
    cia->tod_ticks = 19704;
    cia->tod_tick_index = 0;

    ciacore_setup_context(cia);
    cia->model = c64cia_model_setting(model_resource);
    cia->owner_word = 0;
    cia->irq_type = irq_type;
    cia->name = lib_strdup(name);

    cia->pre_store = pre_store;
    cia->pre_read = pre_read;
    cia->pre_peek = pre_read;
    return cia;
}

void c64cia_burst_catch_up(int burst_mode)
{
    if (burstmod_get() == burst_mode) {
        drive_cpu_execute_all(maincpu_clock);
    }
}
