// Images on a private virtual drive (unit 100), away from units 8 to 11.
#include "storage/vdrive/vdrive_internal_image.h"

#include "drive/core/drive.h"
#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive.h"

namespace {

// The number lies outside 8 to 11, so is_bus_unit is false for the drives opened here and closing
// may free them.
#define INTERNAL_UNIT 100

log_t internal_log = LOG_DEFAULT;

bool is_bus_unit(const vdrive_t *vdrive)
{
    return vdrive->unit >= 8 && vdrive->unit <= 11;
}

// Expects an image that is already closed or that failed to open. The P64 data was allocated
// separately by the open function, so it goes first, and its pointer is cleared before the destroy
// calls see the image.
void free_image(disk_image_t *image)
{
    if (image->p64 != nullptr) {
        p64_image_destroy(image->p64);
        lib_free(image->p64);
        image->p64 = nullptr;
    }
    disk_image_media_destroy(image);
    disk_image_destroy(image);
}

}  // namespace

void vdrive_internal_init(void)
{
    internal_log = log_open("VDrive Internal");
}

vdrive_t *vdrive_internal_open_fsimage(const char *path, unsigned int read_only)
{
    disk_image_t *image = disk_image_new();
    image->p64 = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
    p64_image_init(image->p64);
    image->read_only = (int)read_only;
    image->device = DISK_IMAGE_DEVICE_FS;
    disk_image_media_create(image);
    disk_image_name_set(image, path);
    if (disk_image_open(image) < 0) {
        free_image(image);
        log_error(internal_log, "Cannot open file `%s'", path);
        return nullptr;
    }

    auto *vdrive = static_cast<vdrive_t *>(lib_calloc(1, sizeof(vdrive_t)));
    vdrive_setup_unit(vdrive, INTERNAL_UNIT);
    vdrive->image = image;
    int attached = vdrive_attach_image(image, INTERNAL_UNIT, 0, vdrive);
    // A blank image opened for writing may not attach until it is formatted.
    if (attached == 0 || !read_only) {
        // When the attach is refused, drive 0 gets the image by hand, so that a later format or
        // close finds it in images[0].
        if (attached != 0) {
            vdrive->images[0] = image;
        }
        return vdrive;
    }
    // A read-only image that does not attach is of no use, so the drive record goes first, then
    // the image is closed and freed.
    vdrive_release_unit(vdrive);
    lib_free(vdrive);
    disk_image_close(image);
    free_image(image);
    return nullptr;
}

int vdrive_internal_close_disk_image(vdrive_t *vdrive)
{
    // Records of units 8 to 11 belong to the attach front end and must not be freed here; they
    // report success, as NULL does.
    if (vdrive == nullptr || is_bus_unit(vdrive)) {
        return 0;
    }
    disk_image_t *image = vdrive->images[0] != nullptr ? vdrive->images[0] : vdrive->image;
    if (image != nullptr) {
        vdrive_detach_image(image, INTERNAL_UNIT, 0, vdrive);
        if (disk_image_close(image) < 0) {
            return -1;
        }
        free_image(image);
    }
    vdrive_release_unit(vdrive);
    lib_free(vdrive);
    return 0;
}

int vdrive_internal_create_format_disk_image(const char *path, const char *name,
                                             unsigned int type)
{
    // These types come complete from their own creators and return at once, without the format
    // step below.
    switch (type) {
        case DISK_IMAGE_TYPE_D1M:
        case DISK_IMAGE_TYPE_D2M:
        case DISK_IMAGE_TYPE_D4M:
            return cbmimage_create_cmd_image(path, name, type);
        case DISK_IMAGE_TYPE_DHD:
            return cbmimage_create_hd_image(path, type);
        default:
            break;
    }
    if (cbmimage_create_image(path, type) < 0) {
        return -1;
    }
    machine_drive_flush();
    // Opening for writing matters: a new image may fail to attach, and only a writable open still
    // returns a drive then.
    vdrive_t *vdrive = vdrive_internal_open_fsimage(path, 0);
    if (vdrive == nullptr) {
        return -1;
    }
    int result = vdrive_command_format(vdrive, name != nullptr ? name : " ") == 0 ? 0 : -1;
    // The drive is closed even after a failed format, and a failed close turns a successful format
    // into -1.
    if (vdrive_internal_close_disk_image(vdrive) < 0) {
        result = -1;
    }
    return result;
}
