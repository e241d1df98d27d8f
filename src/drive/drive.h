// True drive emulation of units 8 to 11: what start-up, the machine layer and
// the bus glue call.
#pragma once

#include <cstdint>

struct cia_context_s;
struct disk_image_s;
struct drivecpu_context_s;
struct drivecpu_memory_s;
struct monitor_interface_s;
struct snapshot_s;
struct via_context_s;
struct wd1770_s;

#define NUM_DISK_UNITS 4

struct drive_unit_context_s;

// One disk mechanism of a unit.
typedef struct drive_s {
    int drive_number;                    // 0 or 1
    struct drive_unit_context_s *unit;
    int current_half_track;              // track n = half track 2n
    uint32_t byte_ready_edge;            // set by the rotation, taken by SO / VIA2
    uint32_t byte_ready_level;
} drive_t;

// The true drive of one unit.
typedef struct drive_unit_context_s {
    int mynumber;        // 0..3 for units 8..11
    unsigned int unit_index;  // 0..3
    uint64_t *clock;     // the unit's drive clock
    drive_t *drives[2];
    struct drivecpu_context_s *cpu;
    struct drivecpu_memory_s *cpu_memory;
    int enable;          // true drive emulation on
    int type;            // 0 none, 1540 .. 1581, 2000, 4000, 4844, ...
    unsigned int idle_method;        // 0 none, 1 skip cycles, 2 trap idle
    uint32_t idle_trap_address;      // 0xFFFFFFFF when none
    uint32_t idle_trap_target;
    int log;
    unsigned int ram_2000, ram_4000, ram_6000, ram_8000, ram_a000;
    uint8_t ram[0x10000];
    int parallel_cable;  // 0..4
    struct cia_context_s *cia1571;
    struct cia_context_s *cia1581;
    struct via_context_s *via1d1541;
    struct via_context_s *via4000;
    struct via_context_s *cmdhd_via[4];
    struct monitor_interface_s *monitor_interface;
    struct wd1770_s *wd1770;   // floppy controller of the 1570/1571 family and the 1581
} drive_unit_context_t;

extern drive_unit_context_t *drive_unit_context[NUM_DISK_UNITS];

void drive_unit_contexts_new(void);
void drive_setup_all(void);
int drive_init(void);
void drive_shutdown(void);
int drive_resources_init(void);
int drive_cmdline_options_init(void);
void drive_resources_shutdown(void);
void drive_reset(void);

struct monitor_interface_s *drive_cpu_monitor_interface_get(unsigned int dnr);
void drive_cpu_execute_all(uint64_t clk_value);
void drive_cpu_execute_one(drive_unit_context_t *unit, uint64_t clk_value);
void drive_vsync_hook(void);
void drive_set_clock_ratio(long cycles_per_second);
void drive_sound_init(void);
void drive_image_flush_all(void);

// What media attach and autostart ask of the true drives. No true drive
// takes an image yet.
// 0 when the unit's true drive takes the image.
int drive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive);
void drive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive);
// 0 when one of the machine's drive models takes the image.
int machine_drive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive);
void machine_drive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive);
// Writes back what the true drives hold of their images.
void machine_drive_flush(void);
// 0 when the image type fits the drive type of the unit index 0-3.
int drive_check_image_format(unsigned int format, unsigned int dnr);
int drive_image_type_to_drive_type(unsigned int type);
// The drive type of the unit index 0-3 (0 outside).
int drive_get_type(unsigned int dnr);
// A dual drive needs a drive number in front of a LOAD's file name.
bool drive_unit_is_dual(unsigned int unit);
void drive_cpu_trigger_reset(unsigned int dnr);
void drive_set_disk_memory(uint8_t *id, unsigned int track, unsigned int sector,
                           drive_unit_context_t *unit);
void drive_set_last_read(unsigned int track, unsigned int sector, uint8_t *buffer,
                         drive_unit_context_t *unit);

// The drive part of a machine snapshot; the virtual drives' modules go first.
int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms);
int drive_snapshot_read_module(struct snapshot_s *s);

// A drive CPU met a JAM opcode: 0 go on, 1 soft reset, 2 hard reset, 3 monitor.
int drive_jam(int mynumber, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Turns the disk of a mechanism up to the unit clock / restarts it.
void drive_rotation_advance(drive_t *drive);
void drive_rotation_reset(drive_t *drive);
// The unit's chips with its CPU.
void machine_drive_reset(drive_unit_context_t *unit);
void machine_drive_shutdown(drive_unit_context_t *unit);

void dolphindos3_parallel_cable_strobe(drive_unit_context_t *unit);
