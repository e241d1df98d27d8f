// Switches of the test build only (never in a user build, never in the help),
// taken out of the command line before it is parsed:
//   -testshot DRIVER FRAME FILE   at the end of frame FRAME, save the screen
//                                 with DRIVER (or start its recording)
//   -teststop FRAME               at the end of frame FRAME, stop recording
//   -testop FRAME OP              run a control operation: recstart, recstop,
//                                 milestone, resetmilestone, playstart,
//                                 playstop, server, client, disconnect, suspend
//   -testarg FRAME OP N M TEXT    an operation with arguments: "attach" UNIT 0
//                                 FILE, "reset" MODE 0 -, "joy" PORT VALUE -
//   -testkey FRAME ROW COL PRESSED  press (1) or release (0) a matrix key; the
//                                 change is recorded or sent like a key's
//   -testmon CLOCK COMMAND        a monitor command line at the first frame end
//                                 from main clock CLOCK on
//   -testnettimeout MS            network time-out for a stalled peer
//   -testnetcut N                 shut each network play connection after
//                                 sending N frames, as if the peer vanished
//   -testdump FRAME FILE          after frame FRAME, write a snapshot
//   -testundump FRAME FILE        after frame FRAME, read a snapshot
//   -testdrawall                  draw every frame, also those warp does not
//                                 show
#pragma once

// Removes the switches from argv; -1 for a malformed one.
int test_switches_take(int &argc, char **argv);
// Called at the end of every frame.
void test_switches_frame(void);
// Whether the picture of the coming frame is looked at: a switch other
// than a key press is due at its end (or a monitor command within two
// frames), or -testdrawall was given.
bool test_switches_picture_due(void);
