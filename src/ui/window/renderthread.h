// Render threads and the render queue: finished frames pass from the
// emulation thread, which fills them, to the canvas's render thread, which
// uploads and draws them. Neither side waits for the other: with both back
// buffers in use a frame is dropped.
#pragma once

#include <cstdint>

struct video_canvas_s;

// Job kinds of a render thread.
#define RENDER_JOB_INIT     1
#define RENDER_JOB_RENDER   2
#define RENDER_JOB_SHUTDOWN 3

typedef struct render_backbuffer_s {
    bool interlaced;
    int interlace_field;
    uint8_t *pixels;        // RGBA, rows without padding
    int capacity;           // bytes
    int width;
    int height;
    float pixel_aspect_ratio;
} render_backbuffer_t;

typedef struct render_queue_s render_queue_t;
typedef struct render_thread_s render_thread_t;

// The job function receives the job kind and the canvas.
typedef void (*render_job_func_t)(int job, struct video_canvas_s *canvas);

render_thread_t *render_thread_create(render_job_func_t job_func, struct video_canvas_s *canvas);
void render_thread_push_job(render_thread_t *thread, int job);
void render_thread_initiate_shutdown(render_thread_t *thread);
void render_thread_join(render_thread_t *thread);
// Asks every render thread to stop, then joins each (program exit).
void render_thread_shutdown_and_join_all(void);

render_queue_t *render_queue_new(void);
void render_queue_free(render_queue_t *queue);
// A free buffer of at least `size` bytes, or NULL when both are in use.
render_backbuffer_t *render_queue_get_empty_backbuffer(render_queue_t *queue, int size);
void render_queue_enqueue_for_display(render_queue_t *queue, render_backbuffer_t *buffer);
int render_queue_length(render_queue_t *queue);
render_backbuffer_t *render_queue_dequeue_for_display(render_queue_t *queue);
void render_queue_return_to_pool(render_queue_t *queue, render_backbuffer_t *buffer);

// What the next frame would be converted from, against the last frame handed
// to the render thread. `rect` is the refresh rectangle (xs, ys, xi, yi, w, h).
typedef struct render_frame_key_s render_frame_key_t;
render_frame_key_t *render_frame_key_new(void);
void render_frame_key_free(render_frame_key_t *key);
// Builds the key of the canvas's current frame; true when it equals the last
// stored key (the conversion would give the same picture).
bool render_frame_key_same(render_frame_key_t *key, const struct video_canvas_s *canvas,
                           const unsigned int rect[6]);
// The key just built becomes the last one (its frame was handed over).
void render_frame_key_store(render_frame_key_t *key);
// No frame is known to be shown: the next one is converted.
void render_frame_key_forget(render_frame_key_t *key);
