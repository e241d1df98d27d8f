// The "media file input" sampler driver: the file named by "SampleName",
// loaded whole and played in a loop in step with the machine clock.
#include <cstdio>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/files/zfile.h"
#include "sound/file_sampler.h"

namespace {

// Plays a sound file in a loop by deriving the sample position from the CPU clock instead of
// counting calls. Setting the name or opening the device runs load, which reads the whole file,
// has file_sampler_parse fill audio, and works out how many samples pass per machine frame.
// file_sampler_get_sample then turns the clock into an index, with frame_base holding the position
// at the start of the current frame. Whenever audio is empty, through a missing name or a failed
// load, it answers 128.
log_t sampler_log = LOG_ERR;
char *sample_name = nullptr;
int last_channels = 1;
file_sampler_audio audio;
bool started = false;
uint64_t reference_frame = 0;
size_t frame_base = 0;
unsigned samples_per_frame = 0;

void free_samples(void)
{
    audio = file_sampler_audio{};
}

// Drops the old samples first, so each early return leaves silence and not the previous file.
void load(void)
{
    free_samples();
    if (sample_name == nullptr || *sample_name == '\0') {
        return;
    }
    if (sampler_log == LOG_ERR) {
        sampler_log = log_open("Sampler Filedrv");
    }
    FILE *f = zfile_fopen(sample_name, "rb");
    if (!f) {
        log_error(sampler_log, "Cannot open sampler file: '%s'.", sample_name);
        return;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    // A read error only warns; the bytes that did arrive are still parsed.
    if (std::ferror(f)) {
        log_warning(sampler_log, "Unexpected end of data in '%s'.", sample_name);
    }
    std::fclose(f);
    std::string error;
    if (!file_sampler_parse(data.data(), data.size(), last_channels, audio, error)) {
        if (!error.empty()) {
            log_error(sampler_log, "%s", error.c_str());
        }
        log_error(sampler_log, "Unknown file type for '%s'.", sample_name);
        free_samples();
        return;
    }
    started = false;
    uint64_t cpf = machine_get_cycles_per_frame();
    uint64_t cps = machine_get_cycles_per_second();
    uint64_t fps = cpf ? cps / cpf : 50;
    // Whole samples per whole frame: 985248 cycles per second over 19656 per frame gives 50, and
    // 44100 / 50 gives 882.
    samples_per_frame = unsigned(fps ? audio.rate / fps : audio.rate);
    log_message(sampler_log, "using %s as the sampler file", sample_name);
}

int set_sample_name(const char *val, void *param)
{
    (void)param;
    if (val && sample_name && std::string(val) == sample_name) {
        return 0;
    }
    // Checked before anything is freed, so an unreadable path is refused and the current sample
    // keeps playing. An empty name skips the check and unloads.
    if (val && *val && archdep_access(val, ARCHDEP_R_OK) != 0) {
        return -1;
    }
    free_samples();
    lib_free(sample_name);
    sample_name = lib_strdup(val ? val : "");
    load();
    return 0;
}

const resource_string_t resources[] = {
    {"SampleName", "", RES_SHARING_LOCAL, nullptr, &sample_name, set_sample_name, nullptr},
    RESOURCE_STRING_LIST_END,
};

const cmdline_option_t options[] = {
    {"-samplename", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SampleName",
     nullptr, "<Name>", "Specify name of sample file", nullptr},
    CMDLINE_LIST_END,
};

}  // namespace

int file_sampler_resources_init(void)
{
    sampler_log = log_open("Sampler Filedrv");
    return resources_register_string(resources);
}

int file_sampler_cmdline_options_init(void)
{
    return cmdline_register_options(options);
}

void file_sampler_open(int channels)
{
    last_channels = channels;
    load();
}

void file_sampler_close(void)
{
    free_samples();
}

void file_sampler_shutdown(void)
{
    free_samples();
    lib_free(sample_name);
    sample_name = nullptr;
}

void file_sampler_reset(void)
{
    // Makes the next read take a new reference_frame while frame_base stays. Otherwise a clock
    // that restarted lower would hold the position until it passed the old frame number.
    started = false;
}

uint8_t file_sampler_get_sample(int channel)
{
    size_t count = audio.left.size();
    if (count == 0) {
        return 128;
    }
    const std::vector<uint8_t> &s = (channel == 2 && !audio.right.empty()) ? audio.right : audio.left;
    uint64_t cpf = machine_get_cycles_per_frame();
    if (cpf == 0) {
        cpf = 19656;
    }
    uint64_t frame = maincpu_clock / cpf;
    if (!started) {
        started = true;
        reference_frame = frame;
        return s[frame_base % count];
    }
    if (frame > reference_frame) {
        uint64_t passed = frame - reference_frame;
        // Reducing passed first keeps the product small without changing the result. With count
        // 1000, base 500 and 882 per frame, two frames give 2264 % 1000 = 264.
        frame_base = size_t((frame_base + passed % count * samples_per_frame) % count);
        reference_frame = frame;
    }
    // Multiplies before dividing to keep the position inside the frame: cycle 9828 of 19656 at 882
    // per frame adds 441.
    uint64_t i = (maincpu_clock % cpf) * samples_per_frame / cpf + frame_base;
    return s[size_t(i % count)];
}
