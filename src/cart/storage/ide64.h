// IDE64: a banked ROM with its own operating system, 32 KiB of RAM, two ATA
// buses of two drives each on image files, a DS1302 clock and, on the V4
// boards, an FT245 USB FIFO bridged to a TCP server and a clock port.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cart/core/c64carthooks_table.h"
#include "chips/storage/ata.h"

struct snapshot_s;

int ide64_resources_init(void);
void ide64_resources_shutdown(void);
int ide64_cmdline_options_init(void);

int ide64_bin_attach(const char *filename, uint8_t *rawcart);
int ide64_crt_attach(FILE *fd, uint8_t *rawcart);
void ide64_config_setup(const uint8_t *rawcart);
void ide64_config_init(void);
void ide64_reset(void);
void ide64_detach(void);
int ide64_snapshot_write_module(struct snapshot_s *s);
int ide64_snapshot_read_module(struct snapshot_s *s);

extern const cart_extra_hooks_t ide64_extra_hooks;

// The drive type and geometry of an image as the slot settings and, with
// autodetect, the image's own header or size give them.
struct ide64_geometry_result_t {
    int type;  // ata_drive_type_t
    ata_drive_geometry_t geometry;
};
ide64_geometry_result_t ide64_probe_geometry(const std::string &path, bool autodetect, int cylinders,
                                             int heads, int sectors);
// The same for a header already read (24 bytes, zeros past the end) and a
// file size, for a path of the given type.
ata_drive_geometry_t ide64_geometry_from_header(const uint8_t header[24], uint64_t file_size, int type,
                                                ata_drive_geometry_t settings);
