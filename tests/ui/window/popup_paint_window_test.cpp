// Menus and small dialogs over the picture, as a person sees them: the real
// program under the test's display, the menus opened with the mouse, the
// screen read back as the X server shows it and each item's place taken from
// the accessibility bus. Skips without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/dialog_window.h"
#include "ui/window_support.h"

namespace {

using namespace okra_dialogs;
using Node = okra_window::ShownNode;

uint32_t lum(uint32_t rgb)
{
    return (((rgb >> 16) & 0xff) * 3 + ((rgb >> 8) & 0xff) * 6 + (rgb & 0xff)) / 10;
}

// A node shows its text when most of it is the theme's light background and
// some of it is dark text (neither a black box nor the picture below).
bool shows_text(const okra_test::Picture &screen, const Node &n)
{
    unsigned light = 0, dark = 0, all = 0;
    for (int y = n.y; y < n.y + n.h; y++) {
        for (int x = n.x; x < n.x + n.w; x++) {
            if (x < 0 || y < 0 || (unsigned)x >= screen.width || (unsigned)y >= screen.height) {
                continue;
            }
            uint32_t l = lum(screen.at((unsigned)x, (unsigned)y));
            all++;
            light += l > 200 ? 1 : 0;
            dark += l < 120 ? 1 : 0;
        }
    }
    return all > 0 && light * 2 > all && dark >= 10;
}

bool is_item(const Node &n)
{
    return (n.role == "menu item" || n.role == "check menu item" || n.role == "radio menu item"
            || n.role == "menu")
           && !n.name.empty();
}

class PopupPaint : public DialogWindow {
protected:
    std::vector<Node> nodes(const Okra &okra) const
    {
        return okra_window::shown_nodes(bus_.env(), okra.pid());
    }

    // A person's click at the node's middle.
    static void click(const Node &n)
    {
        okra_window::sh("xdotool mousemove --sync " + std::to_string(n.cx()) + " "
                        + std::to_string(n.cy()) + " 2>&1");
        usleep(300000);
        okra_window::sh("xdotool click 1 2>&1");
        usleep(500000);
    }

    // The shown items below `top` (the menu bar's lower edge), waiting for
    // them to appear.
    std::vector<Node> items_below(const Okra &okra, int top) const
    {
        std::vector<Node> items;
        for (int i = 0; i < 20 && items.empty(); i++) {
            for (const Node &n : nodes(okra)) {
                if (is_item(n) && n.y >= top) {
                    items.push_back(n);
                }
            }
            if (items.empty()) {
                usleep(500000);
            }
        }
        return items;
    }
};

// Each menu of the menu bar drops over the picture and shows its items; so
// does the question the File menu's exit item asks.
TEST_F(PopupPaint, MenusAndTheExitQuestionShowOverThePicture)
{
    Okra okra(args(), env());
    start(okra);
    sleep(2);  // the picture is drawn
    std::vector<Node> all = nodes(okra);
    for (const char *title : {"File", "Edit", "Snapshot", "Preferences"}) {
        SCOPED_TRACE(title);
        auto menu = std::find_if(all.begin(), all.end(),
                                 [&](const Node &n) { return n.role == "menu" && n.name == title; });
        ASSERT_NE(menu, all.end());
        click(*menu);
        std::vector<Node> items = items_below(okra, menu->y + menu->h);
        ASSERT_GE(items.size(), 2u);
        okra_test::Picture screen;
        ASSERT_TRUE(okra_window::capture_screen(screen));
        for (const Node &item : items) {
            EXPECT_TRUE(shows_text(screen, item)) << item.name << " at " << item.x << "," << item.y;
        }
        okra_window::sh("xdotool key Escape 2>&1");
        usleep(500000);
    }

    auto file = std::find_if(all.begin(), all.end(),
                             [](const Node &n) { return n.role == "menu" && n.name == "File"; });
    ASSERT_NE(file, all.end());
    click(*file);
    std::vector<Node> items = items_below(okra, file->y + file->h);
    auto exit = std::find_if(items.begin(), items.end(),
                             [](const Node &n) { return n.name == "Exit emulator"; });
    ASSERT_NE(exit, items.end());
    click(*exit);
    Node question;
    for (int i = 0; i < 20 && question.name.empty(); i++) {
        for (const Node &n : nodes(okra)) {
            if (n.role == "label" && n.name == "Do you really wish to exit OKRA?") {
                question = n;
            }
        }
        usleep(500000);
    }
    ASSERT_FALSE(question.name.empty());
    okra_test::Picture screen;
    ASSERT_TRUE(okra_window::capture_screen(screen));
    EXPECT_TRUE(shows_text(screen, question));
    ASSERT_STEP("button", "ALERT", "Cancel");
    sleep(1);
    EXPECT_TRUE(okra.running()) << okra.err();
}

}  // namespace
