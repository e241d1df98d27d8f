// The UI thread's loop: calls posted from other threads run on the thread
// that runs the loop, in the order posted, until the loop is told to quit.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/core/uimainloop.h"

namespace {

struct Record {
    std::thread::id loop_thread;
    std::vector<int> order;
    bool all_on_loop_thread = true;
};

Record record;

void note(void *data)
{
    record.order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
    if (std::this_thread::get_id() != record.loop_thread) {
        record.all_on_loop_thread = false;
    }
}

void note_and_quit(void *data)
{
    note(data);
    ui_main_loop_quit();
}

TEST(UiMainLoop, PostedCallsRunOnTheLoopThreadInOrder)
{
    record = Record{};
    record.loop_thread = std::this_thread::get_id();
    ui_main_loop_init();
    ui_main_loop_post(note, reinterpret_cast<void *>(1));  // before the loop runs
    std::thread poster([] {
        for (intptr_t i = 2; i <= 50; ++i) {
            ui_main_loop_post(note, reinterpret_cast<void *>(i));
        }
        ui_main_loop_post(note_and_quit, reinterpret_cast<void *>(51));
    });
    ui_main_loop_run();
    poster.join();

    ASSERT_EQ(record.order.size(), 51u);
    for (int i = 0; i < 51; ++i) {
        EXPECT_EQ(record.order[static_cast<size_t>(i)], i + 1);
    }
    EXPECT_TRUE(record.all_on_loop_thread);

    // The loop can run again after a quit.
    ui_main_loop_post(note_and_quit, reinterpret_cast<void *>(52));
    ui_main_loop_run();
    EXPECT_EQ(record.order.back(), 52);
}

}  // namespace
