// Window tests run side by side, each on its own X server.
#pragma once

namespace okra_test {

// When OKRA_TEST_PRIVATE_DISPLAY is set and a display is offered (DISPLAY is
// set), starts a private Xvfb for this process and points DISPLAY at it; the
// server ends with the process. Without Xvfb the shared display stays.
void start_private_display();

}  // namespace okra_test
