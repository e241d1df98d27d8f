// "RefreshOnBreak": before each prompt the monitor has the video canvases
// redrawn, so a stop shows the frame as far as the raster has drawn it.
#include <deque>
#include <string>

#include "framework/core/lib.h"
#include "monitor_fixture.h"
#include "ui/window/canvas_host.h"
#include "ui/monitor/uimon.h"
#include "video/canvas/video.h"

namespace {

int refreshes = 0;
std::deque<std::string> lines;

void count_refresh(video_canvas_t *, unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                   unsigned int)
{
    ++refreshes;
}

const renderer_backend_t counting_backend = {nullptr, nullptr, nullptr, count_refresh, nullptr, nullptr};

char *next_line(const char *)
{
    if (lines.empty()) {
        return nullptr;
    }
    std::string line = lines.front();
    lines.pop_front();
    return lib_strdup(line.c_str());
}

class MonitorRefresh : public FlatMonitor {
protected:
    void SetUp() override
    {
        FlatMonitor::SetUp();
        exit_mon = 0;  // a command of another test may have asked to leave
        saved_setting = refresh_on_break;
        canvas = video_canvas_new();
        canvas_host(canvas)->renderer_backend = &counting_backend;
        uimon_set_line_reader(next_line);
        refreshes = 0;
    }
    void TearDown() override
    {
        uimon_set_line_reader(nullptr);
        canvas_host(canvas)->renderer_backend = nullptr;
        video_canvas_destroy(canvas);
        video_canvas_delete(canvas);
        refresh_on_break = saved_setting;
        lines.clear();
        FlatMonitor::TearDown();
    }
    video_canvas_t *canvas = nullptr;
    int saved_setting = 0;
};

}  // namespace

TEST_F(MonitorRefresh, EachPromptRedrawsTheCanvasesWhileTheSettingIsOn)
{
    const struct {
        int setting;
        int refreshes;  // for the prompts of "r" and "x"
    } cases[] = {{1, 2}, {0, 0}};
    for (const auto &c : cases) {
        refresh_on_break = c.setting;
        refreshes = 0;
        lines = {"r", "x"};
        testing::internal::CaptureStdout();
        monitor_open(MEMSPACE_COMPUTER);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(refreshes, c.refreshes) << "RefreshOnBreak=" << c.setting;
        EXPECT_TRUE(lines.empty());
    }
}
