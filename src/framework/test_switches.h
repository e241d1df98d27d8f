// Switches of the test build only (never in a user build, never in the help),
// taken out of the command line before it is parsed:
//   -testshot DRIVER FRAME FILE   at the end of frame FRAME, save the screen
//                                 with DRIVER (or start its recording)
//   -teststop FRAME               at the end of frame FRAME, stop recording
//   -testdump FRAME FILE          after frame FRAME, write a snapshot
//   -testundump FRAME FILE        after frame FRAME, read a snapshot
#pragma once

// Removes the switches from argv; -1 for a malformed one.
int test_switches_take(int &argc, char **argv);
// Called at the end of every frame.
void test_switches_frame(void);
