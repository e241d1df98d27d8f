// True drives. The unit contexts exist, but no drive is emulated yet: every
// unit stays disabled and no image goes to a true drive.
#include "drive/drive.h"

#include "drive/drivesound.h"

#include "framework/lib.h"
#include "monitor/monitor.h"
#include "storage/vdrive_snapshot.h"

// The factory drive type of unit 8; the other units have none.
#define DRIVE_TYPE_1542 1542

// Owns the table of the four unit contexts and answers the drive calls of the rest of the emulator
// from it. drive_unit_contexts_new fills the table, drive_setup_all then gives each context a
// monitor interface, and drive_shutdown frees both. The setup skips empty slots, so it has to run
// after the creation. The lookups by index return null or 0 for an index out of range or an empty
// slot. Snapshot calls are handed on to the virtual drives.
drive_unit_context_t *drive_unit_context[NUM_DISK_UNITS] = {nullptr, nullptr, nullptr, nullptr};

void drive_unit_contexts_new(void)
{
    for (int i = 0; i < NUM_DISK_UNITS; ++i) {
        // Filled slots are kept, so a second call neither leaks a context nor resets its state.
        if (drive_unit_context[i] == nullptr) {
            // The zeroed block leaves enable at 0 and the pointers null. drive_setup_all relies on
            // the null monitor_interface.
            drive_unit_context[i] =
                static_cast<drive_unit_context_t *>(lib_calloc(1, sizeof(drive_unit_context_t)));
            drive_unit_context[i]->mynumber = i;
            drive_unit_context[i]->unit_index = (uint32_t)i;
            drive_unit_context[i]->type = i == 0 ? DRIVE_TYPE_1542 : 0;
        }
    }
}

void drive_setup_all(void)
{
    for (int i = 0; i < NUM_DISK_UNITS; ++i) {
        drive_unit_context_t *unit = drive_unit_context[i];
        // The null test lets this run again without replacing an interface that is already in use.
        if (unit != nullptr && unit->monitor_interface == nullptr) {
            unit->monitor_interface = monitor_interface_new();
        }
    }
}

int drive_init(void)
{
    return 0;
}

void drive_shutdown(void)
{
    for (int i = 0; i < NUM_DISK_UNITS; ++i) {
        if (drive_unit_context[i] != nullptr) {
            // The interface goes first, as its pointer is stored in the context freed next.
            // Clearing the slot makes the lookups return null and lets drive_unit_contexts_new
            // fill it again.
            monitor_interface_destroy(drive_unit_context[i]->monitor_interface);
            lib_free(drive_unit_context[i]);
            drive_unit_context[i] = nullptr;
        }
    }
}

int drive_resources_init(void)
{
    return drive_sound_resources_init();
}

int drive_cmdline_options_init(void)
{
    return drive_sound_cmdline_options_init();
}

void drive_resources_shutdown(void)
{
}

void drive_reset(void)
{
}

struct monitor_interface_s *drive_cpu_monitor_interface_get(unsigned int dnr)
{
    // The range test must stand before the table access. dnr is unsigned, so a caller's -1 arrives
    // as a huge value and is caught too.
    if (dnr >= NUM_DISK_UNITS || drive_unit_context[dnr] == nullptr) {
        return nullptr;
    }
    return drive_unit_context[dnr]->monitor_interface;
}

void drive_cpu_execute_all(uint64_t clk_value)
{
    (void)clk_value;
}

void drive_cpu_execute_one(drive_unit_context_t *unit, uint64_t clk_value)
{
    (void)unit;
    (void)clk_value;
}

void drive_vsync_hook(void)
{
}

void drive_set_clock_ratio(long cycles_per_second)
{
    (void)cycles_per_second;
}

void drive_image_flush_all(void)
{
}

int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms)
{
    (void)save_disks;
    (void)save_roms;
    // Neither save_disks nor save_roms reaches the virtual drives' writer; its result is returned
    // unchanged.
    return vdrive_snapshot_module_write(s);
}

int drive_snapshot_read_module(struct snapshot_s *s)
{
    return vdrive_snapshot_module_read(s);
}

int machine_drive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    (void)image;
    (void)unit;
    (void)drive;
    // Anything but 0 tells the caller that no drive model took the image.
    return -1;
}

void machine_drive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    (void)image;
    (void)unit;
    (void)drive;
}

void machine_drive_flush(void)
{
}

int drive_get_type(unsigned int dnr)
{
    // 0 is also the type of a unit without a drive, so callers cannot tell that from a bad index.
    if (dnr >= NUM_DISK_UNITS || drive_unit_context[dnr] == nullptr) {
        return 0;
    }
    return drive_unit_context[dnr]->type;
}

bool drive_unit_is_dual(unsigned int unit)
{
    (void)unit;
    return false;
}

void drive_cpu_trigger_reset(unsigned int dnr)
{
    (void)dnr;
}

void drive_set_disk_memory(uint8_t *id, unsigned int track, unsigned int sector,
                           drive_unit_context_t *unit)
{
    (void)id;
    (void)track;
    (void)sector;
    (void)unit;
}

void drive_set_last_read(unsigned int track, unsigned int sector, uint8_t *buffer,
                         drive_unit_context_t *unit)
{
    (void)track;
    (void)sector;
    (void)buffer;
    (void)unit;
}

void dolphindos3_parallel_cable_strobe(drive_unit_context_t *unit)
{
    (void)unit;
}
