// Glue logic: passes the VIC-II bank from CIA2 port A on to the memory map.
// The 252535-01 custom chip applies some changes one cycle late, or passes
// through bank 3 on the way; a one-cycle alarm "Glue" models that.
#include "c64/bus/c64glue.h"

#include <bit>

#include "c64/bus/c64cia_deps.h"
#include "c64/bus/c64glue_internal.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"

// Decides when a new VIC-II bank reaches the memory map. c64_glue_set_vbank records the bank in
// current_bank and either applies it at once or sets an alarm for the next cycle, whose handler
// applies it. Every bank change goes out through this pointer. c64_glue_init must create the alarm
// before the custom chip type can delay a change. The snapshot functions save and restore the
// type, the bank and the pending alarm.
void (*c64_glue_apply_bank)(int bank) = c64_glue_apply_bank_default;

namespace {

constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;
constexpr const char *SNAP_MODULE_NAME = "GLUE";

int glue_logic_type = GLUE_LOGIC_DISCRETE;
int current_bank = 0;
int alarm_pending = 0;
alarm_t *glue_alarm = nullptr;

int set_glue_type(int value, void *param)
{
    if (value < GLUE_LOGIC_DISCRETE || value > GLUE_LOGIC_CUSTOM_IC) {
        return -1;
    }
    glue_logic_type = value;
    return 0;
}

const resource_int_t resources_int[] = {
    {"GlueLogic", GLUE_LOGIC_DISCRETE, RES_SHARING_LOCAL, 0, &glue_logic_type, set_glue_type, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-gluelogictype", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "GlueLogic", nullptr,
     "<Type>", "Set glue logic type (0 = discrete, 1 = 252535-01)", nullptr},
    CMDLINE_LIST_END
};

void set_alarm_next_cycle(void)
{
    alarm_set(glue_alarm, maincpu_clock + 1);
    alarm_pending = 1;
}

void cancel_alarm(void)
{
    // The alarm doesn't exist until c64_glue_init has run, so a cancel before that only clears the
    // flag.
    if (glue_alarm) {
        alarm_unset(glue_alarm);
    }
    alarm_pending = 0;
}

void glue_alarm_handler(uint64_t offset, void *data)
{
    // Uses current_bank as it is now, so if the bank changed again after the alarm was set, the
    // newest one is applied.
    c64_glue_apply_bank(current_bank);
    alarm_unset(glue_alarm);
    alarm_pending = 0;
}

}  // namespace

void c64_glue_apply_bank_default(int bank)
{
    int hack = 0;
    // Bank changes go to the 256K expansion only when the setting can be read and equals 1;
    // otherwise the memory map takes them.
    if (resources_get_int("MemoryHack", &hack) == 0 && hack == 1) {
        c64_256k_set_vbank(bank);
    } else {
        mem_set_vbank(bank);
    }
}

int c64_glue_resources_init(void)
{
    return resources_register_int(resources_int);
}

int c64_glue_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void c64_glue_init(void)
{
    glue_alarm = alarm_new(maincpu_alarm_context, "Glue", glue_alarm_handler, nullptr);
}

void c64_glue_reset(void)
{
    cancel_alarm();
    current_bank = 0;
    c64_glue_apply_bank(0);
}

void c64_glue_set_vbank(int vbank, int ddr_changed)
{
    // The old bank must be read before current_bank is overwritten, as both the difference and the
    // direction of the change depend on it.
    int old = current_bank;
    int diff = vbank ^ old;
    current_bank = vbank;

    if (glue_logic_type == GLUE_LOGIC_DISCRETE) {
        c64_glue_apply_bank(vbank);
        return;
    }
    // A difference of 3 with one bit set in the new bank means 1 to 2 or back. Changes between 0
    // and 3 also differ by 3, but fail the bit count and are applied at once.
    if (diff == 3 && std::popcount((unsigned int)vbank) == 1) {
        // 2 -> 1 or 1 -> 2: the chip passes through bank 3 for one cycle.
        set_alarm_next_cycle();
        c64_glue_apply_bank(3);
    } else if (diff != 3 && ddr_changed && vbank < old) {
        // A drop caused by a DDRA write, such as 3 to 1, shows the old bank for one more cycle.
        // The same drop from a port write takes effect immediately.
        set_alarm_next_cycle();
    } else {
        c64_glue_apply_bank(vbank);
    }
}

void c64_glue_undump(int vbank)
{
    c64_glue_apply_bank(vbank);
    current_bank = vbank;
}

int c64_glue_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, SNAP_MODULE_NAME, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The reader takes these bytes in the same order: type, bank, pending.
    if (snapshot_module_write_byte(m, (uint8_t)glue_logic_type) < 0
        || snapshot_module_write_byte(m, (uint8_t)current_bank) < 0
        || snapshot_module_write_byte(m, (uint8_t)alarm_pending) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int c64_glue_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = snapshot_module_open(s, SNAP_MODULE_NAME, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, SNAP_MAJOR, SNAP_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t type, bank, pending;
    // The bytes go into locals first, so a short or incompatible module leaves the running state
    // as it was.
    if (snapshot_module_read_byte(m, &type) < 0 || snapshot_module_read_byte(m, &bank) < 0
        || snapshot_module_read_byte(m, &pending) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    if (type > GLUE_LOGIC_CUSTOM_IC) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    if (type != glue_logic_type) {
        log_warning(LOG_DEFAULT, "GlueLogic: Snapshot type %i differs from selected type %i, changing.",
                    type, glue_logic_type);
        glue_logic_type = type;
    }
    current_bank = bank & 3;
    // Comes before the pending flag is restored, because cancel_alarm clears that flag. The alarm
    // is set from maincpu_clock, so the clock must already hold its restored value.
    cancel_alarm();
    alarm_pending = pending ? 1 : 0;
    if (alarm_pending && glue_logic_type == GLUE_LOGIC_CUSTOM_IC) {
        alarm_set(glue_alarm, maincpu_clock + 1);
    }
    return 0;
}
