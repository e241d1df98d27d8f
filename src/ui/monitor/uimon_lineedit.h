// The monitor window's line editor: one command line read byte by byte
// from the keys typed into the window, with cursor keys, history and Tab
// completion, redrawn with terminal escape sequences.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct uimon_line_io_t {
    // The next input byte, or -1 at the end of input.
    std::function<int()> read_byte;
    // Raw output to the terminal.
    std::function<void(const std::string &)> out;
    // The terminal's width in characters.
    std::function<int()> columns;
    // Completion candidates for a line.
    std::function<std::vector<std::string>(const std::string &)> complete;
};

// The history, oldest first, at most 100 lines.
std::vector<std::string> &uimon_line_history(void);

// Reads one line after writing `prompt`: false at the end of input (the
// window closed, or Control+D on an empty line).
bool uimon_line_edit(const uimon_line_io_t &io, const std::string &prompt, std::string &line);

// The command completion: `commands` are the command names and
// abbreviations, `file_commands` those that take a file name.
std::vector<std::string> uimon_complete_command(const std::string &line,
                                                const std::vector<std::string> &commands,
                                                const std::vector<std::string> &file_commands);
