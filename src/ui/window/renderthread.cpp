// Render threads: one single-worker job pool per canvas, at most two.
#include "ui/window/renderthread.h"

#include <glib.h>

#include <mutex>

#include "framework/host/archdep.h"
#include "framework/core/log.h"

// Runs the jobs of up to two canvases, each on a GLib pool with a single worker, so a canvas's
// jobs run one at a time in the order pushed. Creating a thread claims a slot in a fixed table and
// queues the init job; starting the shutdown closes the slot to further jobs, and joining frees
// the pool. One mutex guards the table and its flags, and a slot is not reused after its join.
struct render_thread_s {
    int index = 0;
    GThreadPool *pool = nullptr;
    bool shutdown_initiated = false;
    bool joined = false;
};

namespace {

constexpr int max_render_threads = 2;

std::mutex table_mutex;
render_thread_t threads[max_render_threads];
int thread_count = 0;
log_t render_log = LOG_DEFAULT;

struct pool_data {
    render_job_func_t func;
    struct video_canvas_s *canvas;
};
// Static storage, because the pool keeps a pointer to its entry for as long as the worker lives.
pool_data pool_datas[max_render_threads];

void pool_job(gpointer job, gpointer user_data)
{
    const pool_data *d = static_cast<const pool_data *>(user_data);
    d->func(GPOINTER_TO_INT(job), d->canvas);
}

}  // namespace

render_thread_t *render_thread_create(render_job_func_t job_func, struct video_canvas_s *canvas)
{
    render_thread_t *thread;
    {
        std::unique_lock<std::mutex> guard(table_mutex);
        render_log = log_open("Render thread");
        if (thread_count >= max_render_threads) {
            log_error(render_log, "Reach maximum render thread count (%d), cannot create another",
                      max_render_threads);
            guard.unlock();  // the exit joins the threads under this mutex
            archdep_okra_exit(-1);
            return nullptr;
        }
        int index = thread_count++;
        thread = &threads[index];
        *thread = render_thread_t{};
        thread->index = index;
        pool_datas[index] = {job_func, canvas};
        // One exclusive worker means that all jobs of a canvas run on the same thread, which
        // thread-bound state such as a current GL context needs. The entry above must be filled
        // first, as the worker reads it.
        thread->pool = g_thread_pool_new(pool_job, &pool_datas[index], 1, TRUE, nullptr);
        g_thread_pool_push(thread->pool, GINT_TO_POINTER(RENDER_JOB_INIT), nullptr);
    }
    log_verbose(render_log, "Created render thread %d", thread->index);
    return thread;
}

void render_thread_push_job(render_thread_t *thread, int job)
{
    // The flag test and the push share one lock, so no job can slip in behind the shutdown job.
    std::lock_guard<std::mutex> guard(table_mutex);
    if (thread->shutdown_initiated) {
        log_message(render_log, "Ignoring new render job as render thread %d %s down",
                    thread->index, thread->joined ? "has shut" : "is shutting");
        return;
    }
    g_thread_pool_push(thread->pool, GINT_TO_POINTER(job), nullptr);
}

void render_thread_initiate_shutdown(render_thread_t *thread)
{
    std::lock_guard<std::mutex> guard(table_mutex);
    if (thread->shutdown_initiated) {
        return;
    }
    log_verbose(render_log, "Initiating render thread %d shutdown", thread->index);
    thread->shutdown_initiated = true;
    g_thread_pool_push(thread->pool, GINT_TO_POINTER(RENDER_JOB_SHUTDOWN), nullptr);
}

// Initiate the shutdown first: its flag keeps render_thread_push_job away from the pool while it
// is freed here. The wait runs without the mutex, since a running job that pushes another needs it
// to finish.
void render_thread_join(render_thread_t *thread)
{
    GThreadPool *pool;
    {
        std::lock_guard<std::mutex> guard(table_mutex);
        if (thread->joined) {
            return;
        }
        pool = thread->pool;
    }
    log_verbose(render_log, "Joining render thread %d ...", thread->index);
    // Drops jobs that have not started and waits for the one that runs.
    g_thread_pool_free(pool, TRUE, TRUE);
    {
        std::lock_guard<std::mutex> guard(table_mutex);
        thread->pool = nullptr;
        thread->joined = true;
    }
    log_verbose(render_log, "Joined render thread %d.", thread->index);
}

void render_thread_shutdown_and_join_all(void)
{
    int count;
    {
        std::lock_guard<std::mutex> guard(table_mutex);
        count = thread_count;
    }
    // All threads are told to stop before the first join, so they wind down side by side.
    for (int i = 0; i < count; i++) {
        render_thread_initiate_shutdown(&threads[i]);
    }
    for (int i = 0; i < count; i++) {
        render_thread_join(&threads[i]);
    }
}
