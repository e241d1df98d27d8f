// Per-chip video options: "-" or "+", the chip's prefix and a lower-case
// suffix ("-VICIIdsize"), each setting one of the chip's video settings.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "video/canvas/video.h"

namespace {

// One option of the family, before the prefix is put in.
struct OptionDef {
    // Must hold at least the sign, since register_group takes character 0 as the sign and the rest
    // as the suffix.
    const char *sign_and_suffix;  // "-dsize": the prefix goes after the sign
    const char *setting;          // suffix of the setting name
    int value;                    // value of a toggle
    const char *param;            // parameter name, NULL for a toggle
    const char *help;
};

// In the toggle groups both signs of an option write the same setting, with 1 or 0 from the value
// column. This group is registered only if the chip's capabilities allow double size.
const OptionDef double_size_options[] = {
    {"-dsize", "DoubleSize", 1, nullptr, "Enable double size"},
    {"+dsize", "DoubleSize", 0, nullptr, "Disable double size"},
};

const OptionDef double_scan_options[] = {
    {"-dscan", "DoubleScan", 1, nullptr, "Enable double scan"},
    {"+dscan", "DoubleScan", 0, nullptr, "Disable double scan"},
};

// Registered for every chip, whatever its capabilities. Rows with a parameter name take their
// value from the command line, so their value column is just 0. The settings behind -crtblur and
// -crtscanlineshade start with PAL, yet the options belong here and not in pal_options, so chips
// without PAL emulation get them too. -intpal and -extpal are two "-" options that write 0 and 1
// to one setting.
const OptionDef common_options[] = {
    {"-audioleak", "AudioLeak", 1, nullptr, "Enable audio leak emulation"},
    {"+audioleak", "AudioLeak", 0, nullptr, "Disable audio leak emulation"},
    {"-filter", "Filter", 0, "<Mode>",
     "Select rendering filter: (0: none, 1: CRT emulation, 2: scale2x)"},
    {"-intpal", "ExternalPalette", 0, nullptr, "Use an internal calculated palette"},
    {"-extpal", "ExternalPalette", 1, nullptr, "Use an external palette (file)"},
    {"-palette", "PaletteFile", 0, "<Name>", "Specify name of file of external palette"},
    {"-full", "Fullscreen", 1, nullptr, "Enable fullscreen"},
    {"+full", "Fullscreen", 0, nullptr, "Disable fullscreen"},
    {"-showstatusbar", "ShowStatusbar", 1, nullptr, "Show status bar"},
    {"+showstatusbar", "ShowStatusbar", 0, nullptr, "Hide status bar"},
    {"-aspectmode", "AspectMode", 0, "<mode>",
     "Set aspect ratio mode (0 = off, 1 = custom, 2 = true)"},
    {"-aspect", "AspectRatio", 0, "<aspect ratio>", "Set custom aspect ratio (0.5 - 2.0)"},
    {"-glfilter", "GLFilter", 0, "<mode>",
     "Set OpenGL filtering mode (0 = nearest, 1 = linear, 2 = bicubic)"},
    {"-flipx", "FLipX", 1, nullptr, "Enable X flip"},
    {"+flipx", "FLipX", 0, nullptr, "Disable X flip"},
    {"-flipy", "FLipY", 1, nullptr, "Enable Y flip"},
    {"+flipy", "FLipY", 0, nullptr, "Disable Y flip"},
    {"-rotate", "Rotate", 1, nullptr, "Rotate 90 degrees clockwise"},
    {"+rotate", "Rotate", 0, nullptr, "Do not rotate"},
    {"-vsync", "VSync", 1, nullptr, "Enable vsync to prevent screen tearing"},
    {"+vsync", "VSync", 0, nullptr, "Disable vsync to allow screen tearing"},
    {"-saturation", "ColorSaturation", 0, "<0-2000>",
     "Set saturation of internal calculated palette"},
    {"-contrast", "ColorContrast", 0, "<0-2000>", "Set contrast of internal calculated palette"},
    {"-brightness", "ColorBrightness", 0, "<0-2000>",
     "Set brightness of internal calculated palette"},
    {"-gamma", "ColorGamma", 0, "<0-4000>", "Set gamma of internal calculated palette"},
    {"-tint", "ColorTint", 0, "<0-2000>", "Set tint of internal calculated palette"},
    {"-crtblur", "PALBlur", 0, "<0-1000>", "Amount of horizontal blur for the CRT emulation."},
    {"-crtscanlineshade", "PALScanLineShade", 0, "<0-1000>",
     "Amount of scan line shading for the CRT emulation"},
};

// Registered only when the chip's capabilities include pal_emulation.
const OptionDef pal_options[] = {
    {"-oddlinesphase", "PALOddLinePhase", 0, "<0-2000>",
     "Set phase for color carrier in odd lines"},
    {"-oddlinesoffset", "PALOddLineOffset", 0, "<0-2000>",
     "Set phase offset for color carrier in odd lines"},
    {"-crtdelaylinetype", "PALDelaylineType", 0, "<type>",
     "Set type of delay line used in the CRT (0: normal, 1: U only (1084 style))."},
};

// Expands one group for a chip and registers it in a single call. N comes from the array itself,
// so a new row in a group needs no count to be updated.
template <size_t N>
int register_group(const char *prefix, const OptionDef (&defs)[N])
{
    std::vector<std::string> names;
    std::vector<std::string> settings;
    // The rows keep c_str() pointers into these strings. Without the reservation a growing vector
    // would move its strings, and the pointers of short ones, stored inside the string object,
    // would dangle.
    names.reserve(N);
    settings.reserve(N);
    std::vector<cmdline_option_t> table;
    for (const OptionDef &d : defs) {
        // With the prefix "VICII", "-dsize" becomes "-VICIIdsize", and the setting "DoubleSize"
        // becomes "VICIIDoubleSize".
        names.push_back(std::string(1, d.sign_and_suffix[0]) + prefix + (d.sign_and_suffix + 1));
        settings.push_back(std::string(prefix) + d.setting);
        // Starting from the end marker gives every field a defined value before the row's own are
        // set.
        cmdline_option_t row = CMDLINE_LIST_END;
        row.name = names.back().c_str();
        row.type = CMDLINE_SET_SETTING;
        row.flags = d.param != nullptr ? CMDLINE_NEEDS_PARAM : CMDLINE_ATTRIB_NONE;
        row.setting = settings.back().c_str();
        // The int is widened to pointer size first, because the setting value is carried in a type
        // that is reached by reinterpret_cast.
        row.setting_value = reinterpret_cast<resource_value_t>(static_cast<intptr_t>(d.value));
        row.param_label = d.param;
        row.help_text = d.help;
        table.push_back(row);
    }
    // The table is passed without a length, so the end marker has to be its last row.
    table.push_back(CMDLINE_LIST_END);
    return cmdline_register_options(table.data());
}

}  // namespace

// Registers the groups that fit the chip and returns -1 at the first failure; groups registered
// before it are not withdrawn. Each capability is tested before the call in the same condition, so
// a group that does not apply is skipped without counting as an error.
int video_chip_options_register(const char *prefix, video_chip_cap_t *cap)
{
    if (cap->double_size_allowed && register_group(prefix, double_size_options) < 0) {
        return -1;
    }
    if (cap->double_scan_allowed && register_group(prefix, double_scan_options) < 0) {
        return -1;
    }
    if (register_group(prefix, common_options) < 0) {
        return -1;
    }
    if (cap->pal_emulation && register_group(prefix, pal_options) < 0) {
        return -1;
    }
    return 0;
}
