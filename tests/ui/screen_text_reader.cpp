// The picture tests' screen reader, shared with the window tests.
#include "video/screen_text.cpp"
