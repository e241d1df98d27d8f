// The UI action registry: names, ids, families and the busy rules.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "framework/core/mainlock.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/core/uimainloop.h"

namespace {

// Hands back what f writes to standard output, so that a test can search it for the registry's log
// lines.
std::string captured(const std::function<void()> &f)
{
    return okra_test::captured_stdout(f);
}

// Handler calls per action id. The extra element makes UI_ACTION_ID_MAX itself a usable index. The
// counts are global, so a test has to zero them before it relies on them.
int runs[UI_ACTION_ID_MAX + 1];

void count_run(ui_action_map_t *e)
{
    ++runs[e->action];
}

// Builds a table row around count_run with just the id and the two busy flags chosen. A closing
// row(0, ...) carries count_run as well, so its id of 0 marks the end of the table, not a null
// handler.
ui_action_map_t row(int id, bool blocks, bool dialog)
{
    return {id, count_run, 0, blocks, dialog, false, false, 0, 0, 0, 0, {nullptr, nullptr}, nullptr};
}

}  // namespace

TEST(UiActions, NamesIdsAndFamilies)
{
    EXPECT_EQ(ui_action_get_id("warp-mode-toggle"), 212);
    EXPECT_EQ(ui_action_get_id("Warp-mode-toggle"), -1) << "case-sensitive";
    EXPECT_EQ(ui_action_get_id(""), -1);
    EXPECT_EQ(ui_action_get_id(nullptr), -1);
    EXPECT_EQ(ui_action_get_id("psid-play"), 213);
    // A name can be looked up without its action being usable here: psid-play gives id 213, yet
    // 213 is not valid on this machine.
    EXPECT_FALSE(ui_action_is_valid(213)) << "another machine's action";
    EXPECT_TRUE(ui_action_is_valid(168));
    EXPECT_STREQ(ui_action_get_name(168), "settings-dialog");
    EXPECT_STREQ(ui_action_get_desc(150), "Quit emulator");
    // These ids have no action behind them, and the name lookup answers with null, so callers must
    // check before using the result as a string.
    for (int id : {0, 13, 33, 45, 63, 273}) {
        EXPECT_EQ(ui_action_get_name(id), nullptr) << id;
    }
    // Units 8 to 11 map to ids, while 7 and 12 lie just outside and give 0, which means no action.
    EXPECT_EQ(ui_action_id_fliplist_load(10, 1), 103);
    EXPECT_EQ(ui_action_id_fliplist_load(12, 0), 0);
    EXPECT_EQ(ui_action_id_drive_attach(10, 0), 46);
    EXPECT_EQ(ui_action_id_drive_detach(8, 1), 60);
    EXPECT_EQ(ui_action_id_drive_reset_install(11), 164);
    EXPECT_EQ(ui_action_id_drive_reset(7), 0);
    EXPECT_STREQ(ui_action_get_name(ui_action_id_fliplist_previous(9, 1)),
                 "fliplist-previous-9:1");

    ui_action_info_list_t *list = ui_action_get_info_list();
    std::set<int> ids;
    int n = 0;
    // The list ends with an entry of id -1 and a null name, and belongs to the caller, who
    // releases it with delete[].
    for (; list[n].id != -1; ++n) {
        ids.insert(list[n].id);
    }
    EXPECT_EQ(n, 169);
    // The set drops duplicates, so a size equal to n shows that no id is listed twice.
    EXPECT_EQ(ids.size(), 169u);
    EXPECT_EQ(list[0].id, 176) << "table order: smart-attach first";
    EXPECT_EQ(list[n].name, nullptr);
    delete[] list;
}

TEST(UiActions, BlockingAndDialogActionsRunOnceUntilFinished)
{
    // The registry is global to the process. Without a fresh start, rows left by an earlier test
    // could be skipped as already present.
    ui_actions_init();
    std::fill(std::begin(runs), std::end(runs), 0);
    const ui_action_map_t table[] = {row(176, true, true), row(177, true, true),
                                     row(212, false, false), row(0, false, false)};
    ui_actions_register(table);
    // Registering the same table again keeps the rows that are there and logs each skip; the
    // output is captured to find that line.
    std::string log = captured([&] { ui_actions_register(table); });
    EXPECT_NE(log.find("Handler for action 176 (smart-attach) already present, skipping."),
              std::string::npos)
        << log;

    ui_action_trigger(176);
    // count_run does not call ui_action_finish, so 176 is still busy here and this second trigger
    // is refused.
    ui_action_trigger(176);
    EXPECT_EQ(runs[176], 1) << "one dialog only";
    // 177 has not run yet, but the dialog flag is a limit shared by all dialog actions, and 176
    // still holds it.
    ui_action_trigger(177);
    EXPECT_EQ(runs[177], 0) << "refused while another dialog runs";
    ui_action_finish(176);
    ui_action_trigger(177);
    EXPECT_EQ(runs[177], 1) << "works at once after the dialog closed";
    // 212 has neither flag, so it runs twice without a finish in between, even though dialog 177
    // is still unfinished.
    ui_action_trigger(212);
    ui_action_trigger(212);
    EXPECT_EQ(runs[212], 2) << "plain actions are never busy";

    log = captured([] { ui_action_trigger(266); });
    EXPECT_NE(log.find("no handler for action 266"), std::string::npos) << log;

    // 4 | 64 is the 68 used in the lookups below; the key and the whole modifier mask together
    // select the entry.
    ui_action_set_hotkey_by_id(212, 0xffc9, 4 | 64, 0xffc9, 5);
    EXPECT_EQ(ui_action_map_get_by_hotkey(0xffc9, 68)->action, 212);
    ui_action_clear_hotkey_by_keysym(0xffc9, 68);
    EXPECT_EQ(ui_action_map_get_by_hotkey(0xffc9, 68), nullptr);
    ui_actions_init();
}

namespace {

std::atomic<int> concurrent_runs{0};
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};

// Detects two handlers running at once. fetch_add returns the value before the addition, so
// anything but 0 means that another thread is already inside.
void count_concurrent_run(ui_action_map_t *e)
{
    if (inside.fetch_add(1) != 0) {
        ++overlaps;
    }
    ++concurrent_runs;
    // Leaving has to come before ui_action_finish. The other way round, the other thread could
    // start its run as soon as the action is free, still find inside at 1 and count an overlap
    // that the registry did not allow.
    inside.fetch_sub(1);
    ui_action_finish(e->action);
}

}  // namespace

// Unlocked menu items and hotkeys trigger on the UI thread while host
// joystick buttons trigger on the emulation thread: a blocking dialog action
// runs at most once at a time whichever thread asks.
TEST(UiActions, TriggersFromTwoThreadsKeepTheBusyRules)
{
    ui_actions_init();
    concurrent_runs = 0;
    overlaps = 0;
    const ui_action_map_t table[] = {
        {176, count_concurrent_run, 0, true, true, false, false, 0, 0, 0, 0, {nullptr, nullptr},
         nullptr},
        {0, nullptr, 0, false, false, false, false, 0, 0, 0, 0, {nullptr, nullptr}, nullptr}};
    ui_actions_register(table);
    auto hammer = [] {
        // Refused triggers are simply lost, so the number of runs depends on timing. The test
        // therefore checks for no overlaps and at least one run, not for an exact total.
        for (int i = 0; i < 20000; i++) {
            ui_action_trigger(176);
        }
    };
    std::thread other(hammer);
    hammer();
    other.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(concurrent_runs.load(), 0);
    // Finished after every run: free again.
    int before = concurrent_runs;
    // With the other thread joined, this trigger has no rival. If a finish had been lost, the
    // action would still be busy and the count would stay at before.
    ui_action_trigger(176);
    EXPECT_EQ(concurrent_runs.load(), before + 1);
    ui_actions_init();
}

namespace {

// The thread that ran each action. A default thread id matches no running thread, so an action
// that did not run fails the comparison.
std::thread::id ran_on[UI_ACTION_ID_MAX + 1];

// The dialog action finishes itself and quits the main loop, which lets ui_main_loop_run return in
// the test. A plain action leaves the loop alone.
void note_thread(ui_action_map_t *e)
{
    ran_on[e->action] = std::this_thread::get_id();
    if (e->dialog) {
        ui_action_finish(e->action);
        ui_main_loop_quit();
    }
}

}  // namespace

// A host joystick button triggers on the emulation thread: a dialog action
// is handed to the UI thread, a plain one runs where it was triggered.
TEST(UiActions, DialogActionsFromTheEmulationThreadRunOnTheUiThread)
{
    mainlock_init();
    ui_main_loop_init();
    ui_actions_init();
    // The hook routes triggers through ui_action_dispatch, which chooses the thread. It is global
    // too, so the test takes it out again at the end.
    ui_actions_set_dispatch_hook(ui_action_dispatch);
    const ui_action_map_t table[] = {
        {168, note_thread, 0, true, true, false, false, 0, 0, 0, 0, {nullptr, nullptr}, nullptr},
        {212, note_thread, 0, false, false, false, false, 0, 0, 0, 0, {nullptr, nullptr}, nullptr},
        {0, nullptr, 0, false, false, false, false, 0, 0, 0, 0, {nullptr, nullptr}, nullptr}};
    ui_actions_register(table);
    std::thread::id emu_id;
    std::thread emu([&] {
        mainlock_emu_thread_init();
        emu_id = std::this_thread::get_id();
        ui_action_trigger(168);
        ui_action_trigger(212);
        mainlock_yield_begin();  // hand the lock back for good
    });
    // Joining before the main loop runs means that the trigger of 168 must return without waiting
    // for the dialog: this thread cannot serve it until the join is over. The join also makes
    // emu_id and ran_on[212] ready to read.
    emu.join();
    // The quit comes from the handler of 168, so a dialog action that got lost on the way would
    // make the test hang here instead of failing.
    ui_main_loop_run();  // until the dialog action has run
    EXPECT_EQ(ran_on[168], std::this_thread::get_id());
    EXPECT_EQ(ran_on[212], emu_id);
    ui_actions_set_dispatch_hook(nullptr);
    ui_actions_init();
    mainlock_init();
}
