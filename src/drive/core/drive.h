// True drive emulation of units 8 to 11: the unit and mechanism records and
// what start-up, the machine layer and the bus glue call.
#pragma once

#include <cstdint>

#include "drive/gcr/driveimage.h"
#include "drive/gcr/rotation.h"
#include "framework/core/log.h"

struct cia_context_s;
struct disk_image_s;
struct gcr_image_s;
struct monitor_interface_s;
struct p64_image_s;
struct snapshot_s;
struct via_context_s;
struct wd1770_s;
struct pc8477_s;
struct cmdhd_context_s;
struct rtc_ds1216e_s;
struct drivecpu_context_s;
struct drivecpu_memory_s;

#define NUM_DISK_UNITS 4
#define DRIVE_ROM_SIZE 0x8000
#define DRIVE_RAM_SIZE 0x10000

// Drive type codes.
#define DRIVE_TYPE_NONE 0
#define DRIVE_TYPE_1540 1540
#define DRIVE_TYPE_1541 1541
#define DRIVE_TYPE_1542 1542
#define DRIVE_TYPE_1551 1551
#define DRIVE_TYPE_1570 1570
#define DRIVE_TYPE_1571 1571
#define DRIVE_TYPE_1573 1573
#define DRIVE_TYPE_1581 1581
#define DRIVE_TYPE_2000 2000
#define DRIVE_TYPE_4000 4000
#define DRIVE_TYPE_CMDHD 4844
#define DRIVE_TYPE_2031 2031
#define DRIVE_TYPE_2040 2040
#define DRIVE_TYPE_3040 3040
#define DRIVE_TYPE_4040 4040
#define DRIVE_TYPE_1001 1001
#define DRIVE_TYPE_8050 8050
#define DRIVE_TYPE_8250 8250
#define DRIVE_TYPE_9000 9000

// Idle methods ("Drive%iIdleMethod").
#define DRIVE_IDLE_NO_IDLE 0
#define DRIVE_IDLE_SKIP_CYCLES 1
#define DRIVE_IDLE_TRAP_IDLE 2

struct drive_unit_context_s;

// One disk mechanism of a unit.
typedef struct drive_s {
    int drive_number;                   // 0 or 1
    struct drive_unit_context_s *unit;  // the owning unit
    uint32_t led_status;                // bit 0 activity LED, bit 1 second LED
    uint64_t led_last_change_clk;
    uint64_t led_last_uptime_clk;
    uint64_t led_active_ticks;
    uint64_t led_last_pwm;
    int current_half_track;             // track n is half track 2n
    uint32_t side;
    uint32_t byte_ready_edge;           // set by the rotation, consumed by VIA2
    uint32_t byte_ready_level;
    int track_dirty;                    // the current track was written since write-back
    uint8_t write_value;                // the byte VIA2 port A presents to the head
    uint8_t *track_data;                // GCR bits of the current half track, or NULL
    uint32_t track_size;                // its bytes
    int head_offset;                    // bit position of the head in the track
    uint32_t read_write_mode;           // nonzero reading, 0 writing
    uint32_t byte_ready_active;         // bit 1 byte-ready output on, bit 2 motor on
    uint64_t attach_clk;                // drive clocks of the last attach, detach and
    uint64_t detach_clk;                // attach after detach (0: none pending)
    uint64_t attach_detach_clk;
    uint8_t read_value;                 // GCR byte last assembled by the read head
    drive_rotation_t snap_rotation;     // copy of the unit's rotation for snapshots
    uint32_t req_ref_cycles;            // sub-cycle ticks for the next advance (low 4 bits)
    int old_led_status;
    int old_half_track;
    int old_side;
    int complicated_image_loaded;       // the accurate rotation engine is used
    int gcr_image_loaded;
    int p64_image_loaded;
    int p64_dirty;
    int read_only;
    int extend_image_policy;            // 0 never, 1 ask, 2 always
    int extend_answer;                  // 0 no, 1 ask again, 2 yes
    struct disk_image_s *image;
    struct gcr_image_s *gcr;            // 168 half-track slots
    struct p64_image_s *p64;
    int rpm;                            // hundredths of a revolution per minute
    float wobble_phase;
    int wobble_offset;
    int wobble_frequency;
    int wobble_amplitude;
    uint32_t true_emulation;
} drive_t;

// The true drive of one unit.
typedef struct drive_unit_context_s {
    unsigned int unit_index;  // 0..3 for units 8..11
    uint64_t *clock;
    drive_t *drives[2];
    struct drivecpu_context_s *cpu;
    struct drivecpu_memory_s *cpu_memory;
    struct via_context_s *via1;
    struct via_context_s *via2;
    struct cia_context_s *cia_1571;
    struct cia_context_s *cia_1581;
    struct via_context_s *via_fd;
    struct wd1770_s *wd1770;   // floppy controller of the 1570/1571 family and the 1581
    struct pc8477_s *pc8477;   // floppy controller of the FD-2000/FD-4000
    struct rtc_ds1216e_s *rtc; // clock in the ROM socket of the FD-2000/FD-4000
    unsigned int rtc_save;     // "Drive%iRTCSave"
    struct via_context_s *via1_2031;   // the 2031's VIA on the IEEE-488 bus
    struct riot_context_s *riot1;      // IEEE-488 controller drives: data lines
    struct riot_context_s *riot2;      // handshake lines, ATN, LEDs
    struct parallel_bus_drive_ops_s *ieee_bus_ops;  // the unit's IEEE-488 lines
    struct cmdhd_context_s *cmdhd;     // the CMD HD hardware (every unit has one)
    uint32_t reset_button_mode;        // front-panel buttons held at the next reset
    unsigned int enabled;
    unsigned int type;
    int clock_multiplier;
    unsigned int idle_method;
    unsigned int parallel_cable;        // PARALLEL_CABLE_* of c64/c64bus.h
    unsigned int profdos, supercard, stardos, dolphindos3;  // DOS expansions fitted
    log_t log;
    unsigned int ram_2000, ram_4000, ram_6000, ram_8000, ram_a000;
    uint8_t rom[DRIVE_ROM_SIZE];
    int rom_loaded_type;
    uint8_t exec_rom[DRIVE_ROM_SIZE];
    uint32_t idle_trap_address;
    uint32_t idle_trap_target;
    uint8_t ram[DRIVE_RAM_SIZE];
    struct monitor_interface_s *monitor_interface;
} drive_unit_context_t;

extern drive_unit_context_t *drive_unit_context[NUM_DISK_UNITS];
extern int drive_log;

void drive_unit_contexts_new(void);
void drive_setup_all(void);
int drive_init(void);
void drive_shutdown(void);
int drive_resources_init(void);
// "Drive%iType" of unit index dnr as a snapshot read sets it: the images in
// the unit stay, where a change by the user takes them away.
int drive_restore_type(unsigned int dnr, int type);
int drive_cmdline_options_init(void);
void drive_resources_shutdown(void);
// The "Drive%iFixedSize" of unit index dnr in 512-byte blocks (for a CMD HD).
uint32_t drive_fixed_size_blocks(unsigned int dnr);
void drive_reset(void);

int drive_enable(drive_unit_context_t *unit);
void drive_disable(drive_unit_context_t *unit);
// Tells the status bar which units are on, their types and LED colours.
void drive_status_refresh(void);
void drive_set_no_type(drive_unit_context_t *unit);
int drive_change_type(unsigned int type, drive_unit_context_t *unit);
void drive_set_true_emulation(int value, unsigned int dnr);
bool drive_initialised(void);

void drive_step_head(int step, drive_t *drive);
void drive_select_half_track(int half_track, unsigned int side, drive_t *drive);
uint8_t drive_write_protect_line(drive_t *drive);
void drive_cpu_byte_ready_overflow(drive_unit_context_t *unit);
// A drive CPU met a JAM opcode: asked once until the unit's CPU is reset, and
// decided as the main CPU's JAM is (machine_jam_decide): JAM_NONE go on,
// JAM_RESET, JAM_HARD_RESET or JAM_MONITOR.
int drive_jam(int dnr, const char *format, ...) __attribute__((format(printf, 2, 3)));
// For the status bar, from the UI thread: whether the CPU of unit index 0-3
// stands on a JAM, and the text of its last JAM ("" before the first).
bool drive_is_jammed(int dnr);
const char *drive_jam_reason(int dnr);

struct monitor_interface_s *drive_cpu_monitor_interface_get(unsigned int dnr);
struct monitor_interface_s *drive_monitor_interface(unsigned int dnr);
void drive_cpu_execute_all(uint64_t clk_value);
void drive_cpu_execute_one(drive_unit_context_t *unit, uint64_t clk_value);
void drive_vsync_hook(void);
void drive_set_clock_ratio(long cycles_per_second);
void drive_sync_factor_update(drive_unit_context_t *unit);
void drive_sound_init(void);
void drive_image_flush_all(void);
void drive_flush_all(void);

// What media attach and autostart ask of the true drives.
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
// A reset with front-panel buttons held (CMD drives): bit set of modes.
void drive_reset_with_button(unsigned int dnr, unsigned int mode);
// The front-panel reset modes of the unit's type: 8 for the FDs, 7 for a CMD HD.
int drive_reset_button_modes(unsigned int dnr);
void drive_set_disk_memory(uint8_t *id, unsigned int track, unsigned int sector,
                           drive_unit_context_t *unit);
void drive_set_last_read(unsigned int track, unsigned int sector, uint8_t *buffer,
                         drive_unit_context_t *unit);

// The drive part of a machine snapshot; the virtual drives' modules go first.
int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms);
int drive_snapshot_read_module(struct snapshot_s *s);
// Around reading a machine snapshot: keep notes the disks of units 8-11 (the
// attached image files, the surfaces the mechanisms read), and after a
// refused snapshot, with the running machine read back from its backup
// (which carries no disks), give_back puts those disks into the drives
// again: 0 none had changed, 1 put back, -1 one could not be (its file is
// gone). drop forgets the notes.
void drive_snapshot_media_keep(void);
int drive_snapshot_media_give_back(void);
void drive_snapshot_media_drop(void);

// The unit's chips with its CPU.
void machine_drive_reset(drive_unit_context_t *unit);
void machine_drive_shutdown(drive_unit_context_t *unit);

// The computer strobed the cable: a CA1 edge on a Dolphin DOS 3 unit's PIA.
void dolphindos3_parallel_cable_strobe(drive_unit_context_t *unit);
