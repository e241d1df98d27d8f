// The ZMBV encoder at 384x272, compressed as a recording is: a still screen
// like the booted machine's, a screen scrolling by one line per frame, and
// full noise. Prints frames per second, the multiple of real time (50.125
// frames a second) and the share of one core a real-time recording takes.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "video/output/zmbv.h"

namespace {

constexpr int W = 384;
constexpr int H = 272;
constexpr double PAL_FPS = 50.124542;

std::vector<uint8_t> text_screen()
{
    std::vector<uint8_t> p((size_t)W * H, 14);  // light blue border
    for (int y = 36; y < 236; ++y) {
        for (int x = 32; x < 352; ++x) {
            int row = (y - 36) / 8, col = (x - 32) / 8;
            bool ink = row < 8 && ((row * 40 + col) * 2654435761u >> 29) > 3 && ((x + y) & 3) != 0;
            p[(size_t)y * W + (size_t)x] = ink ? 14 : 6;
        }
    }
    return p;
}

double run(const char *name, const std::function<void(std::vector<uint8_t> &, int)> &next, int frames)
{
    zmbv_codec_t *codec = zmbv_create(0, 4);
    zmbv_setup(codec, W, H);
    std::vector<uint8_t> out((size_t)zmbv_needed_size(W, H, ZMBV_FORMAT_8BPP));
    std::vector<uint8_t> pic = text_screen();
    uint8_t palette[768] = {};
    std::vector<const uint8_t *> lines(H);
    long bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
        next(pic, n);
        for (int y = 0; y < H; ++y) {
            lines[(size_t)y] = &pic[(size_t)y * W];
        }
        zmbv_prepare_frame(codec, n % 300 == 0, ZMBV_FORMAT_8BPP, palette, out.data(), (int)out.size());
        zmbv_add_lines(codec, H, lines.data());
        bytes += zmbv_finish_frame(codec);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zmbv_destroy(codec);
    double fps = frames / seconds;
    printf("%-10s %8.1f frames/s  %6.1fx real time  %5.1f%% of a core at real time  %7ld bytes/frame\n",
           name, fps, fps / PAL_FPS, 100.0 * PAL_FPS / fps, bytes / frames);
    return fps;
}

}  // namespace

int main()
{
    std::mt19937 rng(1);
    run("still", [](std::vector<uint8_t> &, int) {}, 1500);
    run("scrolling", [](std::vector<uint8_t> &p, int) {
        std::vector<uint8_t> first(p.begin() + 36 * W, p.begin() + 37 * W);
        std::copy(p.begin() + 37 * W, p.begin() + 236 * W, p.begin() + 36 * W);
        std::copy(first.begin(), first.end(), p.begin() + 235 * W);
    }, 1500);
    run("noise", [&rng](std::vector<uint8_t> &p, int) {
        for (uint8_t &v : p) {
            v = (uint8_t)(rng() & 15);
        }
    }, 300);
    return 0;
}
