// The raster engine's part of its chip's snapshot module: the current line
// and the whole draw-buffer block (frame and guard rows).
#include <cstring>
#include <vector>

#include "framework/snapshot/snapshot.h"
#include "video/raster/raster_internal.h"

int raster_snapshot_write(snapshot_module_t *m, raster_t *raster)
{
    const video_draw_buffer_t *db = raster->canvas->draw_buffer;
    if (snapshot_module_write_dword(m, raster->current_line) < 0 ||
        snapshot_module_write_dword(m, db->width) < 0 ||
        snapshot_module_write_dword(m, db->height) < 0 ||
        snapshot_module_write_dword(m, db->pitch) < 0) {
        return -1;
    }
    if (db->allocation[0] == nullptr) {
        return db->width == 0 || db->height == 0 ? 0 : -1;
    }
    size_t size = (size_t)db->width * (db->height + 4);
    return snapshot_module_write_byte_array(m, db->allocation[0], (unsigned int)size) < 0 ? -1
                                                                                          : 0;
}

// The stored block must have the size the current geometry draws into: a
// block of another size would be drawn past, so it is refused and the draw
// buffer is left as it was.
int raster_snapshot_read(snapshot_module_t *m, raster_t *raster)
{
    video_draw_buffer_t *db = raster->canvas->draw_buffer;
    uint32_t line = 0, width = 0, height = 0, pitch = 0;
    if (snapshot_module_read_dword(m, &line) < 0 || snapshot_module_read_dword(m, &width) < 0 ||
        snapshot_module_read_dword(m, &height) < 0 ||
        snapshot_module_read_dword(m, &pitch) < 0) {
        return -1;
    }
    if (line >= raster->geometry->screen_height || width != pitch || width != db->width ||
        height != db->height || db->allocation[0] == nullptr) {
        return -1;
    }
    size_t size = (size_t)width * (height + 4);
    std::vector<uint8_t> block(size);
    if (snapshot_module_read_byte_array(m, block.data(), (unsigned int)size) < 0) {
        return -1;
    }
    std::memcpy(db->allocation[0], block.data(), size);
    db->frame[0] = db->allocation[0] + 2 * (size_t)width;
    db->pixels = db->frame[0];
    raster->current_line = line;
    // The frame in progress is decided afresh at the next line, from the
    // clock just read: whether it is drawn must not depend on the frames
    // this machine ran before.
    raster->frame_decided = 0;
    return 0;
}
