// Disk images in the true drives' mechanisms. A GCR mechanism takes G64, G71,
// P64, D64, D71 and D67 images: attaching loads the whole surface (GCR bits of
// every half track, or P64 pulses) and starts the disk-change sequence of the
// write-protect sense; a written track goes back into the image file when the
// head leaves it, at detach and at flush. Sector images grow past track 35 as
// "Drive%iExtendImagePolicy" decides.
#pragma once

struct disk_image_s;
struct drive_s;

// The "DriveImage" log channel (drive_init; opened on first use otherwise).
void drive_image_init(void);
// 0 when the true drive of unit 8-11 took the image (drive 0 or 1).
int drive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive);
int drive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive);
// Writes the current track back into the image when it was written.
void drive_track_flush(struct drive_s *dptr);
// The same, and a written P64 surface back into its file as a whole.
void drive_image_flush(struct drive_s *dptr);
// Half tracks per side of the mechanism's surface: 84 for a G71, else 70;
// a surface restored from a snapshot, without an image, keeps the layout it
// was saved with (drive_image_set_restored_layout).
unsigned int drive_image_half_tracks_per_side(const struct drive_s *dptr);
void drive_image_set_restored_layout(struct drive_s *dptr, unsigned int per_side);
// 0 when the image type fits the drive type of the unit index 0-3.
int drive_check_image_format(unsigned int format, unsigned int dnr);
// The drive type an image asks for (0 none).
int drive_image_type_to_drive_type(unsigned int type);
