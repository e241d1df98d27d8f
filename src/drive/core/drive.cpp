// The drive core: the four unit contexts and their mechanisms, type changes,
// switching true emulation, head stepping, the write-protect sensing of a
// disk change, JAMs, LED and track status, and the catch-up of the drives to
// the machine clock.
#include "drive/core/drive.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "c64/bus/c64bus.h"
#include "c64/cpu/maincpu.h"
#include "chips/io/cia.h"
#include "drive/iec/ciad.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive_check.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "drive/core/drivesound.h"
#include "drive/mfm/fdd.h"
#include "drive/core/driverom.h"
#include "drive/iec/iec.h"
#include "drive/ieee/ieeedrive.h"
#include "drive/gcr/p64.h"
#include "drive/iec/parallelexp.h"
#include "drive/gcr/rotation.h"
#include "drive/iec/via1d1541.h"
#include "drive/mfm/wd1770.h"
#include "chips/rtc/ds1216e.h"
#include "drive/mfm/pc8477.h"
#include "drive/cmd/via4000.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/gcr.h"
#include "storage/vdrive/vdrive.h"
#include "chips/io/via.h"
#include "ui/core/ui.h"

// Index 0 is unit 8. drive_unit_contexts_new fills the slots and drive_shutdown sets them back to
// null, so code that can run outside that span has to test them.
drive_unit_context_t *drive_unit_context[NUM_DISK_UNITS] = {nullptr, nullptr, nullptr, nullptr};
int drive_log = LOG_DEFAULT;

namespace {

// The cycle counters behind each unit's clock pointer. They lie outside the contexts and are set
// to 0 by drive_init.
uint64_t drive_clk[NUM_DISK_UNITS];
unsigned int led_color[NUM_DISK_UNITS];
// Set by the first JAM of a unit and cleared by its next reset; in between, further JAMs are not
// reported.
bool jam_pending[NUM_DISK_UNITS];
// The last JAM text of each unit; the UI thread reads it once it is complete.
char jam_message[NUM_DISK_UNITS][256];
// Guards the text above: the writer lowers it, copies the text and raises it again, and the reader
// looks at the text only after seeing it raised.
std::atomic<bool> jam_message_ready[NUM_DISK_UNITS];
bool initialised = false;
bool contexts_created = false;
// Drive cycles per machine cycle for a 1 MHz drive, in 16.16 fixed point: 65536 is one to one, and
// 66517 is about 1.015.
int32_t clock_ratio = 66517;

bool is_gcr_1541_family(unsigned int type)
{
    switch (type) {
        case DRIVE_TYPE_1540: case DRIVE_TYPE_1541: case DRIVE_TYPE_1542: case DRIVE_TYPE_1551:
        case DRIVE_TYPE_1570: case DRIVE_TYPE_1571: case DRIVE_TYPE_1573: case DRIVE_TYPE_2031:
            return true;
        default:
            return false;
    }
}

unsigned int led_color_of(unsigned int type)
{
    switch (type) {
        case 1542: case 1571: case 1573: case 1581: case 1001: case 2000: case 2040: case 3040:
        case 4000: case 4040: case 4844: case 8050: case 8250:
            return 1;
        default:
            return 0;
    }
}

// The processor speed as a multiple of 1 MHz. drive_sync_factor_update multiplies the clock ratio
// by it, so a 2 here makes the drive run twice as many cycles in the same machine time.
int multiplier_of(unsigned int type)
{
    switch (type) {
        case 1551: case 1581: case 2000: case 4000: case 4844:
            return 2;
        default:
            return 1;
    }
}

void ui_status_refresh(void)
{
    unsigned int mask = 0;
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        if (unit != nullptr && unit->enabled) {
            mask |= 1u << i;
            for (drive_t *d : unit->drives) {
                // No real status, track or side is -1, so the next ui_status_update finds a
                // difference and sends everything again.
                d->old_led_status = -1;
                d->old_half_track = -1;
                d->old_side = -1;
            }
        }
    }
    ui_enable_drive_status(mask, led_color);
}

// Turns the time the LED was lit since the last call into a brightness from 0 to 1000. The lit
// time is gathered in led_active_ticks and starts again from 0 after each measured span.
void led_brightness_update(drive_t *d)
{
    uint64_t now = *d->unit->clock;
    // A unit that skips cycles in idle is not kept running by the frame hook, so its second LED is
    // shown as off.
    unsigned int status = d->unit->idle_method == DRIVE_IDLE_SKIP_CYCLES ? 0 : d->led_status;
    // The LED may still be lit from an earlier change, so the stretch up to now has to be added
    // before the ticks are used.
    if (d->led_status & 1) {
        d->led_active_ticks += now - d->led_last_change_clk;
    }
    d->led_last_change_clk = now;
    uint64_t elapsed = now - d->led_last_uptime_clk;
    d->led_last_uptime_clk = now;
    // With no cycles passed there is nothing to measure, and the division below would be by zero.
    if (elapsed == 0) {
        return;
    }
    uint64_t pwm = 1000;
    // The square root lifts short duty cycles so that they stay visible: an LED lit for a quarter
    // of the span gives 250 of 1000, and the root makes it 500. If more lit ticks than elapsed
    // cycles were counted, the brightness stays at the full 1000.
    if (d->led_active_ticks <= elapsed) {
        pwm = (uint64_t)(std::sqrt((float)(d->led_active_ticks * 1000 / elapsed) / 1000.0) * 1000.0);
    }
    if (pwm > 1000) {
        pwm = 1000;
    }
    d->led_active_ticks = 0;
    // The interface is called only when brightness or status has changed.
    if (pwm == d->led_last_pwm && (int)status == d->old_led_status) {
        return;
    }
    // Only the first LED is dimmed; the second, status bit 1, is sent as fully on or off.
    ui_display_drive_led(d->unit->unit_index, (unsigned int)d->drive_number, (unsigned int)pwm,
                         (status & 2) ? 1000u : 0u);
    d->led_last_pwm = pwm;
    d->old_led_status = (int)status;
}

void ui_status_update(void)
{
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        if (unit == nullptr || !unit->enabled) {
            continue;
        }
        // A dual unit shows the second mechanism beside the first.
        unsigned int mechanisms = drive_check_dual((int)unit->type) ? 2 : 1;
        for (unsigned int m = 0; m < mechanisms; ++m) {
            drive_t *d = unit->drives[m];
            led_brightness_update(d);
            // Position and side are compared with what was last sent, so a head at rest causes no
            // calls.
            if (d->current_half_track != d->old_half_track || (int)d->side != d->old_side) {
                d->old_half_track = d->current_half_track;
                d->old_side = (int)d->side;
                ui_display_drive_track(i, m, (unsigned int)d->current_half_track, d->side);
            }
        }
    }
}

void mechanism_init(drive_t *d)
{
    d->byte_ready_level = 1;
    d->byte_ready_edge = 1;
    d->track_dirty = 0;
    d->write_value = 0x55;
    d->track_data = nullptr;
    d->track_size = 0;
    d->old_led_status = 0;
    d->old_half_track = 0;
    d->side = 0;
    d->attach_clk = d->detach_clk = d->attach_detach_clk = 0;
    d->gcr_image_loaded = d->p64_image_loaded = d->p64_dirty = d->read_only = 0;
    // Both LED times start at the unit's clock, so its past cycles do not count as one long span.
    d->led_last_change_clk = d->led_last_uptime_clk = *d->unit->clock;
    d->led_active_ticks = 0;
    d->read_write_mode = 1;
    d->current_half_track = 0;
    // Half-track 36 is track 18. The track size was set to 0 above, so the selection starts the
    // head offset at 0 instead of scaling an old one.
    drive_select_half_track(36, 0, d);
}

// A chip set up on its unit's alarm context.
bool has_alarms(const via_context_t *via)
{
    return via != nullptr && via->alarm_context != nullptr;
}

bool is_fd(unsigned int type)
{
    return type == DRIVE_TYPE_2000 || type == DRIVE_TYPE_4000;
}

// The CMD drives run a 65C02.
bool is_65c02(unsigned int type)
{
    return is_fd(type) || type == DRIVE_TYPE_CMDHD;
}

// The FD's DS1216E comes and goes with the type; it is named after the unit
// number and starts in 12-hour mode.
void update_rtc(drive_unit_context_t *unit, unsigned int type)
{
    if (is_fd(type) && unit->rtc == nullptr) {
        unit->rtc = ds1216e_init(("FD" + std::to_string(unit->unit_index + 8)).c_str());
        unit->rtc->am_pm = 1;
    } else if (!is_fd(type) && unit->rtc != nullptr) {
        // Going away with the type, the clock saves its data only if the unit's RTCSave setting
        // asks for it.
        ds1216e_destroy(unit->rtc, unit->rtc_save ? 1 : 0);
        unit->rtc = nullptr;
    }
}

// Picks the processor core by unit->type, so the type must be set before the call. Both callers
// pass 0 for first, as the context already exists from drive_unit_contexts_new.
void cpu_setup(drive_unit_context_t *unit, int first)
{
    if (is_65c02(unit->type)) {
        drivecpu65c02_setup_context(unit, first);
    } else {
        drivecpu_setup_context(unit, first);
    }
}

void cpu_init(drive_unit_context_t *unit)
{
    if (is_65c02(unit->type)) {
        drivecpu65c02_init(unit);
    } else {
        drivecpu_init(unit);
    }
}

void setup_chips(drive_unit_context_t *unit)
{
    // The chips of all models are created for each unit whatever its type, so a later type change
    // need not build any. machine_drive_reset decides which of them run.
    via4000_setup_context(unit);
    pc8477_setup_context(unit);
    via1d1541_setup_context(unit);
    via2d_setup_context(unit);
    cia1571_setup_context(unit);
    cia1581_setup_context(unit);
    ieeedrive_setup_context(unit);
    cmdhd_setup_context(unit);
    if (unit->wd1770 == nullptr) {
        wd1770_init(unit);
    }
}

// The 1581's CIA sets the controller's side and motor and reads its disk
// change line.
void wd1770_set_cia_hooks(void)
{
    // The hooks receive a unit number and look the unit up at each call, so a call for a unit
    // without context or controller does nothing.
    ciad1581_hooks_t h{};
    h.set_side = [](unsigned int dnr, int side) {
        if (dnr < NUM_DISK_UNITS && drive_unit_context[dnr] != nullptr && drive_unit_context[dnr]->wd1770) {
            wd1770_set_side(drive_unit_context[dnr], side);
        }
    };
    h.set_motor = [](unsigned int dnr, int on) {
        if (dnr < NUM_DISK_UNITS && drive_unit_context[dnr] != nullptr && drive_unit_context[dnr]->wd1770) {
            wd1770_set_motor(drive_unit_context[dnr], on);
        }
    };
    h.disk_change = [](unsigned int dnr) {
        if (dnr < NUM_DISK_UNITS && drive_unit_context[dnr] != nullptr && drive_unit_context[dnr]->wd1770) {
            return wd1770_disk_change(drive_unit_context[dnr]);
        }
        // Without a controller the line reads as 0.
        return 0;
    };
    ciad1581_set_hooks(&h);
}

void init_chips(drive_unit_context_t *unit)
{
    via1d1541_init(unit);
    via2d_init(unit);
    // The chips are tied to this processor's alarms and interrupt lines, so drivecpu_setup_context
    // must have created it before.
    drivecpu_context_t *cpu = unit->cpu;
    cia1571_init(unit, cpu->alarm_context, cpu->int_status, &cpu->bus_value, &cpu->rmw_flag);
    cia1581_init(unit, cpu->alarm_context, cpu->int_status, &cpu->bus_value, &cpu->rmw_flag);
    via4000_init(unit);
    pc8477_init(unit);
    parallelexp_init(unit);
    ieeedrive_init(unit);
    cmdhd_init(unit);
}

}  // namespace

bool drive_initialised(void)
{
    return initialised;
}

void drive_unit_contexts_new(void)
{
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        // A slot that is already filled is kept, so a second call builds only what is lacking.
        if (drive_unit_context[i] != nullptr) {
            continue;
        }
        // Zeroed memory is the starting state the rest relies on: type 0, not enabled and no chips
        // yet.
        auto *unit = static_cast<drive_unit_context_t *>(lib_calloc(1, sizeof(drive_unit_context_t)));
        drive_unit_context[i] = unit;
        unit->unit_index = i;
        unit->clock = &drive_clk[i];
        // No 16-bit address can equal this value, so there is no idle trap until
        // drive_rom_setup_idle_trap sets one.
        unit->idle_trap_address = unit->idle_trap_target = 0xffffffffu;
        for (int n = 0; n < 2; ++n) {
            auto *d = static_cast<drive_t *>(lib_calloc(1, sizeof(drive_t)));
            d->drive_number = n;
            d->unit = unit;
            d->image = nullptr;
            d->rpm = 30000;
            unit->drives[n] = d;
        }
        drivecpu_setup_context(unit, 1);
        setup_chips(unit);
    }
    wd1770_set_cia_hooks();
    contexts_created = true;
}

void drive_setup_all(void)
{
}

// Runs in stages over all units: chips, ROMs, mechanisms, then processors. The contexts must exist
// already, and types set before this call were only noted by drive_change_type, so the work it
// left out is done here. A second call returns at once.
int drive_init(void)
{
    if (initialised) {
        return 0;
    }
    drive_log = log_open("Drive");
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        unit->log = log_open(("Unit " + std::to_string(i + 8)).c_str());
        *unit->clock = 0;
        init_chips(unit);
    }
    drive_rom_load_all();
    // Must be set before the loops below: drive_enable refuses to work without it, and
    // drive_disable would neither put the processor to sleep nor release the bus.
    initialised = true;
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        iec_drive_port_default(i);
        // A type chosen in the settings before the ROMs were loaded may turn out to have none;
        // such a unit is switched to no drive.
        if (unit->type != 0 && !drive_rom_type_loaded(unit->type)) {
            drive_set_no_type(unit);
        }
        if (unit->type == 0) {
            machine_bus_status_drivetype_set(i + 8, 0);
        }
        drive_rom_setup_image(unit);
    }
    log_verbose(drive_log, "Finished loading ROM images.");
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        for (drive_t *d : unit->drives) {
            // The image stores are created once and before mechanism_init, which selects a track
            // out of them.
            if (d->gcr == nullptr) {
                d->gcr = gcr_image_new();
            }
            if (d->p64 == nullptr) {
                d->p64 = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
                p64_image_init(d->p64);
            }
            mechanism_init(d);
        }
        led_color[i] = led_color_of(unit->type);
    }
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        drive_rom_setup_idle_trap(unit);
        unit->clock_multiplier = multiplier_of(unit->type);
        drive_rotation_init(unit->clock_multiplier == 2, i);
        drive_rotation_reset(unit->drives[0]);
        update_rtc(unit, unit->type);
        // drive_unit_contexts_new built each unit with the plain processor context. A CMD type
        // needs its own one before cpu_init starts the matching core.
        if (is_65c02(unit->type)) {
            cpu_setup(unit, 0);
        }
        cpu_init(unit);
        drive_sync_factor_update(unit);
        if (unit->type != 0 && unit->drives[0]->true_emulation) {
            // As in set_type, the flag goes first because drive_enable counts on it for the status
            // bar.
            unit->enabled = 1;
            machine_bus_status_drivetype_set(i + 8, 1);
            drive_enable(unit);
        }
    }
    return 0;
}

void drive_shutdown(void)
{
    // Asks for the contexts and not for initialised, since the contexts may have been created
    // without drive_init ever running.
    if (!contexts_created) {
        return;
    }
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        if (unit == nullptr) {
            continue;
        }
        drivecpu_shutdown(unit);
        wd1770_shutdown(unit->wd1770);
        unit->wd1770 = nullptr;
        pc8477_shutdown(unit->pc8477);
        unit->pc8477 = nullptr;
        via4000_shutdown(unit);
        cmdhd_shutdown(unit->cmdhd);
        // Type 0 is no FD, so this destroys a clock chip that is still there and saves its data if
        // the unit wants that.
        update_rtc(unit, 0);
        for (drive_t *d : unit->drives) {
            if (d->gcr != nullptr) {
                // The track buffers are freed one by one before the image that lists them.
                for (gcr_track_t &slot : d->gcr->tracks) {
                    lib_free(slot.data);
                }
                gcr_image_destroy(d->gcr);
            }
            if (d->p64 != nullptr) {
                p64_image_destroy(d->p64);
                lib_free(d->p64);
            }
            lib_free(d);
        }
        // The unit goes after its mechanisms and chips, because the loop above still reaches them
        // through it.
        lib_free(unit);
        drive_unit_context[i] = nullptr;
    }
    contexts_created = false;
    initialised = false;
}

void drive_reset(void)
{
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_cpu_trigger_reset(i);
    }
}

void drive_cpu_trigger_reset(unsigned int dnr)
{
    if (dnr >= NUM_DISK_UNITS || drive_unit_context[dnr] == nullptr || !initialised) {
        return;
    }
    drive_unit_context_t *unit = drive_unit_context[dnr];
    // The reset has to go to the core that runs this type; the two cores have separate entry
    // points.
    if (is_65c02(unit->type)) {
        drivecpu65c02_reset(unit);
    } else {
        drivecpu_reset(unit);
    }
    for (drive_t *d : unit->drives) {
        // LED timing starts afresh, so light from before the reset does not count in the next
        // brightness.
        d->led_last_change_clk = d->led_last_uptime_clk = *unit->clock;
        d->led_active_ticks = 0;
    }
    // From here on a new JAM of this unit is reported again.
    jam_pending[dnr] = false;
}

void drive_reset_with_button(unsigned int dnr, unsigned int mode)
{
    if (dnr >= NUM_DISK_UNITS || drive_unit_context[dnr] == nullptr) {
        return;
    }
    // Stored before the reset is triggered, so that the mode is already in place when the reset
    // runs.
    drive_unit_context[dnr]->reset_button_mode = mode;
    drive_cpu_trigger_reset(dnr);
}

int drive_reset_button_modes(unsigned int dnr)
{
    // The number of button combinations the model offers; 0 means that it has none.
    switch (drive_get_type(dnr)) {
        case DRIVE_TYPE_2000: case DRIVE_TYPE_4000: return 8;
        case DRIVE_TYPE_CMDHD: return 7;
        default: return 0;
    }
}

// Wakes the unit's processor and gives it its disks. The caller sets unit->enabled beforehand.
// Without true emulation or a type there is nothing to do and the result is still 0; only a call
// before drive_init fails.
int drive_enable(drive_unit_context_t *unit)
{
    if (!initialised) {
        return -1;
    }
    if (!unit->drives[0]->true_emulation || unit->type == 0) {
        return 0;
    }
    for (drive_t *d : unit->drives) {
        // The images stayed with the mechanisms while the unit was off and are attached again, so
        // that the track data is read afresh.
        if (d->image != nullptr) {
            drive_image_attach(d->image, unit->unit_index + 8, (unsigned int)d->drive_number);
        }
    }
    // Set to the present cycle before the wake-up, so the processor starts from now and not from
    // an old stop time.
    unit->cpu->stop_clk = *unit->clock;
    drive_cpu_wake_up(unit);
    ui_status_refresh();
    return 0;
}

void drive_status_refresh(void)
{
    ui_status_refresh();
}

void drive_disable(drive_unit_context_t *unit)
{
    unit->enabled = 0;
    if (initialised) {
        drivecpu_sleep(unit);
        // A sleeping processor can no longer release the bus lines, so the port is put back to its
        // default for it.
        iec_drive_port_default(unit->unit_index);
        for (drive_t *d : unit->drives) {
            // Written out now, while the track buffer still belongs to this disk;
            // vdrive_refresh_unit may read the image right after.
            drive_track_flush(d);
        }
    }
    ui_status_refresh();
}

// Through the unit's type setting, so that the setting (and a saved settings
// file) says "no drive" as well; its setter switches the unit off. Without
// the setting registered the unit record alone is changed.
void drive_set_no_type(drive_unit_context_t *unit)
{
    if (resources_set_int_sprintf("Drive%uType", 0, unit->unit_index + 8) < 0) {
        unit->type = 0;
        drive_disable(unit);
        machine_bus_status_drivetype_set(unit->unit_index + 8, 0);
    }
}

// Switches the unit to another model: the old one is brought up to date, the records are changed,
// then processor, tracks, ROM and clock factor are set up anew. A refused type returns -1 with
// nothing changed. It does not touch unit->enabled; set_type sees to that.
int drive_change_type(unsigned int type, drive_unit_context_t *unit)
{
    if (initialised && !drive_rom_unit_can_take(unit, type)) {
        return -1;
    }
    // The disk must be turned up to now under the old model, before speed and type change below.
    if (initialised) {
        drive_rotation_advance(unit->drives[0]);
    }
    unit->clock_multiplier = multiplier_of(type);
    drive_rotation_init(0, unit->unit_index);
    unit->type = type;
    led_color[unit->unit_index] = led_color_of(type);
    update_rtc(unit, type);
    // Before drive_init there are no ROMs or running processors; the type is only noted and
    // drive_init does the rest.
    if (!initialised) {
        return 0;
    }
    cpu_setup(unit, 0);
    for (drive_t *d : unit->drives) {
        // Selects the same position again, because the limit of 84 half-tracks and the layout of
        // the sides depend on the type that was just set.
        drive_select_half_track(d->current_half_track, 0, d);
    }
    drive_rom_setup_image(unit);
    drive_rom_setup_idle_trap(unit);
    drive_sync_factor_update(unit);
    // Comes last, when the ROM image, idle trap and sync factor of the new model are in place.
    cpu_init(unit);
    return 0;
}

void drive_set_true_emulation(int value, unsigned int dnr)
{
    unsigned int on = value ? 1 : 0;
    drive_unit_context_t *self = drive_unit_context[dnr];
    for (drive_t *d : self->drives) {
        d->true_emulation = on;
    }
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        // The bus is told the state of all four units, though only one of them was changed.
        machine_bus_status_truedrive_set(i + 8, unit->drives[0]->true_emulation);
    }
    if (!initialised) {
        return;
    }
    for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        // The disk changes hands: the side that gives it up writes what it
        // holds back, the side that takes it over reads it afresh, so that a
        // BAM one side cached never frees the blocks the other wrote.
        if (unit->drives[0]->true_emulation) {
            // Units that are already running are passed over, so switching one unit does not
            // attach the disks of the others again.
            if (unit->type != 0 && !unit->enabled) {
                // The virtual drive has to write its data back before drive_enable attaches the
                // image to the true drive.
                vdrive_flush_unit(i + 8);
                unit->enabled = 1;
                drivecpu_reset_clk(unit);
                drive_enable(unit);
            }
        } else if (unit->enabled) {
            // The order matters: drive_disable writes the dirty track into the image first, and
            // only then does the virtual drive read it again.
            drive_disable(unit);
            vdrive_refresh_unit(i + 8);
        }
    }
}

void drive_step_head(int step, drive_t *drive)
{
    // The step counts half-tracks, -1 outward and 1 inward. A larger step is only logged and still
    // carried out.
    if (step < -1 || step > 1) {
        log_warning(drive_log, "ambiguous step count (%d)", step);
    }
    // The dirty track must be written while track_data still points to it; the selection below
    // moves the pointer on.
    drive_track_flush(drive);
    drive_sound_head(drive->current_half_track, step, drive->unit->unit_index);
    drive_select_half_track(drive->current_half_track + step, drive->side, drive);
}

// Moves the head to a half-track and points the mechanism at that track's data. Half-track 2 is
// track 1. Positions below 2 are raised to 2, and the 1541 family stops at 84, which is track 42.
// The caller flushes a dirty track first, as nothing is written back here.
void drive_select_half_track(int half_track, unsigned int side, drive_t *drive)
{
    if (is_gcr_1541_family(drive->unit->type) && half_track > 84) {
        half_track = 84;
    }
    if (half_track < 2) {
        half_track = 2;
    }
    drive->current_half_track = half_track;
    drive->side = side;
    if (drive->gcr == nullptr) {
        drive->track_data = nullptr;
        drive->track_size = 0;
        return;
    }
    // Side 0 comes first in the table, then side 1, each starting with half-track 2: on side 0
    // half-track 36 is slot 34, and on side 1 it is slot 118 if a side has 84 half-tracks. A slot
    // beyond the table becomes the last one.
    unsigned int slot = side * drive_image_half_tracks_per_side(drive) + (unsigned int)half_track - 2;
    if (slot >= MAX_GCR_TRACKS) {
        slot = MAX_GCR_TRACKS - 1;
    }
    const gcr_track_t &t = drive->gcr->tracks[slot];
    // Tracks differ in length, so the offset is scaled to keep the head at the same angle:
    // position 3000 of 6000 becomes 3500 on a track of 7000. With no track before, the head starts
    // at 0.
    if (drive->track_size != 0) {
        drive->head_offset = (int)((t.size * (uint32_t)drive->head_offset) / drive->track_size);
    } else {
        drive->head_offset = 0;
    }
    // Borrowed from the GCR image, which stays the owner of the buffer. It has to be selected
    // again if that buffer is replaced.
    drive->track_data = t.data;
    drive->track_size = t.size;
}

// Returns 0 when the light barrier is covered, as by a protected disk, and 0x10 when it is open. A
// drive notices a disk change by this line, so a change is played out in time first: covered while
// the old disk leaves, open between the disks, covered while the new one enters. After that the
// disk's own protection counts.
uint8_t drive_write_protect_line(drive_t *drive)
{
    uint64_t now = *drive->unit->clock;
    // A time of 0 means that this phase is not pending, and each phase clears its own time when it
    // is over. If all three times were equal, the line would be covered up to cycle 600000, open
    // up to 1200000 and covered up to 1800000.
    if (drive->detach_clk != 0) {
        if (now - drive->detach_clk < 600000) {
            return 0;
        }
        drive->detach_clk = 0;
    }
    if (drive->attach_detach_clk != 0) {
        if (now - drive->attach_detach_clk < 1200000) {
            return 0x10;
        }
        drive->attach_detach_clk = 0;
    }
    if (drive->attach_clk != 0) {
        if (now - drive->attach_clk < 1800000) {
            return 0;
        }
        drive->attach_clk = 0;
    }
    // With no disk in the drive nothing covers the barrier.
    if (!drive->gcr_image_loaded && !drive->p64_image_loaded) {
        return 0x10;
    }
    // A P64 file carries the disk's write-protect tab in its header.
    if (drive->p64_image_loaded && drive->p64 != nullptr && drive->p64->write_protected) {
        return 0;
    }
    return drive->read_only ? 0 : 0x10;
}

void drive_cpu_byte_ready_overflow(drive_unit_context_t *unit)
{
    // The CMD models are left out; for the others the byte-ready signal sets the processor's
    // overflow flag.
    if (unit->type != DRIVE_TYPE_2000 && unit->type != DRIVE_TYPE_4000 && unit->type != DRIVE_TYPE_CMDHD) {
        drivecpu_set_overflow(unit);
    }
}

int drive_jam(int dnr, const char *format, ...)
{
    // A jammed processor would report again and again; after the first time the caller gets
    // JAM_NONE until a reset clears the mark.
    if (jam_pending[dnr & 3]) {
        return JAM_NONE;
    }
    jam_pending[dnr & 3] = true;
    char buf[256];
    va_list ap;
    va_start(ap, format);
    // Longer texts are cut to 255 characters, and the end mark is always written.
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    jam_message_ready[dnr & 3].store(false, std::memory_order_release);
    memcpy(jam_message[dnr & 3], buf, sizeof buf);
    // The release order makes the complete text visible to a thread that sees the flag raised;
    // drive_jam_reason reads the flag with acquire as its counterpart.
    jam_message_ready[dnr & 3].store(true, std::memory_order_release);
    return machine_jam_decide(buf);
}

bool drive_is_jammed(int dnr)
{
    if (dnr < 0 || dnr >= NUM_DISK_UNITS || drive_unit_context[dnr] == nullptr
        || drive_unit_context[dnr]->cpu == nullptr) {
        return false;
    }
    // The field is a plain int, so the atomic view allows reading it from another thread. Relaxed
    // order is enough because no other data is read on the strength of it.
    return std::atomic_ref<int>(drive_unit_context[dnr]->cpu->is_jammed).load(std::memory_order_relaxed) != 0;
}

const char *drive_jam_reason(int dnr)
{
    if (dnr < 0 || dnr >= NUM_DISK_UNITS || !jam_message_ready[dnr].load(std::memory_order_acquire)) {
        return "";
    }
    // A reset does not take the text away: the last reason can be read until the next JAM replaces
    // it, so drive_is_jammed is the one to ask about the present state.
    return jam_message[dnr];
}

struct monitor_interface_s *drive_cpu_monitor_interface_get(unsigned int dnr)
{
    if (dnr >= NUM_DISK_UNITS || drive_unit_context[dnr] == nullptr
        || drive_unit_context[dnr]->cpu == nullptr) {
        return nullptr;
    }
    return drive_unit_context[dnr]->cpu->monitor_interface;
}

struct monitor_interface_s *drive_monitor_interface(unsigned int dnr)
{
    return drive_cpu_monitor_interface_get(dnr);
}

void drive_cpu_execute_one(drive_unit_context_t *unit, uint64_t clk_value)
{
    // Runs one unit up to the given machine clock on the core of its type. It does not look at
    // unit->enabled; the callers here do so first.
    if (initialised && unit->type != 0) {
        if (is_65c02(unit->type)) {
            drivecpu65c02_execute(unit, clk_value);
        } else {
            drivecpu_execute(unit, clk_value);
        }
    }
}

void drive_cpu_execute_all(uint64_t clk_value)
{
    if (!initialised) {
        return;
    }
    for (drive_unit_context_t *unit : drive_unit_context) {
        if (unit != nullptr && unit->enabled) {
            drive_cpu_execute_one(unit, clk_value);
        }
    }
}

// Called once a frame: the status display is updated, then the drives catch up with the machine,
// so that they do not fall far behind when the bus is quiet.
void drive_vsync_hook(void)
{
    if (!initialised) {
        return;
    }
    ui_status_update();
    for (drive_unit_context_t *unit : drive_unit_context) {
        // Units that skip cycles in idle are left out, as their waiting time is not to be run.
        if (unit != nullptr && unit->enabled && unit->idle_method != DRIVE_IDLE_SKIP_CYCLES) {
            drive_cpu_execute_one(unit, maincpu_clock);
            // Without idle traps the disk keeps turning too, so its rotation is brought up to the
            // processor's time.
            if (unit->idle_method == DRIVE_IDLE_NO_IDLE) {
                drive_rotation_advance(unit->drives[0]);
            }
        }
    }
}

void drive_set_clock_ratio(long cycles_per_second)
{
    if (cycles_per_second <= 0) {
        return;
    }
    // The 1 MHz drive clock over the machine's clock in 16.16 fixed point: a machine at 1000000
    // cycles gives 65536, one at 2000000 gives 32768.
    clock_ratio = (int32_t)((1000000.0 / (double)cycles_per_second) * 65536.0);
    for (drive_unit_context_t *unit : drive_unit_context) {
        if (unit != nullptr) {
            drive_sync_factor_update(unit);
        }
    }
}

void drive_sync_factor_update(drive_unit_context_t *unit)
{
    // The factor lives in the processor's memory record, so there is nothing to set without one. A
    // multiplier still at 0 counts as 1; with 2 the ratio 66517 becomes 133034.
    if (unit->cpu_memory != nullptr) {
        unit->cpu_memory->sync_factor = clock_ratio * (unit->clock_multiplier > 0 ? unit->clock_multiplier : 1);
    }
}

void machine_drive_reset(drive_unit_context_t *unit)
{
    // A VIA without an alarm context has not been through its init yet and is not reset.
    if (unit->via1 != nullptr && unit->via1->alarm_context != nullptr) {
        via1d1541_reset(unit);
    }
    if (unit->via2 != nullptr && unit->via2->alarm_context != nullptr) {
        via2d_reset(unit);
    }
    if (initialised && unit->cia_1571 != nullptr) {
        ciacore_reset(unit->cia_1571);
    }
    if (initialised && unit->cia_1581 != nullptr) {
        ciacore_reset(unit->cia_1581);
    }
    if (unit->wd1770 != nullptr) {
        wd1770_reset(unit->wd1770);
    }
    // A timer the last type left running would interrupt this type's
    // processor for ever: the chips of other types are switched off.
    if (is_fd(unit->type)) {
        if (initialised && unit->via_fd != nullptr && unit->pc8477 != nullptr) {
            via4000_reset(unit);
            // The second argument tells the controller whether it sits in an FD-4000 or an
            // FD-2000.
            pc8477_reset(unit->pc8477, unit->type == DRIVE_TYPE_4000);
        }
    } else if (has_alarms(unit->via_fd)) {
        viacore_disable(unit->via_fd);
    }
    if (unit->type == DRIVE_TYPE_CMDHD) {
        if (initialised) {
            cmdhd_reset(unit->cmdhd);
        }
    } else if (unit->cmdhd != nullptr) {
        // Both VIAs of the CMD HD are switched off for the same reason when another model runs.
        if (has_alarms(unit->cmdhd->via9)) {
            viacore_disable(unit->cmdhd->via9);
        }
        if (has_alarms(unit->cmdhd->via10)) {
            viacore_disable(unit->cmdhd->via10);
        }
    }
    parallelexp_reset(unit);
    ieeedrive_reset(unit);
}

void machine_drive_shutdown(drive_unit_context_t *unit)
{
    ieeedrive_shutdown(unit);
    if (unit->cia_1571 != nullptr) {
        cia1571_shutdown(unit);
    }
    if (unit->cia_1581 != nullptr) {
        cia1581_shutdown(unit);
    }
    if (unit->via1 != nullptr) {
        viacore_shutdown(unit->via1);
        // The pointer is cleared so that machine_drive_reset and a second shutdown pass over the
        // chip.
        unit->via1 = nullptr;
    }
    if (unit->via2 != nullptr) {
        viacore_shutdown(unit->via2);
        unit->via2 = nullptr;
    }
}

void drive_flush_all(void)
{
    for (drive_unit_context_t *unit : drive_unit_context) {
        if (unit == nullptr) {
            continue;
        }
        for (drive_t *d : unit->drives) {
            drive_image_flush(d);
        }
    }
}

void drive_image_flush_all(void)
{
    drive_flush_all();
}

void machine_drive_flush(void)
{
    drive_flush_all();
}

// The 1581's D81 (and a D1M) go to its WD1770, the FD's D1M, D2M, D4M and
// D81 to its PC8477, a DHD to the unit's CMD HD.
int machine_drive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || drive_unit_context[unit - 8] == nullptr) {
        return -1;
    }
    // The IEEE-488 controller hears of every image so that a later type
    // change can take it.
    int ieee = ieeedrive_image_attach(image, unit, drive);
    unsigned int type = drive_unit_context[unit - 8]->type;
    // The second mechanism exists only for the IEEE-488 controller here, so its answer is the
    // result.
    if (drive != 0) {
        return ieee;
    }
    // A DHD goes to the CMD HD whatever type the unit has now.
    if (image != nullptr && image->type == DISK_IMAGE_TYPE_DHD) {
        // With 0 for taken and -1 for refused, the AND succeeds if either side took the image: -1
        // & 0 is 0, while -1 & -1 stays -1.
        return cmdhd_attach_image(image, unit) & ieee;
    }
    if (is_fd(type)) {
        return pc8477_attach_image(image, unit) & ieee;
    }
    if (type != DRIVE_TYPE_1581) {
        return ieee;
    }
    return wd1770_attach_image(image, unit) & ieee;
}

void machine_drive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || drive_unit_context[unit - 8] == nullptr) {
        return;
    }
    // Unlike attaching, detaching does not go by the unit's type: it may have changed since, so
    // each controller that holds this very image has to let it go.
    ieeedrive_image_detach(image, unit, drive);
    if (drive != 0) {
        return;
    }
    if (image != nullptr && image->type == DISK_IMAGE_TYPE_DHD) {
        cmdhd_detach_image(image, unit);
    }
    wd1770_t *wd = drive_unit_context[unit - 8]->wd1770;
    if (wd != nullptr && wd->fdd->image == image) {
        wd1770_detach_image(image, unit);
    }
    pc8477_t *pc = drive_unit_context[unit - 8]->pc8477;
    if (pc != nullptr && pc->drives[1].fdd != nullptr && pc->drives[1].fdd->image == image) {
        pc8477_detach_image(image, unit);
    }
}

int drive_get_type(unsigned int dnr)
{
    if (dnr >= NUM_DISK_UNITS || drive_unit_context[dnr] == nullptr) {
        // The same value as for a unit without a drive, so callers need no separate error case.
        return 0;
    }
    return (int)drive_unit_context[dnr]->type;
}

// A bus device on the unit (the virtual drive's "FileSystemDevice%i") is
// never a dual drive.
bool drive_unit_is_dual(unsigned int unit)
{
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || drive_unit_context[unit - 8] == nullptr) {
        return false;
    }
    int bus_device = 0;
    std::string name = "BusDevice" + std::to_string(unit);
    // The setting does not exist on every setup, so it is looked for before it is read. Only a
    // value other than 0 rules the dual drive out.
    if (resources_exists(name.c_str()) && resources_get_int(name.c_str(), &bus_device) == 0 && bus_device) {
        return false;
    }
    return drive_check_dual((int)drive_unit_context[unit - 8]->type);
}

// Writes the ID, track and sector of a disk into the zero page of the drive's RAM, as if its ROM
// had just read a header. Models outside the 1541 family, and the 1551 and 2031, are left alone.
void drive_set_disk_memory(uint8_t *id, unsigned int track, unsigned int sector,
                           drive_unit_context_t *unit)
{
    if (unit == nullptr || !is_gcr_1541_family(unit->type) || unit->type == DRIVE_TYPE_1551
        || unit->type == DRIVE_TYPE_2031) {
        return;
    }
    // The ID is stored twice, at $12-$13 and at $16-$17, and the track twice, at $18 and $22. The
    // caller's id must hold two bytes.
    unit->ram[0x12] = unit->ram[0x16] = id[0];
    unit->ram[0x13] = unit->ram[0x17] = id[1];
    unit->ram[0x18] = (uint8_t)track;
    unit->ram[0x19] = (uint8_t)sector;
    unit->ram[0x22] = (uint8_t)track;
}

void drive_set_last_read(unsigned int track, unsigned int sector, uint8_t *buffer,
                         drive_unit_context_t *unit)
{
    (void)sector;
    if (unit == nullptr || !is_gcr_1541_family(unit->type) || unit->type == DRIVE_TYPE_1551
        || unit->type == DRIVE_TYPE_2031) {
        return;
    }
    drive_t *d = unit->drives[0];
    // The head is about to be moved, so a dirty track is written back first, as in
    // drive_step_head.
    drive_track_flush(d);
    unsigned int side = 0;
    // On the 1570 and 1571 types tracks above 42 count as the second side: track 50 becomes side
    // 1, track 8, which is half-track 16.
    if ((unit->type == DRIVE_TYPE_1570 || unit->type == DRIVE_TYPE_1571 || unit->type == DRIVE_TYPE_1573)
        && track > 42) {
        side = 1;
        track -= 42;
    }
    drive_select_half_track((int)(2 * track), side, d);
    // Puts the sector at $0400 of the drive's RAM; the buffer must hold a full 256 bytes.
    memcpy(&unit->ram[0x400], buffer, 256);
}

