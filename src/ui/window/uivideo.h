// What the video pages need to know of this machine's video chip.
#pragma once

// The chip's name, which starts the names of its settings ("VICII").
const char *uivideo_chip_name(void);
bool uivideo_chip_has_vert_stretch(const char *chip);
bool uivideo_chip_has_border_mode(const char *chip);
bool uivideo_chip_has_vsp_bug(const char *chip);
bool uivideo_chip_has_sprites(const char *chip);
