// Attaching disk images to units 8 to 11 and choosing each unit's bus device.
#include "storage/autostart/attach.h"

#include <cstring>
#include <string>

#include "drive/core/drive.h"
#include "drive/gcr/p64.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/events/event.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "framework/events/network.h"
#include "framework/settings/resources.h"
#include "storage/autostart/attach_deps.h"
#include "storage/disk/diskimage.h"
#include "storage/autostart/fliplist.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrive_internal_image.h"
#include "storage/vdrive/vdrive_snapshot.h"
#include "ui/core/ui.h"

namespace {

#define FIRST_UNIT 8
#define NUM_UNITS 4
#define EVENT_ATTACHDISK 6

// FileSystemDevice values.
#define BACKEND_VDRIVE 0
#define BACKEND_FS 1
#define BACKEND_REAL 2
#define BACKEND_IMAGE 4

// The state of one unit. The vdrive is allocated by file_system_init and freed by
// file_system_shutdown; a null one means the unit is not set up, and much of the code tests for
// that.
struct unit_t {
    serial_t *serial;
    vdrive_t *vdrive;
    int backend;
    // The wanted mode for each drive, read when an image is attached. Changing it does not alter
    // an image that is already open.
    int read_only[2];
    // What each slot holds, whichever of the drives took it: a DHD the
    // virtual drive cannot read (an empty one, for an installation) is the
    // CMD HD's alone.
    disk_image_t *images[2];
};

unit_t units[NUM_UNITS];
log_t attach_log = LOG_DEFAULT;

bool default_playback_active(void)
{
    return event_playback_active();
}

bool default_network_connected(void)
{
    return network_connected();
}

const attach_hooks_t default_hooks = {
    default_playback_active, default_network_connected, network_attach_image,
    network_event_record,    event_record,              event_record_attach_image,
};
// The calls for playback, network and event recording go through this table, so
// file_system_set_hooks can replace them all at once.
attach_hooks_t hooks = default_hooks;

bool unit_valid(unsigned int unit)
{
    return unit >= FIRST_UNIT && unit < FIRST_UNIT + NUM_UNITS;
}

// Does no range check: unit 8 is index 0 and 11 is index 3, while 7 would wrap to a huge index.
// Callers must have checked the unit first.
unit_t &unit_of(unsigned int unit)
{
    return units[unit - FIRST_UNIT];
}

void install_vdrive(unsigned int unit)
{
    if (vdrive_iec_attach(unit, "CBM Disk Drive") != 0) {
        log_error(attach_log, "Could not initialize vdrive emulation for device #%u.", unit);
    }
}

void install_fsdevice(unsigned int unit)
{
    for (unsigned int drive = 0; drive < 2; ++drive) {
        if (fsdevice_attach(unit, drive, "FS Drive") != 0) {
            log_error(attach_log, "Could not initialize FS drive for device #%u.", unit);
        }
    }
}

void record_detach_event(unsigned int unit)
{
    uint8_t data[2] = {(uint8_t)unit, 0};
    hooks.event_record(EVENT_ATTACHDISK, data, sizeof data);
}

// Empties a slot if it holds an image. file_system_release_image clears the slot's pointer and
// frees the image, so the image must not be used afterwards. The unit and drive must already be
// valid.
void release_slot(unsigned int unit, unsigned int drive)
{
    unit_t &u = unit_of(unit);
    disk_image_t *image = u.images[drive];
    if (image != nullptr) {
        file_system_release_image(image, u.vdrive, unit, drive);
        ui_display_drive_current_image(unit - FIRST_UNIT, drive, "");
    }
}

// Another slot of units 8 to 11 holding the same file, as "unit:drive".
bool mounted_elsewhere(unsigned int unit, unsigned int drive, const char *path,
                       unsigned int *holder_unit, unsigned int *holder_drive)
{
    for (unsigned int u = FIRST_UNIT; u < FIRST_UNIT + NUM_UNITS; ++u) {
        for (unsigned int d = 0; d < 2; ++d) {
            // The slot being attached to is skipped, so the same file can be attached there again.
            if (u == unit && d == drive) {
                continue;
            }
            const char *name = file_system_get_disk_name(u, d);
            if (name != nullptr && name[0] != '\0' && archdep_real_path_equal(name, path)) {
                *holder_unit = u;
                *holder_drive = d;
                return true;
            }
        }
    }
    // The holder outputs are written only when a match is found.
    return false;
}

// The probe reads a P64 file into a pulse-stream record of its own; the
// attached record starts without one (a true drive lends its own).
void probe_p64_attach(disk_image_t *image)
{
    // The record belongs to the probe alone, and each call must be matched by probe_p64_discard.
    auto *p64 = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
    p64_image_init(p64);
    image->p64 = p64;
}

void probe_p64_discard(disk_image_t *image)
{
    if (image->p64 != nullptr) {
        p64_image_destroy(image->p64);
        lib_free(image->p64);
        // Cleared so that the image goes on without a dangling pointer, and so that a second call
        // does nothing.
        image->p64 = nullptr;
    }
}

// Closes and frees an image that no consumer holds.
void discard_image(disk_image_t *image)
{
    // The file is closed while its media description and record still exist; the record itself
    // goes last.
    disk_image_close(image);
    disk_image_media_destroy(image);
    disk_image_destroy(image);
}

// Checks the request, opens the file on a new record, empties the slot and offers the image to
// three consumers. It succeeds if at least one takes it. A failure before the slot is emptied
// keeps the old image; a later one leaves the slot empty.
int attach_disk_internal(unsigned int unit, unsigned int drive, const char *path)
{
    // Also refuses units outside 8 to 11, so unit_of can be used from here on. A valid unit is
    // refused too until file_system_init has run.
    if (file_system_get_vdrive(unit) == nullptr) {
        return -1;
    }
    unit_t &u = unit_of(unit);
    // Only the serial side is switched here. The configured value in u.backend stays as it is.
    serial_device_set_backend(BACKEND_IMAGE, unit);

    if (path == nullptr || path[0] == '\0') {
        log_error(attach_log, "No name, cannot attach floppy image.");
        return -1;
    }
    if (drive > 1) {
        log_error(attach_log, "Cannot attach to unit %u drive %u.", unit, drive);
        return -1;
    }
    unsigned int holder_unit = 0;
    unsigned int holder_drive = 0;
    if (mounted_elsewhere(unit, drive, path, &holder_unit, &holder_drive)) {
        log_error(attach_log, "`%s' is already mounted on drive %u:%u", path, holder_unit,
                  holder_drive);
        return -1;
    }

    // Probe on a temporary record; the slot's old image stays until the new
    // file is known to be an image.
    disk_image_t *image = disk_image_new();
    probe_p64_attach(image);
    // The mode is set on the record before the file is opened, so that the open can take it into
    // account.
    image->read_only = u.read_only[drive];
    image->device = DISK_IMAGE_DEVICE_FS;
    image->unit = unit;
    disk_image_media_create(image);
    disk_image_name_set(image, path);
    int opened = disk_image_open(image);
    // Done before the result is looked at, so the probe's record is freed on success and failure
    // alike.
    probe_p64_discard(image);
    // The file did not open, so only the media description and the record are freed, without a
    // close.
    if (opened < 0) {
        disk_image_media_destroy(image);
        disk_image_destroy(image);
        return -1;
    }

    // Frees the old image together with its name. path is still used below, so a caller must not
    // pass a pointer into that image; set_attach_device_readonly makes a copy for this reason.
    release_slot(unit, drive);

    // Each consumer is asked, even after another has taken the image, because several may use the
    // same record at once.
    int taken = 0;
    if (drive_image_attach(image, unit, drive) == 0) {
        taken = 1;
    }
    if (vdrive_attach_image(image, unit, drive, u.vdrive) == 0) {
        taken = 1;
    }
    if (machine_drive_image_attach(image, unit, drive) == 0) {
        taken = 1;
    }
    // No consumer holds the image, so it can be closed and freed directly, without the detach
    // calls of file_system_release_image.
    if (!taken) {
        discard_image(image);
        return -1;
    }
    // The slot now owns the image, until file_system_release_image frees it.
    u.images[drive] = image;

    install_vdrive(unit);
    fliplist_note_attached(unit, path);
    ui_display_drive_current_image(unit - FIRST_UNIT, drive, path);
    // The attach is recorded only if the virtual drive took the image. One held by the other
    // consumers alone leaves no event.
    if (vdrive_get_image(u.vdrive, drive) == image) {
        hooks.event_record_attach_image(unit, drive, path, (unsigned int)u.read_only[drive]);
    }
    return 0;
}

void detach_disk_internal(unsigned int unit, unsigned int drive)
{
    if (!unit_valid(unit) || drive > 1) {
        log_error(attach_log, "Cannot detach unit %u drive %u.", unit, drive);
    } else {
        release_slot(unit, drive);
        // With its image gone, the unit is served by the file-system device again.
        install_fsdevice(unit);
    }
    record_detach_event(unit);
}

// ---------------------------------------------------------------------------
// Settings.

int set_attach_device_readonly(int value, void *param)
{
    // Undoes RO_PARAM: unit 9, drive 1 is packed as 9 * 256 + 1 = 2305, which gives back 9 in the
    // high part and 1 in the low byte.
    unsigned int unit = (unsigned int)((uintptr_t)param >> 8);
    unsigned int drive = (unsigned int)((uintptr_t)param & 0xff);
    // Any non-zero value becomes 1, so the comparison below does not take 2 and 1 for different
    // modes.
    value = value ? 1 : 0;
    unit_t &u = unit_of(unit);
    if (u.read_only[drive] == value) {
        return 0;
    }
    // Settings can be applied before file_system_init has made the vdrive. There is no image then,
    // and the flag is simply stored.
    const char *name = u.vdrive != nullptr ? file_system_get_disk_name(unit, drive) : nullptr;
    if (name == nullptr || name[0] == '\0') {
        u.read_only[drive] = value;
        return 0;
    }
    // The image can only change its mode by attaching it again, which a
    // played-back recording does not allow: the flag stays as it was.
    if (hooks.playback_active()) {
        return -1;
    }
    // The name belongs to the image that the detach below frees, so it has to be copied first.
    std::string path(name);
    if (hooks.network_connected()) {
        uint8_t data[2] = {(uint8_t)unit, 0};
        hooks.network_event_record(EVENT_ATTACHDISK, data, sizeof data);
    } else {
        detach_disk_internal(unit, drive);
    }
    // Set between detach and attach, because attach_disk_internal reads the flag for the new
    // record. If the attach fails, the new flag stays and the failure is returned.
    u.read_only[drive] = value;
    // For drive 0 the attach goes through the network hook, and the result only says that it was
    // handed over. Drive 1 is attached locally.
    if (hooks.network_connected() && drive == 0) {
        hooks.network_attach_image(unit, path.c_str());
        return 0;
    }
    return attach_disk_internal(unit, drive, path.c_str());
}

void set_fs_device(unsigned int unit)
{
    unit_t &u = unit_of(unit);
    // Both images are released before the backend changes, so none stays attached to a unit that
    // now serves host files.
    release_slot(unit, 0);
    release_slot(unit, 1);
    u.backend = BACKEND_FS;
    serial_device_set_backend(BACKEND_FS, unit);
    install_fsdevice(unit);
}

int set_file_system_device(int value, void *param)
{
    unsigned int unit = (unsigned int)(uintptr_t)param;
    // The value 3 lies within the range but names no backend, so it is refused like any other
    // unknown number.
    if (!unit_valid(unit)
        || (value != BACKEND_VDRIVE && value != BACKEND_FS && value != BACKEND_REAL
            && value != BACKEND_IMAGE)) {
        return -1;
    }
    unit_t &u = unit_of(unit);
    if (u.backend == value) {
        return 0;
    }
    int old = u.backend;
    u.backend = value;
    // Before file_system_init there is no device to switch. The value is kept, and that function
    // reads it when it sets up the unit.
    if (u.vdrive == nullptr) {
        return 0;
    }
    // The real device is turned off before the new backend is set up.
    if (old == BACKEND_REAL) {
        serial_realdevice_disable();
    }
    switch (value) {
        case BACKEND_VDRIVE:
        case BACKEND_IMAGE:
            // Unlike set_fs_device, this branch releases no images, so attached ones stay in their
            // slots.
            serial_device_set_backend(value, unit);
            install_vdrive(unit);
            break;
        case BACKEND_REAL:
            if (serial_realdevice_enable() < 0) {
                log_warning(attach_log, "Falling back to fs device.");
            }
            set_fs_device(unit);
            break;
        default:
            set_fs_device(unit);
            break;
    }
    return 0;
}

// Packs both numbers into the setter's one pointer argument. The drive takes the low byte, so it
// must stay below 256.
#define RO_PARAM(unit, drive) (void *)(uintptr_t)((unit) * 256 + (drive))
// The arguments are turned into text as well as numbers, so they must be plain literals:
// RO_RESOURCE(8, 1) makes "AttachDevice8d1Readonly" and points at units[0].read_only[1].
#define RO_RESOURCE(unit, drive)                                                            \
    { "AttachDevice" #unit "d" #drive "Readonly", 0, RES_SHARING_SHARED, 0,                 \
      &units[(unit) - FIRST_UNIT].read_only[drive], set_attach_device_readonly,              \
      RO_PARAM(unit, drive) }
// The setter gets the bare unit number here, not the packed form that the read-only settings use.
#define FS_RESOURCE(unit)                                                                  \
    { "FileSystemDevice" #unit, BACKEND_FS, RES_SHARING_FIXED, BACKEND_FS,                 \
      &units[(unit) - FIRST_UNIT].backend, set_file_system_device, (void *)(uintptr_t)(unit) }

// The entries point straight into units, so a setter must keep the field itself up to date. The
// end marker has to stay last.
const resource_int_t resources_int[] = {
    RO_RESOURCE(8, 0), RO_RESOURCE(9, 0), RO_RESOURCE(10, 0), RO_RESOURCE(11, 0),
    RO_RESOURCE(8, 1), RO_RESOURCE(9, 1), RO_RESOURCE(10, 1), RO_RESOURCE(11, 1),
    FS_RESOURCE(8),    FS_RESOURCE(9),    FS_RESOURCE(10),    FS_RESOURCE(11),
    RESOURCE_INT_LIST_END
};

// Each option only sets a resource to a fixed or given value, and the names must match those built
// above. For unit 8, "-attach8ro" sets AttachDevice8d0Readonly to 1, and "-attach8d1rw" sets
// AttachDevice8d1Readonly to 0.
#define UNIT_OPTIONS(unit)                                                                   \
    { "-devicebackend" #unit, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,     \
      "FileSystemDevice" #unit, nullptr, "<Type>",                                           \
      "Set device type for device #" #unit " (0: None, 1: Filesystem, 2: Real device)",      \
      nullptr },                                                                             \
    { "-attach" #unit "ro", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,       \
      "AttachDevice" #unit "d0Readonly", (resource_value_t)1, nullptr,                       \
      "Attach disk image for drive #" #unit ":0 read only", nullptr },                       \
    { "-attach" #unit "rw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,       \
      "AttachDevice" #unit "d0Readonly", (resource_value_t)0, nullptr,                       \
      "Attach disk image for drive #" #unit ":0 read write (if possible)", nullptr },        \
    { "-attach" #unit "d1ro", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,     \
      "AttachDevice" #unit "d1Readonly", (resource_value_t)1, nullptr,                       \
      "Attach disk image for drive #" #unit ":1 read only", nullptr },                       \
    { "-attach" #unit "d1rw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,     \
      "AttachDevice" #unit "d1Readonly", (resource_value_t)0, nullptr,                       \
      "Attach disk image for drive #" #unit ":1 read write (if possible)", nullptr }

const cmdline_option_t cmdline_options[] = {
    UNIT_OPTIONS(8), UNIT_OPTIONS(9), UNIT_OPTIONS(10), UNIT_OPTIONS(11),
    CMDLINE_LIST_END
};

}  // namespace

void file_system_set_hooks(const attach_hooks_t *h)
{
    // The table is copied, so the caller's need not outlive the call. Null brings back the
    // defaults.
    hooks = h != nullptr ? *h : default_hooks;
}

int file_system_resources_init(void)
{
    return resources_register_int(resources_int);
}

int file_system_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// Makes a vdrive for each unit and applies the backend chosen in the settings. Until it has run,
// attaching fails and changed settings are only stored.
void file_system_init(void)
{
    attach_log = log_open("Attach");
    vdrive_internal_init();
    vdrive_snapshot_init();
    for (unsigned int device = 0; device < 8; ++device) {
        serial_device_set_backend(BACKEND_IMAGE, device);
    }
    for (unsigned int unit = FIRST_UNIT; unit < FIRST_UNIT + NUM_UNITS; ++unit) {
        unit_t &u = unit_of(unit);
        u.serial = serial_device_get(unit);
        // A vdrive from an earlier call is kept, so calling this again neither leaks it nor loses
        // its images.
        if (u.vdrive == nullptr) {
            u.vdrive = static_cast<vdrive_t *>(lib_calloc(1, sizeof(vdrive_t)));
            // Set up before it is registered, so a lookup by unit never finds an unprepared
            // vdrive.
            vdrive_setup_unit(u.vdrive, unit);
            vdrive_register_unit(unit, u.vdrive);
        }
        if (u.backend == BACKEND_VDRIVE || u.backend == BACKEND_FS || u.backend == BACKEND_REAL) {
            serial_device_set_backend(u.backend, unit);
        }
        if (u.backend == BACKEND_VDRIVE) {
            install_vdrive(unit);
        } else {
            install_fsdevice(unit);
        }
    }
}

// Frees the vdrives but not the images. file_system_detach_disk_shutdown has to run before it, as
// that function skips units whose vdrive is gone.
void file_system_shutdown(void)
{
    for (unsigned int unit = FIRST_UNIT; unit < FIRST_UNIT + NUM_UNITS; ++unit) {
        unit_t &u = unit_of(unit);
        if (u.vdrive != nullptr) {
            // The registration is removed first, so no lookup can return the vdrive while it is
            // being freed.
            vdrive_register_unit(unit, nullptr);
            vdrive_release_unit(u.vdrive);
            lib_free(u.vdrive);
            u.vdrive = nullptr;
        }
        machine_bus_device_detach(unit);
    }
    fsdevice_shutdown();
}

int file_system_attach_disk(unsigned int unit, unsigned int drive, const char *filename)
{
    // During playback only the recorded events may change the disks, so a user's attach is
    // refused.
    if (hooks.playback_active()) {
        return -1;
    }
    // A return of 0 here means that the request was passed to the network hook, not that the image
    // is attached.
    if (hooks.network_connected() && drive == 0) {
        hooks.network_attach_image(unit, filename);
        return 0;
    }
    return attach_disk_internal(unit, drive, filename);
}

void file_system_detach_disk(unsigned int unit, unsigned int drive)
{
    if (hooks.playback_active()) {
        return;
    }
    // When connected, the detach is only recorded as a network event; the slot is not emptied by
    // this call.
    if (hooks.network_connected()) {
        uint8_t data[2] = {(uint8_t)unit, 0};
        hooks.network_event_record(EVENT_ATTACHDISK, data, sizeof data);
        return;
    }
    detach_disk_internal(unit, drive);
}

void file_system_detach_disk_all(void)
{
    for (unsigned int unit = FIRST_UNIT; unit < FIRST_UNIT + NUM_UNITS; ++unit) {
        // Units that were never set up are skipped. The others go through file_system_detach_disk,
        // so the playback and network rules hold here too.
        if (unit_of(unit).vdrive != nullptr) {
            file_system_detach_disk(unit, 0);
            file_system_detach_disk(unit, 1);
        }
    }
}

// Releases the images directly: it ignores playback and network state, records no event, leaves
// the display alone and installs no file-system device, since the program is ending.
void file_system_detach_disk_shutdown(void)
{
    for (unsigned int unit = FIRST_UNIT; unit < FIRST_UNIT + NUM_UNITS; ++unit) {
        unit_t &u = unit_of(unit);
        if (u.vdrive == nullptr) {
            continue;
        }
        if (u.backend == BACKEND_REAL) {
            serial_realdevice_disable();
            continue;
        }
        for (unsigned int drive = 0; drive < 2; ++drive) {
            disk_image_t *image = u.images[drive];
            if (image != nullptr) {
                file_system_release_image(image, u.vdrive, unit, drive);
            }
        }
    }
}

// Calls the internal functions, because the public ones refuse or ignore requests while playback
// is active.
void file_system_event_playback(unsigned int unit, unsigned int drive, const char *filename)
{
    if (filename != nullptr && filename[0] != '\0') {
        attach_disk_internal(unit, drive, filename);
    } else {
        detach_disk_internal(unit, drive);
    }
}

vdrive_t *file_system_get_vdrive(unsigned int unit)
{
    // The range is checked before unit_of indexes the array. Null can also come back for a valid
    // unit, if file_system_init has not made its vdrive, and then nothing is logged.
    if (!unit_valid(unit)) {
        log_error(attach_log, "Wrong unit %u for vdrive", unit);
        return nullptr;
    }
    return unit_of(unit).vdrive;
}

disk_image_t *file_system_get_image(unsigned int unit, unsigned int drive)
{
    // The order of the tests matters: the vdrive lookup proves the unit valid before the array is
    // indexed, and the drive is checked before it picks a slot.
    return file_system_get_vdrive(unit) != nullptr && drive < 2 ? unit_of(unit).images[drive] : nullptr;
}

// The returned text belongs to the image and is gone once the slot is released, so copy it to keep
// it. Null means an empty slot, a bad unit or drive, or an image that is not file-based.
const char *file_system_get_disk_name(unsigned int unit, unsigned int drive)
{
    disk_image_t *image = file_system_get_image(unit, drive);
    if (image == nullptr || image->device != DISK_IMAGE_DEVICE_FS) {
        return nullptr;
    }
    return disk_image_fsimage_name_get(image);
}

int file_system_bam_get_disk_id(unsigned int unit, unsigned int drive, uint8_t *id)
{
    return vdrive_bam_get_disk_id(unit, drive, id);
}

int file_system_bam_set_disk_id(unsigned int unit, unsigned int drive, const uint8_t *id)
{
    return vdrive_bam_set_disk_id(unit, drive, id);
}

// Takes the image away from its users and then frees it, so the caller's pointer is dead
// afterwards. With a drive above 1 nothing is done and the image stays with the caller.
void file_system_release_image(disk_image_t *image, vdrive_t *vdrive, unsigned int unit,
                               unsigned int drive)
{
    if (image == nullptr || drive > 1) {
        return;
    }
    // Only valid units have drives and a slot to clear. For any other unit, the vdrive passed in
    // is still handled and the image is still freed.
    if (unit_valid(unit)) {
        machine_drive_image_detach(image, unit, drive);
        drive_image_detach(image, unit, drive);
        // The slot may already hold another image or none, and then it is left alone.
        if (unit_of(unit).images[drive] == image) {
            unit_of(unit).images[drive] = nullptr;
        }
    }
    // The vdrive may have refused this image, so it is asked to detach only what it really holds.
    if (vdrive != nullptr && vdrive_get_image(vdrive, drive) == image) {
        vdrive_detach_image(image, unit, drive, vdrive);
    }
    // Comes last, because the detach calls above still need the open image.
    discard_image(image);
}
