// The PC8477 (FD-4000) and DP8473 (FD-2000) floppy controllers of the CMD FD
// drives: a uPD765-class controller with a command/result FIFO interface.
//
// The controller runs lazily: every register access first runs the current
// command on to the drive clock; head seeks run on an alarm of the drive
// CPU's alarm context. Of its four drive slots, slot 1 carries the unit's MFM
// mechanism, slot 0 only a motor line (on the FD-4000 the 2/4 MHz switch),
// slots 2 and 3 are empty.
#pragma once

#include <cstdint>
#include <string>

struct alarm_s;
struct disk_image_s;
struct drive_unit_context_s;
struct fd_drive_s;
struct snapshot_s;

// Phases.
#define PC8477_IDLE 0
#define PC8477_COMMAND 1
#define PC8477_EXEC_READ 2    // data to the host
#define PC8477_EXEC_WRITE 3   // data from the host
#define PC8477_EXEC 4         // no data
#define PC8477_RESULT 5

typedef struct pc8477_slot_s {
    struct fd_drive_s *fdd;  // NULL: no mechanism
    int seeking;
    int recalibrating;
    int pcn;
    int perpendicular;
    int steps;               // positive inwards
    int num;
    void (*motor)(void *data, int on);
    void *motor_data;
    int motor_on;
} pc8477_slot_t;

typedef struct pc8477_s {
    std::string name;        // "PC8477_%u"
    int cmd;
    int phase;
    int sub_state;
    int field_byte;          // ID byte index, or the state of the mark search
    struct drive_unit_context_s *owner;
    pc8477_slot_t drives[4];
    pc8477_slot_t *selected;
    struct alarm_s *seek_alarm;
    int seek_alarm_set;
    struct fd_drive_s *current;
    int interrupt;
    uint64_t last_clock;
    uint8_t st0, st1, st2;
    uint8_t hd_us;
    uint8_t dor, tdr;
    int srt, hut, hlt, nd;
    int rate;                // kbit/s
    int sector;
    int is_pc8477;
    int count;
    uint8_t fifo[24];
    int fifo_read, fifo_write, fifo_size, fifo_fill;
    uint8_t command_bytes[10];
    int command_count;
    int result_index, result_count;
    uint8_t results[10];
    uint8_t id[4];           // the C, H, R, N last read
} pc8477_t;

void pc8477_setup_context(struct drive_unit_context_s *unit);
void pc8477_init(struct drive_unit_context_s *unit);
void pc8477_shutdown(pc8477_t *pc);
void pc8477_reset(pc8477_t *pc, int is_pc8477);
int pc8477_irq(const pc8477_t *pc);

// Only address bits 0-2 count.
void pc8477_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t value);
uint8_t pc8477_read(struct drive_unit_context_s *unit, uint16_t addr);
uint8_t pc8477_peek(struct drive_unit_context_s *unit, uint16_t addr);
int pc8477_dump(struct drive_unit_context_s *unit, uint16_t addr);

// D1M, D2M, D4M and D81 only (else -1).
int pc8477_attach_image(struct disk_image_s *image, unsigned int unit);
int pc8477_detach_image(struct disk_image_s *image, unsigned int unit);

// Snapshot module "PC8477_%u", version 1.0 (the mechanism has its own).
int pc8477_snapshot_write_module(pc8477_t *pc, struct snapshot_s *s);
int pc8477_snapshot_read_module(pc8477_t *pc, struct snapshot_s *s);
