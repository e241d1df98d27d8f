// The inputs a frame is converted from: the draw buffer, the rectangle, the
// viewport, the render settings and the colour tables. A frame whose inputs
// equal those of the last frame handed to the render thread would give the
// same picture, so it is not converted again.
#include "ui/window/renderthread.h"

#include <cstring>
#include <utility>
#include <vector>

#include "video/canvas/video.h"

struct render_frame_key_s {
    std::vector<uint8_t> last;
    std::vector<uint8_t> next;
    bool have_last = false;
};

namespace {

void append(std::vector<uint8_t> &key, const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    key.insert(key.end(), p, p + size);
}

template <typename T>
void append_value(std::vector<uint8_t> &key, const T &value)
{
    append(key, &value, sizeof value);
}

// The settings the conversion reads (the GL-side ones, flips, rotation, GL
// filter and aspect, are read by the render thread at every redraw).
void append_config(std::vector<uint8_t> &key, const video_render_config_t *c)
{
    const int values[] = {c->saturation,     c->contrast,       c->brightness, c->gamma,
                          c->tint,           c->scanline_shade, c->blur,       c->oddline_phase,
                          c->oddline_offset, c->delayline_type, c->render_mode, c->double_size,
                          c->scale_x,        c->scale_y,        c->double_scan, c->filter,
                          c->interlaced,     c->interlace_field, c->tables.updated};
    append(key, values, sizeof values);
    append_value(key, c->color_defs);
    // The colour tables without the working rows the renderers write.
    const video_colour_tables_t &t = c->tables;
    append(key, &t.pixel_values,
           size_t(reinterpret_cast<const uint8_t *>(&t.line_chroma)
                  - reinterpret_cast<const uint8_t *>(&t.pixel_values)));
    append(key, &t.gamma_r,
           size_t(reinterpret_cast<const uint8_t *>(&t + 1)
                  - reinterpret_cast<const uint8_t *>(&t.gamma_r)));
}

}  // namespace

render_frame_key_t *render_frame_key_new(void)
{
    return new render_frame_key_s;
}

void render_frame_key_free(render_frame_key_t *key)
{
    delete key;
}

bool render_frame_key_same(render_frame_key_t *key, const video_canvas_s *canvas,
                           const unsigned int rect[6])
{
    std::vector<uint8_t> &k = key->next;
    k.clear();  // keeps its capacity: no allocation once the size is known
    const video_render_config_t *config = canvas->render_config;
    const video_draw_buffer_t *db = canvas->draw_buffer;
    if (config == nullptr || db == nullptr || db->pixels == nullptr || canvas->viewport == nullptr
        || config->audio_leak) {
        key->have_last = false;  // the audio leak is measured from every frame
        return false;
    }
    append(k, rect, 6 * sizeof rect[0]);
    append_value(k, *canvas->viewport);
    append_value(k, db->width);
    append_value(k, db->height);
    append_config(k, config);
    append(k, db->pixels, size_t(db->width) * size_t(db->height));
    return key->have_last && key->last == k;
}

void render_frame_key_store(render_frame_key_t *key)
{
    std::swap(key->last, key->next);
    key->have_last = true;
}

void render_frame_key_forget(render_frame_key_t *key)
{
    key->have_last = false;
}
