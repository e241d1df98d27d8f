// The disk surfaces of a mechanism in a machine snapshot: "GCRIMAGE%u" (every
// half-track slot of the GCR surface and its layout per side) and
// "P64IMAGE%u" (the pulse streams in the P64 file format), %u the unit index.
// Readers take the whole module into local records, check it, and only then
// replace the mechanism's surface; the restored mechanism holds no image.
#pragma once

#include <cstdint>
#include <vector>

struct drive_s;
struct snapshot_s;

// A mechanism's surface as the modules carry it: every GCR slot with the
// half tracks per side, or the P64 pulse streams in the file format.
struct drive_image_surface_t {
    bool p64 = false;
    std::vector<std::vector<uint8_t>> slots;
    unsigned int per_side = 70;
    std::vector<uint8_t> p64_bytes;
};
// A copy of the mechanism's surface; false when it holds none (or a P64
// that does not serialise).
bool drive_image_surface_take(const struct drive_s *dptr, drive_image_surface_t &out);
// Puts the surface in place of the mechanism's, which then holds no image;
// -1 (the mechanism as it was) for a P64 that does not parse.
int drive_image_surface_put(struct drive_s *dptr, const drive_image_surface_t &in);

int drive_image_snapshot_write_gcr(struct snapshot_s *s, const struct drive_s *dptr,
                                   unsigned int dnr);
int drive_image_snapshot_write_p64(struct snapshot_s *s, const struct drive_s *dptr,
                                   unsigned int dnr);
// 0 restored, 1 the snapshot has no such module, -1 refused (snapshot error
// set); a refused module leaves the mechanism as it was.
int drive_image_snapshot_read_gcr(struct snapshot_s *s, struct drive_s *dptr, unsigned int dnr);
int drive_image_snapshot_read_p64(struct snapshot_s *s, struct drive_s *dptr, unsigned int dnr);

struct drive_unit_context_s;
struct disk_image_s;

// The disk in drive 0 or 1 of a unit: its mechanism's image, or the one its
// controller holds.
struct disk_image_s *drive_image_snapshot_unit_image(const struct drive_unit_context_s *unit,
                                                     unsigned int drive);
// "IMAGE%u" with the readable sectors of the disk in drive 0, or "NOIMAGE%u"
// without a disk (a disk of a type that cannot be imported writes neither);
// drive 1 of a dual unit writes "IMAGE%uD1" or "NOIMAGE%uD1".
int drive_image_snapshot_write_sectors(struct snapshot_s *s, const struct drive_unit_context_s *unit,
                                       unsigned int dnr, unsigned int drive);
// "NOIMAGE%u" detaches the unit's disks ("NOIMAGE%uD1" drive 1's); "IMAGE%u"
// attaches a new image file with the sectors to the drive. 0 done, 1 neither
// module, -1 refused.
int drive_image_snapshot_read_sectors(struct snapshot_s *s, struct drive_unit_context_s *unit,
                                      unsigned int dnr, unsigned int drive);
