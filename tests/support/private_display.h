// Window tests run side by side, each on its own X server.
#pragma once

#include <sys/types.h>

#include <string>

namespace okra_test {

// Starts an Xvfb server with the screen ("1280x1024x24") for this process
// (`slot` 0 or 1 tells two of them apart); its display (":N"), "" when none
// started. The server ends when the process does; *pid is its process id.
std::string start_xvfb(int slot, const char *screen, pid_t *pid);

// When OKRA_TEST_PRIVATE_DISPLAY is set and a display is offered (DISPLAY is
// set), starts a private Xvfb for this process and points DISPLAY at it; the
// server ends with the process. Without Xvfb the shared display stays.
void start_private_display();

}  // namespace okra_test
