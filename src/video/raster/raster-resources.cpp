// The raster engine's settings and options per chip: the video cache switch
// (which always reads 0: every line is drawn in full on every frame), then the
// chip's video settings and options.
#include <deque>
#include <string>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "video/raster/raster.h"

namespace {

// Names handed to the registries stay alive for the program's run.
std::deque<int> video_cache_values;

int set_video_cache(int value, void *param)
{
    (void)value;
    *(int *)param = 0;
    return 0;
}

}  // namespace

int raster_resources_chip_init(const char *chipname, raster_t *raster,
                               video_chip_cap_t *video_chip_cap)
{
    video_cache_values.push_back(0);
    int *variable = &video_cache_values.back();
    const resource_int_t rows[] = {
        {lib_keep_string(std::string(chipname) + "VideoCache"), 0, RES_SHARING_LOCAL, 0, variable,
         set_video_cache, variable},
        RESOURCE_INT_LIST_END,
    };
    if (resources_register_int(rows) < 0) {
        return -1;
    }
    raster->canvas = video_canvas_new();
    return video_chip_settings_register(chipname, raster->canvas, video_chip_cap);
}

int raster_cmdline_options_chip_init(const char *chipname, video_chip_cap_t *video_chip_cap)
{
    const char *setting = lib_keep_string(std::string(chipname) + "VideoCache");
    const cmdline_option_t options[] = {
        {lib_keep_string("-" + std::string(chipname) + "vcache"), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE,
         nullptr, nullptr, setting, (resource_value_t)1, nullptr, "Enable the video cache",
         nullptr},
        {lib_keep_string("+" + std::string(chipname) + "vcache"), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE,
         nullptr, nullptr, setting, (resource_value_t)0, nullptr, "Disable the video cache",
         nullptr},
        CMDLINE_LIST_END,
    };
    if (cmdline_register_options(options) < 0) {
        return -1;
    }
    return video_chip_options_register(chipname, video_chip_cap);
}
