// What the UI mends in the toolkit's accessibility objects at start.
#pragma once

// Once GTK runs: an entry's (and a spin button's) accessible whose widget is
// gone answers the defunct state, as the plain widget accessible does.
void ui_a11y_init(void);
