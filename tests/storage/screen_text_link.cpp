// The screen reader of the video tests, built into this test program too.
#include "video/screen_text.cpp"
