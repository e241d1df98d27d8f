// Runs the whole machine in a child process of this test program and drives
// it with a script: each step waits for a machine clock ("@CYCLES") or for a
// text on the screen ("?TEXT", polled, "_" for a space) or for cycles after
// the previous step ("+CYCLES"), then acts on the emulation thread.
// Actions: "play", "record", "stop", "rewind" (datasette commands), "type
// TEXT" (PETSCII, "\r" for RETURN, "\xNN" any code), "snap-write FILE" (with the tape image),
// "snap-read FILE", "ram FILE ADDR LEN" (hex ADDR, decimal LEN), "screen FILE",
// "truncate FILE SIZE", "load PATH ADDR" (a file into RAM at hex ADDR),
// "detach", "exit". Files are relative to the run's directory.
#pragma once

#include <string>
#include <vector>

namespace tape_machine {

struct Result {
    int status = -1;  // exit status, 128 + signal, -1 on timeout
    std::string log;  // standard output and error of the child
};

Result run(const std::string &dir, const std::vector<std::string> &args,
           const std::vector<std::string> &script, int timeout_seconds = 180);

// The 25 screen lines as text, each followed by '|'.
std::string screen(const std::string &dir, const std::string &name = "screen");

}  // namespace tape_machine
