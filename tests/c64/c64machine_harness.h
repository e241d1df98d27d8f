// Runs the whole machine in a fresh child process of this test program: the
// child starts through the program's own entry points, runs a scenario on the
// emulation thread (as CPU traps between instructions) and reports through
// files in a scratch directory.
#pragma once

#include <string>
#include <vector>

namespace c64machine {

struct ChildResult {
    int status = -1;    // exit status, 128 + signal, -1 on timeout
    std::string log;    // standard output and error of the child
};

// Scenarios (the cycles between a snapshot and the final state are 1000000,
// or the number in dir/interval; snap-write and snap-read take their
// snapshot at cycle 2000000, or the number in dir/start; with "frozen" in
// dir/host the pacing's host clock never moves, with "racing" it runs a
// second ahead at every look): "boot" (run to the cycle limit, screen text in dir/screen),
// "snap-write" (at cycle 2000000 write dir/s.osf, 1000000 cycles later
// dir/end.osf), "snap-read" (at cycle 2000000 read dir/s.osf, 1000000 cycles later
// write dir/end2.osf), "snap-bad" (at cycle 2000000 write dir/before.osf, try to
// read dir/bad.osf, write dir/after.osf; the read's result and snapshot
// error in dir/result, unit 8's disk and the tape before and after the read
// in dir/media_before and dir/media_after), "settings" (applies the name=value lines of dir/set,
// if any, then writes the settings listed in dir/names, one a line, as
// name=value lines to dir/settings; names starting with '@' are machine
// values: @cycles_per_second, @cycles_per_frame, @timing, @line_cycle,
// @addr_in_ram, @drive8_fixed_blocks), "drive-status" (for the interval,
// once a frame, what the status bar was told of unit 8: the highest LED
// brightness and each new half track, into dir/status), "autostart" (at cycle
// 2000000, or the number in dir/start, autostarts dir/disk.d64 from the unit
// in dir/unit and runs to the cycle limit, screen text in dir/screen). The
// snap-* scenarios and autostart act at their fixed cycle, never at the one
// their start reaches the emulation thread (the host decides that one); a
// machine already past that cycle ends the child with status 5.
ChildResult run_child(const std::string &scenario, const std::string &dir,
                      const std::vector<std::string> &args, int timeout_seconds = 120);

// The 25 lines of screen memory as text ('|' after each line).
std::string read_screen(const std::string &dir);

}  // namespace c64machine
