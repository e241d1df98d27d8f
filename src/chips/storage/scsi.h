// SCSI bus, target side: up to seven disk targets (ids 0-6) with eight
// logical units each, every unit a host image of 512-byte blocks.
//
// The owner is the initiator's port. It sets sel and rst and calls
// scsi_process_control_lines, puts bytes on the data lines with scsi_set_bus
// and signals each ACK with scsi_process_ack, and reads back the data lines
// (scsi_get_bus) and bsy, cd, io and msg. The data lines are electrical
// levels, active low: the byte carried is their complement. The core has no
// timing of its own; every step happens inside the owner's call.
//
// Each ACK moves one byte: in the command and data-out phases it takes the
// byte the initiator put on the lines; in data in it puts the next byte on
// them (the first byte is there when the phase begins); in status and
// message in the byte is there when the phase begins and the ACK ends it.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

#define SCSI_PHASE_DATA_OUT    0
#define SCSI_PHASE_DATA_IN     1
#define SCSI_PHASE_COMMAND     2
#define SCSI_PHASE_STATUS      3
#define SCSI_PHASE_MESSAGE_OUT 4
#define SCSI_PHASE_MESSAGE_IN  5
#define SCSI_PHASE_BUS_FREE    16

#define SCSI_TARGETS 7
#define SCSI_LUNS 8
#define SCSI_IMAGES (SCSI_TARGETS * SCSI_LUNS)
#define SCSI_BLOCK_SIZE 512

// Sense keys and additional sense codes.
#define SCSI_SENSE_DATA_PROTECT    0x07
#define SCSI_SENSE_ILLEGAL_REQUEST 0x05
#define SCSI_ASC_OUT_OF_RANGE      0x21
#define SCSI_ASC_INVALID_FIELD     0x24
#define SCSI_ASC_INVALID_PARAMETER 0x26
#define SCSI_ASC_WRITE_PROTECTED   0x27

typedef struct scsi_context_s {
    const char *module_name;  // the owner's
    uint8_t phase;
    uint8_t target_id;        // 0xFF: none
    uint8_t data_bus;
    uint8_t owner_lines;      // the owner's, saved but not interpreted
    uint8_t bsy;
    uint8_t owner_input1;
    uint8_t selected;
    uint8_t sel;
    uint8_t rst;
    uint8_t owner_input2;
    uint8_t cd;
    uint8_t io;
    uint8_t msg;
    uint32_t position;
    uint32_t command_length;  // 6 or 10; 256 while idle
    uint32_t block;
    uint32_t blocks_left;
    uint32_t data_length;
    uint8_t link;
    uint8_t check;
    uint8_t lun;
    uint8_t opcode;
    uint8_t sense_key;
    uint8_t asc;
    uint8_t command[256];
    uint8_t data[SCSI_BLOCK_SIZE];
    uint8_t message_phase;    // status is followed by message in
    uint32_t size_override;   // blocks; 0: from the image file size
    uint32_t capacity_limit;
    uint32_t warned;
    FILE *images[SCSI_IMAGES];  // index lun | id << 3
    uint8_t image_readonly[SCSI_IMAGES];  // opened for reading only: writes are refused
    void *owner;
    void (*format_hook)(struct scsi_context_s *);
    void (*read_hook)(struct scsi_context_s *);   // after each block read
    void (*write_hook)(struct scsi_context_s *);  // before each block write
} scsi_context_t;

void scsi_reset(scsi_context_t *scsi);

// 0, 1 when the file cannot be opened, 2 for an index above 55. An image that
// cannot be opened for writing is opened for reading; writes to it end with
// CHECK CONDITION (data protect).
int scsi_image_attach(scsi_context_t *scsi, unsigned int index, const char *path);
int scsi_image_detach(scsi_context_t *scsi, unsigned int index);
void scsi_image_detach_all(scsi_context_t *scsi);

uint8_t scsi_get_bus(scsi_context_t *scsi);
// 1 (the bus kept) while io is set: the target drives the lines.
int scsi_set_bus(scsi_context_t *scsi, uint8_t value);
void scsi_process_control_lines(scsi_context_t *scsi);
void scsi_process_ack(scsi_context_t *scsi);

// The data buffer from or to the current block of (target id, lun): 0, -1
// without a unit, -3 seek failure, -4 read or write failure.
int scsi_read_block(scsi_context_t *scsi);
int scsi_write_block(scsi_context_t *scsi);
// 0 with an image, 1 id or lun out of range, 2 no image.
int scsi_check_image(scsi_context_t *scsi);
uint32_t scsi_disk_size(scsi_context_t *scsi);

// Snapshot module named module_name, version 0.0 (images, hooks and the
// capacity limit are not saved).
int scsi_snapshot_write(scsi_context_t *scsi, struct snapshot_s *s);
int scsi_snapshot_read(scsi_context_t *scsi, struct snapshot_s *s);
