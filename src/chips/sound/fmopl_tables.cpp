// The FM OPL core's level and sine tables, built once before the first
// instance runs and only read afterwards.
#include <cmath>
#include <numbers>

#include "chips/sound/fmopl_internal.h"

int32_t fmopl_tl_tab[FMOPL_TL_TAB_LEN];
uint32_t fmopl_sin_tab[4 * FMOPL_SIN_LEN];

namespace {

bool built = false;

// Attenuation to linear: 256 steps of one octave, each at 12 shifts, the
// odd entries negative.
void build_levels(void)
{
    for (int x = 0; x < 256; x++) {
        int m = (int)std::floor(65536.0 / std::pow(2.0, (x + 1) / 256.0));
        int n = (m >> 5) + ((m >> 4) & 1);
        int v = 2 * n;
        for (int i = 0; i < 12; i++) {
            fmopl_tl_tab[2 * x + 512 * i] = v >> i;
            fmopl_tl_tab[2 * x + 1 + 512 * i] = -(v >> i);
        }
    }
}

// Waveform 0 as attenuations (the sign in bit 0), then half sine, absolute
// sine and quarter pulses from it; 6144 stands for silence.
void build_sines(void)
{
    constexpr uint32_t kSilent = FMOPL_TL_TAB_LEN;
    for (unsigned int i = 0; i < FMOPL_SIN_LEN; i++) {
        double s = std::sin((2.0 * i + 1.0) * std::numbers::pi / FMOPL_SIN_LEN);
        double o = 8.0 * std::log2(1.0 / std::fabs(s)) * 32.0;
        int t = (int)(2.0 * o);
        fmopl_sin_tab[i] = (uint32_t)(2 * ((t >> 1) + (t & 1)) + (s < 0.0 ? 1 : 0));
    }
    for (unsigned int i = 0; i < FMOPL_SIN_LEN; i++) {
        fmopl_sin_tab[FMOPL_SIN_LEN + i] = (i & 0x200) ? kSilent : fmopl_sin_tab[i];
        fmopl_sin_tab[2 * FMOPL_SIN_LEN + i] = fmopl_sin_tab[i & 0x1ff];
        fmopl_sin_tab[3 * FMOPL_SIN_LEN + i] = (i & 0x100) ? kSilent : fmopl_sin_tab[i & 0xff];
    }
}

}  // namespace

void fmopl_tables_build(void)
{
    if (built) {
        return;
    }
    build_levels();
    build_sines();
    built = true;
}
