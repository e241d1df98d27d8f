// The 1520 plotter's character strokes (entry = code & 0x1f; NULL draws
// nothing).
#pragma once

extern const char *const plot_glyphs_punct[32];
extern const char *const plot_glyphs_unshifted[32];
extern const char *const plot_glyphs_shifted[32];
