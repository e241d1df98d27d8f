// The render queue of one canvas: a stack of free back buffers and a ring of
// at most two frames waiting for display, under one mutex.
#include "ui/window/renderthread.h"

#include <mutex>
#include <vector>

#include "framework/core/lib.h"

// Passes a fixed pair of reusable pixel buffers between the side that fills frames and the side
// that shows them. A buffer starts in the free stack, is taken and filled by the producer, waits
// in the ring, is dequeued by the consumer and goes back to the stack. The mutex guards the stack
// and the ring, not the pixels: a taken buffer belongs to its taker until handed back.
struct render_queue_s {
    std::mutex mutex;
    std::vector<render_backbuffer_t *> free_stack;
    render_backbuffer_t *ready[2] = {nullptr, nullptr};
    int ready_count = 0;
    int read_index = 0;
};

namespace {

constexpr int backbuffer_count = 2;

void backbuffer_free(render_backbuffer_t *buffer)
{
    if (buffer != nullptr) {
        lib_free(buffer->pixels);
        lib_free(buffer);
    }
}

}  // namespace

render_queue_t *render_queue_new(void)
{
    render_queue_t *queue = new render_queue_t;
    for (int i = 0; i < backbuffer_count; i++) {
        queue->free_stack.push_back(
            static_cast<render_backbuffer_t *>(lib_calloc(1, sizeof(render_backbuffer_t))));
    }
    return queue;
}

// Takes no lock and reaches only buffers in the stack or the ring, so other threads must be done
// with the queue and have handed their buffers back.
void render_queue_free(render_queue_t *queue)
{
    if (queue == nullptr) {
        return;
    }
    for (render_backbuffer_t *b : queue->free_stack) {
        backbuffer_free(b);
    }
    for (int i = 0; i < queue->ready_count; i++) {
        backbuffer_free(queue->ready[(queue->read_index + i) % 2]);
    }
    delete queue;
}

render_backbuffer_t *render_queue_get_empty_backbuffer(render_queue_t *queue, int size)
{
    render_backbuffer_t *buffer;
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        if (queue->free_stack.empty()) {
            return nullptr;
        }
        buffer = queue->free_stack.back();
        queue->free_stack.pop_back();
    }
    // The buffer is ours now: grow it outside the lock.
    if (buffer->capacity < size) {
        // The old pixels are dropped, not copied, because the taker fills a whole new frame.
        // Capacity never shrinks, so a steady frame size allocates once per buffer.
        lib_free(buffer->pixels);
        buffer->pixels = static_cast<uint8_t *>(lib_calloc(1, static_cast<size_t>(size)));
        buffer->capacity = size;
    }
    buffer->width = 0;
    buffer->height = 0;
    buffer->pixel_aspect_ratio = 0.0f;
    return buffer;
}

void render_queue_enqueue_for_display(render_queue_t *queue, render_backbuffer_t *buffer)
{
    std::lock_guard<std::mutex> guard(queue->mutex);
    if (queue->ready_count >= 2) {
        // Cannot happen with two buffers; keep the buffer rather than lose it.
        queue->free_stack.push_back(buffer);
        return;
    }
    // The write slot follows from the other two fields: read_index 1 with one frame waiting gives
    // (1 + 1) % 2, slot 0.
    queue->ready[(queue->read_index + queue->ready_count) % 2] = buffer;
    queue->ready_count++;
}

int render_queue_length(render_queue_t *queue)
{
    std::lock_guard<std::mutex> guard(queue->mutex);
    return queue->ready_count;
}

render_backbuffer_t *render_queue_dequeue_for_display(render_queue_t *queue)
{
    std::lock_guard<std::mutex> guard(queue->mutex);
    if (queue->ready_count == 0) {
        return nullptr;
    }
    render_backbuffer_t *buffer = queue->ready[queue->read_index];
    queue->ready[queue->read_index] = nullptr;
    queue->read_index ^= 1;
    queue->ready_count--;
    return buffer;
}

void render_queue_return_to_pool(render_queue_t *queue, render_backbuffer_t *buffer)
{
    if (buffer == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(queue->mutex);
    queue->free_stack.push_back(buffer);
}
