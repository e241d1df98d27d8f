// The drive part of a machine snapshot: one "DRIVE%i" module per unit with
// the mechanism and rotation state, then the CPU and chip modules of every
// enabled unit and, when asked, the disk surfaces. A reader takes a module
// into a local record and checks it whole before anything changes.
#include <cstring>
#include <string>

#include "chips/io/cia.h"
#include "chips/io/via.h"
#include "chips/rtc/ds1216e.h"
#include "drive/cmd/cmdhd.h"
#include "drive/mfm/fdd.h"
#include "drive/mfm/pc8477.h"
#include "drive/cmd/via4000.h"
#include "drive/core/drive.h"
#include "drive/core/drivemem.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/driverom.h"
#include "drive/gcr/driveimage_snapshot.h"
#include "drive/core/drivesound.h"
#include "drive/ieee/ieeedrive.h"
#include "drive/iec/iec.h"
#include "drive/gcr/rotation.h"
#include "drive/iec/via1d1541.h"
#include "c64/bus/c64bus.h"
#include "drive/mfm/wd1770.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "storage/vdrive/vdrive_snapshot.h"

namespace {

// A "DRIVE%i" module is accepted only at exactly this version, since read_units turns away both
// newer and older ones. The fields carry no tags, so a change to their order or width in
// write_mech needs the same change in read_mech and a new number here; otherwise an earlier
// snapshot would be read with its fields shifted.
constexpr uint8_t DRIVE_SNAP_MAJOR = 2;
constexpr uint8_t DRIVE_SNAP_MINOR = 0;

// One mechanism record as the module holds it.
struct mech_record_t {
    uint64_t attach_clk;
    uint8_t byte_ready_edge;
    uint8_t clock_multiplier;
    // Side and half track folded into one number, side * 84 + half track: half track 36 is stored
    // as 36 on side 0 and as 120 on side 1. drive_snapshot_read_module takes it apart again.
    uint16_t position;
    uint64_t detach_clk;
    uint8_t extend_image_policy;
    // Bit position of the head within the track. It is reduced to the length of the restored track
    // before use, because that track may be shorter than the saved value.
    uint32_t head_offset;
    uint8_t read_value;
    uint8_t write_value;
    uint8_t idle_method;
    uint8_t parallel_cable;
    uint8_t read_only;
    // The zone that drive_rotation_speed_zone reports for the unit. It travels back through the
    // zones array to drive_rotation_load_state, apart from the speed_zone inside rot.
    uint32_t speed_zone;
    uint32_t type;
    // Rotation state of the whole unit, taken from its drive 0. In a dual unit both records
    // therefore hold the same values.
    drive_rotation_t rot;
    uint32_t req_ref_cycles;
    uint64_t attach_detach_clk;
    uint8_t byte_ready_level;
    uint8_t byte_ready_active;
};

// What one "DRIVE%i" module says. A zero flag means that no video standard and no mechanism
// records follow, so those fields stay zero. The array size is the reason why read_units refuses a
// count above 2.
struct unit_record_t {
    bool present;
    uint8_t flag;
    uint8_t count;
    uint32_t video_standard;
    mech_record_t mech[2];
};

// Type 0 is on the list on purpose: it stands for a unit without a drive and is a valid thing to
// restore. A new drive model must be added here, or its own snapshots are refused on reading.
bool known_type(uint32_t type)
{
    static const uint32_t types[] = {0, 1540, 1541, 1542, 1551, 1570, 1571, 1573, 1581, 1001,
                                     2000, 2031, 2040, 3040, 4000, 4040, 4844, 8050, 8250, 9000};
    for (uint32_t t : types) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// Writes one mechanism in the fixed field order that read_mech expects. Fields taken from the unit
// or from drives[0] belong to the unit as a whole and are repeated in the second record of a dual
// unit. The rotation fields come from snap_rotation, so drive_rotation_save_state has to run
// before this.
int write_mech(snapshot_module_t *m, const drive_t *d)
{
    const drive_unit_context_t *unit = d->unit;
    const drive_rotation_t &r = unit->drives[0]->snap_rotation;
    // Results are OR-ed together: a negative result sets the sign bit and later ones cannot clear
    // it, so -1 | 0 stays -1 and a single test at the end covers all the writes.
    int bad = 0;
    bad |= snapshot_module_write_qword(m, d->attach_clk);
    bad |= snapshot_module_write_byte(m, (uint8_t)d->byte_ready_edge);
    bad |= snapshot_module_write_byte(m, (uint8_t)unit->clock_multiplier);
    bad |= snapshot_module_write_word(m, (uint16_t)(d->side * 84 + (unsigned int)d->current_half_track));
    bad |= snapshot_module_write_qword(m, d->detach_clk);
    bad |= snapshot_module_write_byte(m, (uint8_t)d->extend_image_policy);
    bad |= snapshot_module_write_dword(m, (uint32_t)d->head_offset);
    bad |= snapshot_module_write_byte(m, d->read_value);
    bad |= snapshot_module_write_byte(m, d->write_value);
    bad |= snapshot_module_write_byte(m, (uint8_t)unit->idle_method);
    bad |= snapshot_module_write_byte(m, (uint8_t)unit->parallel_cable);
    bad |= snapshot_module_write_byte(m, (uint8_t)d->read_only);
    bad |= snapshot_module_write_dword(m, (uint32_t)drive_rotation_speed_zone(unit->unit_index));
    bad |= snapshot_module_write_dword(m, unit->type);
    bad |= snapshot_module_write_dword(m, r.cell_accum);
    bad |= snapshot_module_write_qword(m, r.last_clock);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.bit_count);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.zero_count);
    bad |= snapshot_module_write_word(m, (uint16_t)r.read_shift);
    bad |= snapshot_module_write_byte(m, r.write_shift);
    bad |= snapshot_module_write_dword(m, r.weak_state);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.speed_zone);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.divider_reload);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.divider);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.cell_counter);
    bad |= snapshot_module_write_dword(m, r.random_reversal);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.filter_count);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.flux_level);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.flux_level_seen);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.write_flux);
    bad |= snapshot_module_write_dword(m, r.pulse_position);
    bad |= snapshot_module_write_dword(m, r.random_state);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.byte_ready_delay);
    bad |= snapshot_module_write_dword(m, (uint32_t)r.tick_index);
    bad |= snapshot_module_write_qword(m, r.ticks_ahead);
    bad |= snapshot_module_write_dword(m, unit->drives[0]->req_ref_cycles);
    bad |= snapshot_module_write_qword(m, d->attach_detach_clk);
    bad |= snapshot_module_write_byte(m, (uint8_t)d->byte_ready_level);
    bad |= snapshot_module_write_byte(m, (uint8_t)d->byte_ready_active);
    return bad < 0 ? -1 : 0;
}

// Mirror of write_mech, field by field. Signed rotation fields are first read as raw 32-bit words
// into v and converted only when every read has succeeded, so a cut module never passes half-read
// values on. Type and policy values are left for read_units to judge.
int read_mech(snapshot_module_t *m, mech_record_t &o)
{
    uint32_t v[24];
    uint16_t read_shift = 0;
    int bad = 0;
    bad |= snapshot_module_read_qword(m, &o.attach_clk);
    bad |= snapshot_module_read_byte(m, &o.byte_ready_edge);
    bad |= snapshot_module_read_byte(m, &o.clock_multiplier);
    bad |= snapshot_module_read_word(m, &o.position);
    bad |= snapshot_module_read_qword(m, &o.detach_clk);
    bad |= snapshot_module_read_byte(m, &o.extend_image_policy);
    bad |= snapshot_module_read_dword(m, &o.head_offset);
    bad |= snapshot_module_read_byte(m, &o.read_value);
    bad |= snapshot_module_read_byte(m, &o.write_value);
    bad |= snapshot_module_read_byte(m, &o.idle_method);
    bad |= snapshot_module_read_byte(m, &o.parallel_cable);
    bad |= snapshot_module_read_byte(m, &o.read_only);
    bad |= snapshot_module_read_dword(m, &o.speed_zone);
    bad |= snapshot_module_read_dword(m, &o.type);
    bad |= snapshot_module_read_dword(m, &o.rot.cell_accum);
    bad |= snapshot_module_read_qword(m, &o.rot.last_clock);
    bad |= snapshot_module_read_dword(m, &v[0]);
    bad |= snapshot_module_read_dword(m, &v[1]);
    bad |= snapshot_module_read_word(m, &read_shift);
    bad |= snapshot_module_read_byte(m, &o.rot.write_shift);
    bad |= snapshot_module_read_dword(m, &o.rot.weak_state);
    // These nine words are, in order, speed_zone, divider_reload, divider, cell_counter,
    // random_reversal, filter_count, flux_level, flux_level_seen and write_flux. They land in v[2]
    // to v[10], and the conversions below rely on those indexes.
    for (int i = 2; i < 11; ++i) {
        bad |= snapshot_module_read_dword(m, &v[i]);
    }
    bad |= snapshot_module_read_dword(m, &o.rot.pulse_position);
    bad |= snapshot_module_read_dword(m, &o.rot.random_state);
    bad |= snapshot_module_read_dword(m, &v[11]);
    bad |= snapshot_module_read_dword(m, &v[12]);
    bad |= snapshot_module_read_qword(m, &o.rot.ticks_ahead);
    bad |= snapshot_module_read_dword(m, &o.req_ref_cycles);
    bad |= snapshot_module_read_qword(m, &o.attach_detach_clk);
    bad |= snapshot_module_read_byte(m, &o.byte_ready_level);
    bad |= snapshot_module_read_byte(m, &o.byte_ready_active);
    if (bad < 0) {
        return -1;
    }
    o.rot.bit_count = (int32_t)v[0];
    o.rot.zero_count = (int32_t)v[1];
    // Only the low ten bits of the stored word are kept, so 0x7ff comes back as 0x3ff. The masks
    // on the fields below narrow them in the same way: a stored divider of 33 becomes 1, a stored
    // zone of 5 becomes 1.
    o.rot.read_shift = read_shift & 0x3ff;
    o.rot.speed_zone = (int32_t)(v[2] & 3);
    o.rot.divider_reload = (int32_t)(v[3] & 3);
    o.rot.divider = (int32_t)(v[4] & 31);
    o.rot.cell_counter = (int32_t)(v[5] & 15);
    o.rot.random_reversal = v[6];
    o.rot.filter_count = (int32_t)(v[7] & 0xff);
    o.rot.flux_level = (int32_t)(v[8] & 1);
    o.rot.flux_level_seen = (int32_t)(v[9] & 1);
    o.rot.write_flux = (int32_t)(v[10] & 0xff);
    o.rot.byte_ready_delay = (int32_t)(v[11] & 0xff);
    o.rot.tick_index = (int32_t)v[12];
    // Folds the position into 0 to 3199999, so a stored 3200005 becomes 5.
    if (o.rot.pulse_position >= 3200000) {
        o.rot.pulse_position %= 3200000;
    }
    return 0;
}

// The drives whose WD1770 and mechanism go into the snapshot.
// The CIA of the unit's type, or NULL.
cia_context_t *unit_cia(const drive_unit_context_t *unit)
{
    switch (unit->type) {
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1573:
            return unit->cia_1571;
        case DRIVE_TYPE_1581:
            return unit->cia_1581;
        default:
            return nullptr;
    }
}

// Units whose type has no CIA write nothing and report success, so the caller can run this for
// every unit without looking at the type.
int write_cia(drive_unit_context_t *unit, snapshot_t *s)
{
    cia_context_t *cia = unit_cia(unit);
    return cia != nullptr ? ciacore_snapshot_write(cia, s) : 0;
}

// Snapshots from before the drive CIAs were saved have no such module.
int read_cia(drive_unit_context_t *unit, snapshot_t *s)
{
    cia_context_t *cia = unit_cia(unit);
    if (cia == nullptr || cia->name == nullptr) {
        return 0;
    }
    // The module is opened only to learn whether it exists, and closed again because
    // ciacore_snapshot_read takes the snapshot, not the open module. When it is absent the CIA
    // keeps its state and the read still counts as a success.
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, cia->name, &major, &minor);
    if (m == nullptr) {
        return 0;
    }
    snapshot_module_close(m);
    return ciacore_snapshot_read(cia, s);
}

bool has_wd1770(const drive_unit_context_t *unit)
{
    switch (unit->type) {
        case 1570: case 1571: case 1573: case 1581:
            return unit->wd1770 != nullptr;
        default:
            return false;
    }
}

// The FD-2000/FD-4000: VIA, controller, mechanism and the clock.
bool is_fd_unit(const drive_unit_context_t *unit)
{
    // The pointers are tested along with the type because write_fd and read_fd go through them
    // without a further check.
    return (unit->type == DRIVE_TYPE_2000 || unit->type == DRIVE_TYPE_4000) && unit->via_fd != nullptr
           && unit->pc8477 != nullptr;
}

// Writes the VIA, the controller, the mechanism in the controller's slot 1 and, where fitted, the
// clock. The first failure ends the chain. read_fd has to visit the same parts, including the same
// slot.
int write_fd(drive_unit_context_t *unit, snapshot_t *s)
{
    if (!is_fd_unit(unit)) {
        return 0;
    }
    if (via4000_snapshot_write_module(unit, s) < 0 || pc8477_snapshot_write_module(unit->pc8477, s) < 0
        || fdd_snapshot_write_module(unit->pc8477->drives[1].fdd, s) < 0
        || (unit->rtc != nullptr && ds1216e_snapshot_write(unit->rtc, s) < 0)) {
        return -1;
    }
    return 0;
}

int read_fd(drive_unit_context_t *unit, snapshot_t *s)
{
    if (!is_fd_unit(unit)) {
        return 0;
    }
    // A unit without a clock skips the last step; one with a clock has its module read and fails
    // when that read reports an error.
    if (via4000_snapshot_read_module(unit, s) < 0 || pc8477_snapshot_read_module(unit->pc8477, s) < 0
        || fdd_snapshot_read_module(unit->pc8477->drives[1].fdd, s) < 0
        || (unit->rtc != nullptr && ds1216e_snapshot_read(unit->rtc, s) < 0)) {
        return -1;
    }
    return 0;
}

// The CMD HD: its own module, VIA9, VIA10, the SCSI bus and the clock.
int write_cmdhd(drive_unit_context_t *unit, snapshot_t *s)
{
    if (unit->type != DRIVE_TYPE_CMDHD) {
        return 0;
    }
    return cmdhd_snapshot_write(unit->cmdhd, s);
}

int read_cmdhd(drive_unit_context_t *unit, snapshot_t *s)
{
    if (unit->type != DRIVE_TYPE_CMDHD) {
        return 0;
    }
    return cmdhd_snapshot_read(unit->cmdhd, s);
}

// Lets an error path close the open module and return in one statement. NULL is accepted. The
// snapshot error is not touched, so a caller that wants a certain one sets it first.
int fail(snapshot_module_t *m)
{
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    return -1;
}

// Looks for a module named by prefix and unit index. The index counts from 0 here, while the
// "DRIVE%i" modules use the device number: the first unit has "DRIVE8" but "DRIVEROM0" and
// "DRIVECPU0". The version is read and ignored.
bool module_present(snapshot_t *s, const char *prefix, unsigned int dnr)
{
    std::string name = prefix + std::to_string(dnr);
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name.c_str(), &major, &minor);
    if (m == nullptr) {
        return false;
    }
    snapshot_module_close(m);
    return true;
}

// Reads "DRIVE%i" of every unit into records; -1 with the snapshot error set
// when one of them is newer, older, cut or carries an unknown type.
int read_units(snapshot_t *s, unit_record_t units[NUM_DISK_UNITS])
{
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        unit_record_t &u = units[dnr];
        // Clears the record first, so a unit without a module is left with present and flag at
        // zero, whatever an earlier snapshot put there.
        u = unit_record_t{};
        std::string name = "DRIVE" + std::to_string(dnr + 8);
        uint8_t major = 0, minor = 0;
        snapshot_module_t *m = snapshot_module_open(s, name.c_str(), &major, &minor);
        if (m == nullptr) {
            continue;
        }
        if (snapshot_version_is_bigger(major, minor, DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR)) {
            snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
            return fail(m);
        }
        if (snapshot_version_is_smaller(major, minor, DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR)) {
            snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
            return fail(m);
        }
        u.present = true;
        // A count outside 1 to 2 must stop the read here, as the loop below uses it to index mech.
        if (snapshot_module_read_byte(m, &u.flag) < 0 || snapshot_module_read_byte(m, &u.count) < 0
            || u.count < 1 || u.count > 2) {
            snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
            return fail(m);
        }
        // With a zero flag the writer ends the module after the two bytes above, so there is
        // nothing more to read.
        if (u.flag) {
            if (snapshot_module_read_dword(m, &u.video_standard) < 0) {
                return fail(m);
            }
            for (unsigned int i = 0; i < u.count; ++i) {
                // Checks each record before any unit is touched. A clock multiplier of 0 passes
                // and is turned into 1 when the record is applied; 5 or more is refused, as are
                // idle methods and extend policies above 2.
                if (read_mech(m, u.mech[i]) < 0 || !known_type(u.mech[i].type)
                    || u.mech[i].clock_multiplier > 4 || u.mech[i].idle_method > 2
                    || u.mech[i].extend_image_policy > 2) {
                    snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
                    return fail(m);
                }
            }
        }
        snapshot_module_close(m);
    }
    // A unit that is to run needs its ROM and its CPU and chip modules.
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        const unit_record_t &u = units[dnr];
        if (!u.present || !u.flag || u.mech[0].type == 0) {
            continue;
        }
        // A ROM carried by the snapshot is enough on its own; the ROM file is asked for only when
        // the snapshot has none.
        bool rom = module_present(s, "DRIVEROM", dnr) || drive_rom_type_loaded(u.mech[0].type);
        if (!rom || !module_present(s, "DRIVECPU", dnr)
            || (via1d1541_fitted(u.mech[0].type) && !module_present(s, "1541VIA1D", dnr))
            || (via2d_fitted(u.mech[0].type) && !module_present(s, "VIA2D", dnr))) {
            snapshot_set_error(SNAPSHOT_MODULE_NOT_FOUND_ERROR);
            return -1;
        }
    }
    return 0;
}

// Copies only what can be set before the unit is enabled. The clocks, the head position and the
// head offset are left out on purpose: drive_snapshot_read_module sets them after drive_enable.
// The rotation goes into snap_rotation and takes effect with drive_rotation_load_state.
void apply_mech(drive_t *d, const mech_record_t &o)
{
    d->byte_ready_edge = o.byte_ready_edge;
    d->extend_image_policy = o.extend_image_policy;
    d->read_value = o.read_value;
    d->write_value = o.write_value;
    d->read_only = o.read_only;
    d->req_ref_cycles = o.req_ref_cycles;
    d->byte_ready_level = o.byte_ready_level;
    d->byte_ready_active = o.byte_ready_active;
    d->snap_rotation = o.rot;
}

}  // namespace

// Saves in stages: the vdrive state, one "DRIVE%i" module for every unit, the CPU and chip modules
// of the units that run, then the disks and ROMs if asked for. The flags gathered in the first
// loop steer the later ones. Any failure ends the save with -1.
int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms)
{
    if (vdrive_snapshot_module_write(s) < 0) {
        return -1;
    }
    // The flush and the saving of the rotation state come before the first module is created,
    // because write_mech reads snap_rotation rather than asking the rotation code for each field.
    drive_flush_all();
    int zones[NUM_DISK_UNITS];
    drive_rotation_save_state(zones);
    int flags[NUM_DISK_UNITS] = {0, 0, 0, 0};
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        drive_unit_context_t *unit = drive_unit_context[dnr];
        std::string name = "DRIVE" + std::to_string(dnr + 8);
        snapshot_module_t *m = snapshot_module_create(s, name.c_str(), DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
        if (m == nullptr) {
            return -1;
        }
        // The count tells the reader how many mechanism records follow, and later whether to look
        // for a second disk.
        unsigned int count = drive_unit_is_dual(dnr + 8) ? 2 : 1;
        flags[dnr] = unit->drives[0]->true_emulation ? 1 : 0;
        int video = 0;
        resources_get_int("MachineVideoStandard", &video);
        if (snapshot_module_write_byte(m, (uint8_t)flags[dnr]) < 0
            || snapshot_module_write_byte(m, (uint8_t)count) < 0) {
            return fail(m);
        }
        // A unit without true emulation still gets its module, holding only the flag and the
        // count. On reading, that switches the unit's setting off.
        if (flags[dnr]) {
            if (snapshot_module_write_dword(m, (uint32_t)video) < 0) {
                return fail(m);
            }
            for (unsigned int i = 0; i < count; ++i) {
                if (write_mech(m, unit->drives[i]) < 0) {
                    return fail(m);
                }
            }
        }
        if (snapshot_module_close(m) < 0) {
            return -1;
        }
    }
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        drive_unit_context_t *unit = drive_unit_context[dnr];
        if (!flags[dnr] || !unit->enabled) {
            continue;
        }
        // These three types go through the 65C02 version of the CPU module. The reader picks with
        // the same test, so a type added here has to be added there as well.
        bool cmos = unit->type == DRIVE_TYPE_2000 || unit->type == DRIVE_TYPE_4000 || unit->type == DRIVE_TYPE_CMDHD;
        int cpu_rc = cmos ? drivecpu65c02_snapshot_write_module(unit, s) : drivecpu_snapshot_write_module(unit, s);
        if (cpu_rc < 0 || via1d1541_snapshot_write_module(unit, s) < 0
            || via2d_snapshot_write_module(unit, s) < 0 || write_cia(unit, s) < 0
            || (has_wd1770(unit) && wd1770_snapshot_write_module(unit->wd1770, s) < 0)
            || write_fd(unit, s) < 0 || write_cmdhd(unit, s) < 0 || ieeedrive_snapshot_write(unit, s) < 0) {
            return -1;
        }
    }
    if (save_disks) {
        for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
            drive_t *d = drive_unit_context[dnr]->drives[0];
            if (!flags[dnr]) {
                continue;
            }
            // Drive 0 is saved in just one form: GCR if such an image is loaded, else P64, else
            // sectors. The choice is not recorded; the reader asks for all three.
            if (d->gcr_image_loaded) {
                if (drive_image_snapshot_write_gcr(s, d, dnr) < 0) {
                    return -1;
                }
            } else if (d->p64_image_loaded) {
                if (drive_image_snapshot_write_p64(s, d, dnr) < 0) {
                    return -1;
                }
            } else if (drive_image_snapshot_write_sectors(s, drive_unit_context[dnr], dnr, 0) < 0) {
                return -1;
            }
            // A dual unit's second disk goes under its own name.
            if (drive_unit_is_dual(dnr + 8) && drive_image_snapshot_write_sectors(s, drive_unit_context[dnr], dnr, 1) < 0) {
                return -1;
            }
        }
    }
    if (save_roms) {
        for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
            drive_unit_context_t *unit = drive_unit_context[dnr];
            // The ROM module does more than hold bytes: read_units and the ROM expectation on the
            // reading side look for it to accept a unit whose ROM file is missing.
            if (flags[dnr] && unit->enabled && drive_rom_snapshot_write(unit, s) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

// Restores in a fixed order: check all records, set types and unit fields, load CPU and chip
// modules, then disks and ROMs, enable the units, and last put back what enabling disturbs. Each
// stage needs the one before it, such as the chips of the right type before their modules are
// read.
int drive_snapshot_read_module(struct snapshot_s *s)
{
    drive_flush_all();
    // Static, so the function must not be entered again while it runs. read_units clears each
    // entry before filling it, so nothing is carried over from an earlier read.
    static unit_record_t units[NUM_DISK_UNITS];
    if (read_units(s, units) < 0) {
        return -1;
    }
    // A unit whose ROM the snapshot carries takes its type without a ROM
    // file; the bytes come from "DRIVEROM%u" at the end.
    struct rom_expectation_t {
        rom_expectation_t(const unit_record_t *u, snapshot_t *s)
        {
            for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
                bool carried = u[dnr].flag && module_present(s, "DRIVEROM", dnr);
                drive_rom_snapshot_expect(dnr, carried ? u[dnr].mech[0].type : 0);
            }
        }
        ~rom_expectation_t()
        {
            for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
                drive_rom_snapshot_expect(dnr, 0);
            }
        }
    } expectation(units, s);
    int zones[NUM_DISK_UNITS] = {0, 0, 0, 0};
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        const unit_record_t &u = units[dnr];
        drive_unit_context_t *unit = drive_unit_context[dnr];
        std::string setting = "Drive" + std::to_string(dnr + 8) + "TrueEmulation";
        // A unit the snapshot does not mention has its true emulation switched off rather than
        // left as it was.
        if (!u.present) {
            resources_set_int(setting.c_str(), 0);
            continue;
        }
        // Starts at -1, which no flag byte can equal, so the setting is written even when its
        // present value cannot be read.
        int current = -1;
        resources_get_int(setting.c_str(), &current);
        if (current != u.flag) {
            resources_set_int(setting.c_str(), u.flag);
        }
        if (!u.flag) {
            continue;
        }
        const mech_record_t &m0 = u.mech[0];
        if (m0.type != unit->type) {
            drive_restore_type(dnr, (int)m0.type);
        }
        // Type 0 means no drive: the unit is disabled, the machine is told, and none of the
        // remaining fields is applied.
        if (m0.type == 0) {
            drive_disable(unit);
            machine_bus_status_drivetype_set(dnr + 8, 0);
            continue;
        }
        // The setting says what the unit runs (in network play its change
        // goes to the peers first, so the unit takes the method directly).
        unit->idle_method = m0.idle_method;
        resources_set_int(("Drive" + std::to_string(dnr + 8) + "IdleMethod").c_str(), m0.idle_method);
        unit->parallel_cable = m0.parallel_cable;
        // Turns a stored 0 into 1. The multiplier must be in place before
        // drive_sync_factor_update, which gets nothing but the unit to work from.
        unit->clock_multiplier = m0.clock_multiplier > 0 ? m0.clock_multiplier : 1;
        drive_sync_factor_update(unit);
        drive_mem_init(unit);
        drive_rom_setup_idle_trap(unit);
        for (unsigned int i = 0; i < u.count; ++i) {
            apply_mech(unit->drives[i], u.mech[i]);
        }
        zones[dnr] = (int)m0.speed_zone;
        // Set directly, not through drive_enable, so that the loops below take the unit in. The
        // real enabling waits until CPU, chips, disks and ROM have been loaded.
        unit->enabled = 1;
    }
    // The cables of units 8 and 9 come back released; the drives' ports put
    // their bytes on them again when they next write.
    for (unsigned int dnr = 0; dnr < 2; ++dnr) {
        parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, 0xff, 0, dnr);
    }
    // Must follow apply_mech, which put the saved rotation into snap_rotation.
    drive_rotation_load_state(zones);
    // The bit rate's clock follows the restored clock multiplier.
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        if (units[dnr].flag) {
            drive_rotation_get(dnr)->double_speed = drive_unit_context[dnr]->clock_multiplier == 2 ? 1 : 0;
        }
    }
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        drive_unit_context_t *unit = drive_unit_context[dnr];
        if (!units[dnr].flag || !unit->enabled) {
            continue;
        }
        // Same test and same order of modules as in the writer. The helpers for CIA, FD and CMD HD
        // parts return success for units that lack them.
        bool cmos = unit->type == DRIVE_TYPE_2000 || unit->type == DRIVE_TYPE_4000 || unit->type == DRIVE_TYPE_CMDHD;
        int cpu_rc = cmos ? drivecpu65c02_snapshot_read_module(unit, s) : drivecpu_snapshot_read_module(unit, s);
        if (cpu_rc < 0 || via1d1541_snapshot_read_module(unit, s) < 0
            || via2d_snapshot_read_module(unit, s) < 0 || read_cia(unit, s) < 0
            || (has_wd1770(unit) && wd1770_snapshot_read_module(unit->wd1770, s) < 0)
            || read_fd(unit, s) < 0 || read_cmdhd(unit, s) < 0 || ieeedrive_snapshot_read(unit, s) < 0) {
            return -1;
        }
    }
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        drive_t *d = drive_unit_context[dnr]->drives[0];
        if (!units[dnr].flag) {
            continue;
        }
        // All three forms are tried, since the snapshot does not say which one was saved.
        if (drive_image_snapshot_read_sectors(s, drive_unit_context[dnr], dnr, 0) < 0
            || drive_image_snapshot_read_gcr(s, d, dnr) < 0 || drive_image_snapshot_read_p64(s, d, dnr) < 0) {
            return -1;
        }
        // Goes by the stored count, the same number that told the writer's mechanism records
        // apart, not by the unit's present type.
        if (units[dnr].count == 2 && drive_image_snapshot_read_sectors(s, drive_unit_context[dnr], dnr, 1) < 0) {
            return -1;
        }
    }
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        drive_unit_context_t *unit = drive_unit_context[dnr];
        if (units[dnr].flag && unit->enabled && drive_rom_snapshot_read(unit, s) < 0) {
            return -1;
        }
    }
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        drive_unit_context_t *unit = drive_unit_context[dnr];
        const unit_record_t &u = units[dnr];
        if (!u.flag || unit->type == 0) {
            continue;
        }
        // The CPU module holds where the CPU stands against the machine.
        uint64_t stop_clk = unit->cpu->stop_clk;
        uint64_t last_clk = unit->cpu->last_clk;
        uint64_t accum = unit->cpu->cycle_accum;
        drive_enable(unit);
        unit->cpu->stop_clk = stop_clk;
        unit->cpu->last_clk = last_clk;
        unit->cpu->cycle_accum = accum;
        drive_t *d = unit->drives[0];
        // Set after drive_enable, because enabling attaches the images again and these clocks
        // belong to the saved attach, not to that one.
        d->attach_clk = u.mech[0].attach_clk;
        d->detach_clk = u.mech[0].detach_clk;
        d->attach_detach_clk = u.mech[0].attach_detach_clk;
        unsigned int pos = u.mech[0].position;
        unsigned int side = 0;
        bool two_sided = unit->type == DRIVE_TYPE_1570 || unit->type == DRIVE_TYPE_1571
                         || unit->type == DRIVE_TYPE_1573;
        // Undoes the folding done in write_mech. A stored 120 gives side 1 and half track 36,
        // while 36 stays on side 0. The limit is 86 because side 1 begins at half track 2, that is
        // 84 + 2. Types not listed take the number as the half track itself.
        if (two_sided && pos >= 86) {
            side = 1;
            pos -= 84;
        }
        unsigned int keep = u.mech[0].head_offset;
        drive_select_half_track((int)pos, side, d);
        // Done after the half track is selected, as the limit is the size of that track. With a
        // track_size of 7692 bytes there are 61536 bits, so a saved 61540 becomes 4. A track size
        // of 0 would divide by zero, so the saved offset is then taken unchanged.
        d->head_offset = (int)(d->track_size != 0 ? keep % (d->track_size * 8) : keep);
        int video = 0;
        // The setting is written only when it can be read and differs, which avoids a needless
        // change of video standard for each unit.
        if (resources_get_int("MachineVideoStandard", &video) == 0 && video != (int)u.video_standard) {
            resources_set_int("MachineVideoStandard", (int)u.video_standard);
        }
    }
    // Enabling re-attached the images: the disk under the head and the read
    // circuit come back as they were saved.
    drive_rotation_load_state(zones);
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        const unit_record_t &u = units[dnr];
        drive_unit_context_t *unit = drive_unit_context[dnr];
        if (!u.flag || unit->type == 0) {
            continue;
        }
        // Repeated after the second load for the same reason as after the first: the bit rate has
        // to match the restored multiplier.
        drive_rotation_get(dnr)->double_speed = unit->clock_multiplier == 2 ? 1 : 0;
        drive_t *d = unit->drives[0];
        // apply_mech set these four before, but attaching the images again may have changed them,
        // so they are written once more from the record.
        d->read_value = u.mech[0].read_value;
        d->byte_ready_edge = u.mech[0].byte_ready_edge;
        d->byte_ready_level = u.mech[0].byte_ready_level;
        d->req_ref_cycles = u.mech[0].req_ref_cycles;
    }
    drive_sound_reset();
    // Runs once all units hold their restored state. The vdrive state, written first, is read
    // last; modules are opened by name, so the reader need not follow the order of writing.
    iec_cpu_bus_update();
    return vdrive_snapshot_module_read(s);
}
