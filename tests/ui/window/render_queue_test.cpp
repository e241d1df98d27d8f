// The frame hand-over between the emulation thread and a render thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/log_capture.h"
#include "ui/window/renderthread.h"

namespace {

// A buffer goes from the pool to the producer, through the ring to the consumer, and back to the
// pool. The queue owns two of them, so a request made while both are out gives null instead of
// waiting.
TEST(RenderQueue, TwoFramesShowInOrderAndAThirdIsDropped)
{
    render_queue_t *q = render_queue_new();
    render_backbuffer_t *a = render_queue_get_empty_backbuffer(q, 16);
    render_backbuffer_t *b = render_queue_get_empty_backbuffer(q, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(render_queue_get_empty_backbuffer(q, 16), nullptr) << "third frame must be dropped";
    a->width = 1;
    b->width = 2;
    render_queue_enqueue_for_display(q, a);
    render_queue_enqueue_for_display(q, b);
    EXPECT_EQ(render_queue_length(q), 2);
    EXPECT_EQ(render_queue_dequeue_for_display(q), a);
    render_queue_return_to_pool(q, a);
    // The ring wraps: a frame enqueued now comes after b.
    render_backbuffer_t *c = render_queue_get_empty_backbuffer(q, 16);
    // Only a was returned and b is still queued, so a is the one buffer the pool can hand out.
    ASSERT_EQ(c, a);
    EXPECT_EQ(c->width, 0) << "a reused buffer starts without a size";
    render_queue_enqueue_for_display(q, c);
    EXPECT_EQ(render_queue_dequeue_for_display(q), b);
    EXPECT_EQ(render_queue_dequeue_for_display(q), c);
    EXPECT_EQ(render_queue_dequeue_for_display(q), nullptr) << "an empty ring gives no frame";
    // A dequeued buffer stays with its taker until it is returned, so both go back before the
    // queue is freed.
    render_queue_return_to_pool(q, b);
    render_queue_return_to_pool(q, c);
    render_queue_free(q);
}

TEST(RenderQueue, BuffersGrowToTheFrameAndAreReused)
{
    render_queue_t *q = render_queue_new();
    render_backbuffer_t *a = render_queue_get_empty_backbuffer(q, 64);
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a->capacity, 64);
    uint8_t *pixels = a->pixels;
    render_queue_return_to_pool(q, a);
    render_backbuffer_t *again = render_queue_get_empty_backbuffer(q, 32);
    // The buffer returned last is handed out first, which is why a comes back and not the second
    // one.
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->pixels, pixels) << "a smaller frame reuses the store";
    render_queue_return_to_pool(q, again);
    // 4096 is beyond the 64 asked for earlier, so the store has to grow. The pixel pointer is not
    // compared here, as growing may move it.
    render_backbuffer_t *big = render_queue_get_empty_backbuffer(q, 4096);
    EXPECT_GE(big->capacity, 4096);
    // Frames still queued are freed with the queue.
    render_queue_enqueue_for_display(q, big);
    render_queue_free(q);
}

TEST(RenderQueue, ProducerAndConsumerOnTwoThreadsLoseNoBuffer)
{
    render_queue_t *q = render_queue_new();
    std::atomic<bool> done{false};
    std::atomic<int> shown{0};
    std::thread consumer([&] {
        // The order of the two checks matters: done is set after the last enqueue, so once it
        // reads true an empty ring is final and no frame is left behind.
        while (!done || render_queue_length(q) > 0) {
            render_backbuffer_t *b = render_queue_dequeue_for_display(q);
            if (b != nullptr) {
                shown++;
                render_queue_return_to_pool(q, b);
            }
        }
    });
    int produced = 0;
    for (int i = 0; i < 20000; i++) {
        render_backbuffer_t *b = render_queue_get_empty_backbuffer(q, 256);
        // Null means the consumer still holds up both buffers. That frame is dropped and not
        // counted, so produced may end below 20000 but must equal the number shown.
        if (b != nullptr) {
            b->pixels[0] = (uint8_t)i;
            render_queue_enqueue_for_display(q, b);
            produced++;
        }
    }
    done = true;
    consumer.join();
    EXPECT_EQ(shown.load(), produced);
    // Both buffers are back on the free stack.
    EXPECT_NE(render_queue_get_empty_backbuffer(q, 1), nullptr);
    EXPECT_NE(render_queue_get_empty_backbuffer(q, 1), nullptr);
    render_queue_free(q);
}

// Guards jobs, which the render thread appends to while the test polls it.
std::mutex jobs_mutex;
std::vector<int> jobs;

void record_job(int job, struct video_canvas_s *canvas)
{
    std::lock_guard<std::mutex> guard(jobs_mutex);
    jobs.push_back(job);
}

TEST(RenderThread, RunsJobsInOrderAndDropsJobsAfterTheShutdownBegan)
{
    okra_test::LogCapture capture;
    // Cleared before the thread exists, since its first job may be recorded as soon as it is
    // created.
    jobs.clear();
    render_thread_t *thread = render_thread_create(record_job, nullptr);
    ASSERT_NE(thread, nullptr);
    render_thread_push_job(thread, RENDER_JOB_RENDER);
    render_thread_push_job(thread, RENDER_JOB_RENDER);
    // Let the jobs run before the shutdown job is queued behind them.
    for (int i = 0; i < 500; i++) {
        {
            std::lock_guard<std::mutex> guard(jobs_mutex);
            // Three jobs are the two pushed above plus RENDER_JOB_INIT, which the thread gets
            // without a push from here. The wait ends after about 500 * 10 ms = 5 s at the latest,
            // and the lock is released before each sleep so that record_job can get in.
            if (jobs.size() == 3) {
                break;
            }
        }
        usleep(10000);
    }
    render_thread_initiate_shutdown(thread);
    // Refused with the "is shutting down" message; the push after the join gets "has shut down"
    // instead.
    render_thread_push_job(thread, RENDER_JOB_RENDER);
    render_thread_shutdown_and_join_all();
    render_thread_push_job(thread, RENDER_JOB_RENDER);

    std::vector<int> ran;
    {
        std::lock_guard<std::mutex> guard(jobs_mutex);
        ran = jobs;
    }
    std::vector<int> want{RENDER_JOB_INIT, RENDER_JOB_RENDER, RENDER_JOB_RENDER};
    // Must stop the test on failure, because the next line reads three elements from ran.
    ASSERT_GE(ran.size(), want.size());
    EXPECT_EQ(std::vector<int>(ran.begin(), ran.begin() + 3), want);
    for (size_t i = 3; i < ran.size(); i++) {
        EXPECT_EQ(ran[i], RENDER_JOB_SHUTDOWN) << "no render job after the shutdown began";
    }
    std::string log = capture.text();
    EXPECT_NE(log.find("Ignoring new render job as render thread 0 is shutting down"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Ignoring new render job as render thread 0 has shut down"),
              std::string::npos)
        << log;
}

}  // namespace
