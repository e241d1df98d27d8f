// The screenshot reader of the video tests, for the autostart tests' runs of
// the real program.
#include "video/screen_text.cpp"
