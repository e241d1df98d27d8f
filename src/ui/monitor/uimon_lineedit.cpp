// The monitor window's line editor (see uimon_lineedit.h).
#include "ui/monitor/uimon_lineedit.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

namespace {

// Edits one command line from a stream of bytes and offers completions for it. uimon_line_edit
// reads a byte, hands Tab to complete() and other bytes to act(), and repeats until the line or
// the input ends. While a line is being edited, the last history entry is a slot for it, and the
// history movement counts back from that slot. uimon_complete_command builds the candidates as
// whole lines, since the editor replaces its line with the chosen one.
constexpr size_t MAX_LINE = 4095;
constexpr size_t HISTORY_LINES = 100;

std::vector<std::string> history;

// The state of one edit. It keeps references to the callbacks and the prompt, so both must outlive
// it; the cursor is a byte index from 0 to the line's size.
struct editor_t {
    const uimon_line_io_t &io;
    const std::string &prompt;
    std::string line;
    size_t cursor = 0;
    int position = 0;  // 0: the newest entry, the line being edited

    void redraw()
    {
        int w = io.columns ? io.columns() : 80;
        size_t p = prompt.size();
        size_t start = 0;
        size_t column = p + cursor;
        // A line too long for the width scrolls so that the cursor stays in the last column. With
        // width 80, a prompt of 10 and the cursor at 100, start is 31 and column 79.
        if (p + cursor >= (size_t)w) {
            start = p + cursor - (size_t)w + 1;
            column = (size_t)w - 1;
        }
        std::string shown;
        if (p < (size_t)w && start < line.size()) {
            shown = line.substr(start, (size_t)w - p);
        }
        // Rewrites the row from its first column, erases what an older, longer line left behind,
        // then returns and moves right to the cursor.
        io.out("\x1b[0G" + prompt + shown + "\x1b[0K\x1b[0G\x1b[" + std::to_string(column) + "C");
    }

    void set_line(const std::string &text)
    {
        line = text.substr(0, MAX_LINE);
        cursor = line.size();
    }

    // Step 1 goes to an older entry, -1 to a newer one. With 5 entries at position 0, step 1 saves
    // the line in history[4] and loads history[3].
    void move_history(int step)
    {
        if (history.size() < 2) {
            return;
        }
        int n = (int)history.size();
        // The current text is stored before moving, so coming back to an entry shows it as it was
        // last edited.
        history[(size_t)(n - 1 - position)] = line;
        position += step;
        // Past either end the position is clamped and the line stays as it is.
        if (position < 0) {
            position = 0;
        } else if (position >= n) {
            position = n - 1;
        } else {
            set_line(history[(size_t)(n - 1 - position)]);
        }
    }

    // Removes the slot of the edited line; recording a finished line is left to the caller.
    void drop_edited_entry()
    {
        if (!history.empty()) {
            history.pop_back();
        }
    }

    // Acts on one byte; 1 the line is complete, -1 end of input, 0 go on.
    int act(int c)
    {
        switch (c) {
        case 1: cursor = 0; break;
        case 2:
            if (cursor > 0) {
                cursor--;
            }
            break;
        case 4:
            // Control+D has two meanings: on an empty line it ends the input, otherwise it deletes
            // the character under the cursor.
            if (line.empty()) {
                drop_edited_entry();
                io.out("\r\n");
                return -1;
            }
            if (cursor < line.size()) {
                line.erase(cursor, 1);
            }
            break;
        case 5: cursor = line.size(); break;
        case 6:
            if (cursor < line.size()) {
                cursor++;
            }
            break;
        case 11: line.erase(cursor); break;
        case 13:
            drop_edited_entry();
            io.out("\r\n");
            return 1;
        case 14: move_history(-1); break;
        case 16: move_history(1); break;
        case 20:
            // Swaps the characters around the cursor and steps on, except at the last character:
            // "abc" with the cursor at 1 becomes "bac" with the cursor at 2.
            if (cursor > 0 && cursor < line.size()) {
                std::swap(line[cursor - 1], line[cursor]);
                if (cursor < line.size() - 1) {
                    cursor++;
                }
            }
            break;
        case 21:
            line.clear();
            cursor = 0;
            break;
        case 23:
            if (cursor < line.size()) {
                line.erase(cursor, 1);
            }
            break;
        case 127:
            if (cursor > 0) {
                line.erase(--cursor, 1);
            }
            break;
        default:
            // A full line drops further bytes without a message.
            if (line.size() < MAX_LINE) {
                line.insert(cursor++, 1, (char)c);
            }
            break;
        }
        redraw();
        return 0;
    }

    // Tab: cycles through the candidates; -2 when the input ended (the line
    // as before is the result), else the byte that ended the cycle.
    int complete()
    {
        std::vector<std::string> candidates = io.complete ? io.complete(line) : std::vector<std::string>{};
        // No candidates: -3 tells the caller that no byte was consumed beyond the Tab, so it must
        // read a new one.
        if (candidates.empty()) {
            io.out("\x07");
            return -3;
        }
        std::string typed = line;
        size_t typed_cursor = cursor;
        size_t shown = 0;
        // The typed line is one stop in the cycle. With two candidates, successive Tabs show the
        // first, the second, the typed line with a bell, then the first again.
        bool showing = true;
        auto show = [&](const std::string &text) {
            line = text.substr(0, MAX_LINE);
            cursor = line.size();
            redraw();
        };
        show(candidates[0]);
        while (true) {
            int c = io.read_byte();
            if (c < 0) {
                line = typed;
                cursor = typed_cursor;
                return -2;
            }
            // Any other byte accepts what is shown and is returned, so that the caller can act on
            // it.
            if (c != 9) {
                if (!showing) {
                    line = typed;
                    cursor = typed_cursor;
                }
                return c;
            }
            if (showing && shown + 1 < candidates.size()) {
                show(candidates[++shown]);
            } else if (showing) {
                showing = false;
                line = typed;
                cursor = typed_cursor;
                redraw();
                io.out("\x07");
            } else {
                showing = true;
                shown = 0;
                show(candidates[0]);
            }
        }
    }
};

bool is_space(char c)
{
    return isspace((unsigned char)c) != 0;
}

// Entries that start with `word` and are longer, after `before`.
void match(const std::string &before, const std::string &word,
           const std::vector<std::string> &entries, std::vector<std::string> &out)
{
    for (const std::string &e : entries) {
        // A word that is already complete is not offered again.
        if (e.size() > word.size() && e.compare(0, word.size(), word) == 0) {
            out.push_back(before + e);
        }
    }
}

std::vector<std::string> directory_entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            // The closing quote is part of the entry, so choosing a name also ends the quoted
            // argument.
            names.push_back(n + "\"");
        }
    }
    closedir(d);
    // readdir gives no fixed order; sorting keeps the Tab cycle predictable.
    std::sort(names.begin(), names.end());
    return names;
}

// `quote` is the index of the opening quote. In load "src/ma the quote is at 5 and the slash at 3
// in the text, so "src/" is listed and the name starts at 5 + 2 + 3 = 10.
std::vector<std::string> complete_file_name(const std::string &line, size_t quote)
{
    std::vector<std::string> out;
    for (size_t i = quote + 1; i < line.size(); i++) {
        // A quote after a backslash does not close the name.
        if (line[i] == '"' && line[i - 1] != '\\') {
            return out;  // the name is closed already
        }
    }
    std::string text = line.substr(quote + 1);
    size_t slash = text.rfind('/');
    std::string dir = slash == std::string::npos ? "." : text.substr(0, slash + 1);
    size_t name_start = slash == std::string::npos ? quote + 1 : quote + 2 + slash;
    match(line.substr(0, name_start), line.substr(name_start), directory_entries(dir), out);
    return out;
}

}  // namespace

std::vector<std::string> &uimon_line_history(void)
{
    return history;
}

bool uimon_line_edit(const uimon_line_io_t &io, const std::string &prompt, std::string &result)
{
    // Makes room first, so that the new slot keeps the history within its limit.
    if (history.size() == HISTORY_LINES) {
        history.erase(history.begin());
    }
    // This slot must exist before any byte is handled: the history movement writes to it and Enter
    // removes it.
    history.emplace_back();
    editor_t ed{io, prompt, std::string(), 0, 0};
    io.out(prompt);
    int c = io.read_byte();
    while (true) {
        if (c < 0) {
            io.out("\r\n");
            return false;
        }
        if (c == 9) {
            c = ed.complete();
            // Input that ends during a completion still delivers the line as typed.
            if (c == -2) {
                io.out("\r\n");
                result = ed.line;
                return true;
            }
            if (c == -3) {
                c = io.read_byte();
                continue;
            }
            continue;  // act on the byte that ended the cycle
        }
        int r = ed.act(c);
        if (r != 0) {
            result = ed.line;
            return r > 0;
        }
        c = io.read_byte();
    }
}

std::vector<std::string> uimon_complete_command(const std::string &line,
                                                const std::vector<std::string> &commands,
                                                const std::vector<std::string> &file_commands)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size() && is_space(line[i])) {
        i++;
    }
    // A blank line offers every command, with its leading blanks kept.
    if (i == line.size()) {
        for (const std::string &c : commands) {
            out.push_back(line + c);
        }
        return out;
    }
    size_t word_start = i;
    while (i < line.size() && !is_space(line[i])) {
        i++;
    }
    std::string word = line.substr(word_start, i - word_start);
    if (i == line.size()) {
        match(line.substr(0, word_start), word, commands, out);
        return out;
    }
    // The argument of help is itself completed as a command name. If more text follows, `word` now
    // holds that argument for the file command test below.
    if (word == "?" || word == "help") {
        while (i < line.size() && is_space(line[i])) {
            i++;
        }
        word_start = i;
        while (i < line.size() && !is_space(line[i])) {
            i++;
        }
        word = line.substr(word_start, i - word_start);
        if (i == line.size()) {
            match(line.substr(0, word_start), word, commands, out);
            return out;
        }
    }
    if (std::find(file_commands.begin(), file_commands.end(), word) == file_commands.end()) {
        return out;
    }
    while (i < line.size() && is_space(line[i])) {
        i++;
    }
    // Without an opening quote, the only candidate is the line up to here plus a quote: load
    // followed by a blank becomes load ".
    if (i == line.size() || line[i] != '"') {
        out.push_back(line.substr(0, i) + "\"");
        return out;
    }
    return complete_file_name(line, i);
}
