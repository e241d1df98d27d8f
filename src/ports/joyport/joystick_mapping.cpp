// Joystick mapping files: reading a file as a patch to the current mapping
// of the registered host devices, and writing the whole mapping.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "ports/joyport/joystick_host.h"
#include "ui/actions/uiactions.h"

namespace {

// Reads mapping files into the actions of the registered devices and writes those actions out in
// the same line format. Setting JoyMapFile leads to joystick_mapping_load(), which passes each
// line to handle_line(); that strips comments, runs keywords and hands the rest to parse_line(),
// which checks the numbers and changes the addressed input. Both directions name inputs by device
// number and input index, so a file fits only while devices and inputs keep their order. Loading
// does nothing until joystick_mapping_set_ready() has announced the device list.
log_t map_log = LOG_DEFAULT;

log_t mlog(void)
{
    if (map_log == LOG_DEFAULT) {
        map_log = log_open("Joystick");
    }
    return map_log;
}

struct line_ctx_t {
    const char *file;
    int line;
};

// The attribute lets the compiler check the arguments, from parameter 3 on, against the format in
// parameter 2.
void line_error(const line_ctx_t &c, const char *format, ...) __attribute__((format(printf, 2, 3)));

void line_error(const line_ctx_t &c, const char *format, ...)
{
    char msg[1025];
    va_list ap;
    va_start(ap, format);
    // Cuts a message after 1024 characters; a name quoted from the file can be longer than that.
    vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    log_error(mlog(), "%s:%d: %s", c.file, c.line, msg);
}

// The next decimal number of `p` after white space; false when none.
bool next_number(const char **p, long long *out)
{
    // Works on a copy, so that `*p` and `*out` stay unchanged when there is no number.
    const char *s = *p;
    while (*s == ' ' || *s == '\t') {
        ++s;
    }
    const char *start = s;
    if (*s == '-' || *s == '+') {
        ++s;
    }
    if (!isdigit((unsigned char)*s)) {
        return false;
    }
    long long v = 0;
    while (isdigit((unsigned char)*s)) {
        // Takes no more digits once the value has 12 but still steps over the rest, so the sum
        // cannot overflow. Thirteen ones read as 111111111111, which is still far above the limits
        // tested in parse_line().
        if (v < 100000000000LL) {
            v = v * 10 + (*s - '0');
        }
        ++s;
    }
    *out = *start == '-' ? -v : v;
    *p = s;
    return true;
}

void clear_all(void)
{
    for (int i = 0; i < joystick_device_count(); ++i) {
        joystick_device_t *d = joystick_device_by_index(i);
        for (joystick_axis_t *a : d->axes) {
            // Resetting the kind is enough, as joystick_action_execute() chooses by kind; old
            // pins, keys and ids stay behind unused.
            a->negative_action.kind = a->positive_action.kind = JOY_ACTION_NONE;
        }
        for (joystick_button_t *b : d->buttons) {
            b->action.kind = JOY_ACTION_NONE;
        }
        for (joystick_hat_t *h : d->hats) {
            h->up_action.kind = h->down_action.kind = JOY_ACTION_NONE;
            h->left_action.kind = h->right_action.kind = JOY_ACTION_NONE;
        }
    }
}

// Copies only the parameters that belong to the new kind. Fields of other kinds keep their old
// values, which joystick_action_execute() does not read.
void set_action(joystick_action_t *target, const joystick_action_t &a)
{
    target->kind = a.kind;
    switch (a.kind) {
    case JOY_ACTION_JOYSTICK: target->pins = a.pins; break;
    case JOY_ACTION_KEYBOARD:
        target->row = a.row;
        target->column = a.column;
        target->flags = a.flags;
        break;
    case JOY_ACTION_UI_FUNCTION: target->action_id = a.action_id; break;
    default: break;
    }
}

// One mapping line without its comment: device, input type, index, action.
void parse_line(const line_ctx_t &c, const char *p)
{
    // Kept as long long until checked, so that a huge device number or index is refused instead of
    // being wrapped into range by a cast.
    long long dev = 0, type = 0, index = 0, kind = 0;
    if (!next_number(&p, &dev)) {
        return line_error(c, "missing joystick number.");
    }
    if (dev < 0 || dev >= joystick_device_count()) {
        return line_error(c, "could not find joystick %lld.", dev);
    }
    if (!next_number(&p, &type)) {
        return line_error(c, "missing input type.");
    }
    // Type 3 passes here and gets its own message in the switch at the end.
    if (type < 0 || type > 3) {
        return line_error(c, "invalid input type %lld.", type);
    }
    if (!next_number(&p, &index)) {
        return line_error(c, "missing input index.");
    }
    if (index < 0) {
        return line_error(c, "input index cannot be negative.");
    }
    if (!next_number(&p, &kind)) {
        return line_error(c, "missing action number.");
    }
    // The numbers in the file are the JOY_ACTION values themselves, so renumbering the enum would
    // change what existing files mean.
    if (kind < 0 || kind > JOY_ACTION_MAX) {
        return line_error(c, "invalid action number %lld.", kind);
    }
    joystick_action_t a{};
    a.kind = (int)kind;
    long long v = 0;
    if (kind == JOY_ACTION_JOYSTICK) {
        if (!next_number(&p, &v)) {
            return line_error(c, "missing joystick pin number.");
        }
        if (v < 0 || v > 65535) {
            return line_error(c, "pin number %lld out of bounds.", v);
        }
        a.pins = (uint16_t)v;
    } else if (kind == JOY_ACTION_KEYBOARD) {
        long long args[3] = {0, 0, 0};
        int got = 0;
        // The third number is optional: a failed read leaves its slot at 0, so "3 5" gives row 3,
        // column 5 and flags 0.
        while (got < 3 && next_number(&p, &args[got])) {
            ++got;
        }
        if (got < 2) {
            return line_error(c,
                              "incomplete argument list for key press, got %d argument(s), "
                              "expected 2 or 3.",
                              got);
        }
        a.row = (int)args[0];
        a.column = (int)args[1];
        a.flags = (int)args[2];
    } else if (kind == JOY_ACTION_UI_FUNCTION) {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p == '\0') {
            return line_error(c, "missing UI action name");
        }
        if (!isalpha((unsigned char)*p)) {
            return line_error(c, "invalid UI action name: %s", p);
        }
        std::string name;
        // The name ends at the first character outside this set or after 256 characters; the rest
        // of the line is ignored.
        while (name.size() < 256
               && (isalnum((unsigned char)*p) || *p == '-' || *p == ':' || *p == '_')) {
            name += *p++;
        }
        // An unknown name refuses the line, so the input keeps its previous action.
        a.action_id = joystick_ui_action_get_id(name.c_str());
        if (a.action_id <= 0) {
            return line_error(c, "invalid action '%s'", name.c_str());
        }
    } else if (kind == JOY_ACTION_POT_AXIS) {
        if (!next_number(&p, &v)) {
            return line_error(c, "missing potentiometer number.");
        }
        a.pot = (int)v;
    }

    // Up to here only the local action was filled. The mapping changes below, so a line that fails
    // a check leaves the input as it was.
    joystick_device_t *d = joystick_device_by_index((int)dev);
    switch (type) {
    case 0:
        // A pot action names the axis itself, other actions one of its two directions. Index 3
        // with action 6 is axis 3; with action 1 it is 3 / 2 = axis 1 and, being odd, its negative
        // direction.
        if (kind == JOY_ACTION_POT_AXIS && index < (long long)d->axes.size()) {
            d->axes[(size_t)index]->pot_mapping = a.pot;
        } else if (kind != JOY_ACTION_POT_AXIS && index / 2 < (long long)d->axes.size()) {
            joystick_axis_t *axis = d->axes[(size_t)(index / 2)];
            set_action(index % 2 == 0 ? &axis->positive_action : &axis->negative_action, a);
        } else {
            line_error(c, "input index %lld too large for input type axis (pot), joystick %lld.",
                       index, dev);
        }
        break;
    case 1:
        if (index >= (long long)d->buttons.size()) {
            return line_error(c, "invalid button index %lld for joystick %lld.", index, dev);
        }
        set_action(&d->buttons[(size_t)index]->action, a);
        break;
    case 2: {
        // Each hat takes four indexes: 6 is hat 6 / 4 = 1 and direction 6 % 4 = 2, which is left.
        if (index / 4 >= (long long)d->hats.size()) {
            return line_error(c, "invalid hat index %lld.", index / 4);
        }
        joystick_hat_t *h = d->hats[(size_t)(index / 4)];
        joystick_action_t *dirs[4] = {&h->up_action, &h->down_action, &h->left_action,
                                      &h->right_action};
        set_action(dirs[index % 4], a);
        break;
    }
    default:
        line_error(c, "balls are currently not supported.");
        break;
    }
}

void handle_line(const line_ctx_t &c, std::string &text)
{
    // A '#' ends the line wherever it stands, also behind a mapping.
    size_t hash = text.find('#');
    if (hash != std::string::npos) {
        text.resize(hash);
    }
    // Blank lines and lines holding just a comment end here without a message.
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return;
    }
    const char *p = text.c_str() + start;
    if (*p == '!') {
        ++p;
        size_t n = strcspn(p, " \t:");
        // The length is tested too, so a longer word that begins with CLEAR does not match.
        // Unknown keywords are skipped silently.
        if (n == 5 && strncmp(p, "CLEAR", 5) == 0) {
            clear_all();
        }
        return;
    }
    parse_line(c, p);
}

// Holds the characters behind the factory pointer set in joystick_mapping_resources_init(). At
// namespace scope they outlive that call, and assigning a new string would invalidate the pointer.
std::string config_default;

// Declared ahead because the table names the setter, and the setter uses the variable the table
// points to.
int set_joymap_file(const char *value, void *param);

// Null until a name is first stored, then a lib_strdup() copy owned here.
char *joymap_file = nullptr;

const resource_string_t resources[] = {
    {"JoyMapFile", "", RES_SHARING_LOCAL, nullptr, &joymap_file, set_joymap_file, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

int set_joymap_file(const char *value, void *param)
{
    (void)param;
    const char *v = value != nullptr ? value : "";
    // Setting the same name again does not reload the file. This also catches a caller passing
    // joymap_file itself, which would otherwise be freed below before it is copied.
    if (joymap_file != nullptr && strcmp(joymap_file, v) == 0) {
        return 0;
    }
    // A file that does not load leaves the old name.
    if (*v != '\0' && joystick_mapping_load(v) < 0) {
        return -1;
    }
    // Reached once the file has loaded, or for an empty name, which is stored without changing the
    // current mapping.
    lib_free(joymap_file);
    joymap_file = lib_strdup(v);
    return 0;
}

void write_action(FILE *f, int dev, int type, int index, const joystick_action_t &a)
{
    // Uses the field order parse_line() reads. Button 0 of device 0 with pin 16 becomes "0 1 0 1
    // 16".
    fprintf(f, "%i %u %i %u", dev, (unsigned)type, index, (unsigned)a.kind);
    if (a.kind == JOY_ACTION_JOYSTICK) {
        fprintf(f, " %i", a.pins);
    } else if (a.kind == JOY_ACTION_KEYBOARD) {
        fprintf(f, " %i %i", a.row, a.column);
    } else if (a.kind == JOY_ACTION_UI_FUNCTION) {
        const char *name = joystick_ui_action_get_name(a.action_id);
        fprintf(f, " %s", name != nullptr ? name : "");
    }
    fputc('\n', f);
}

// Each entry is empty or starts with '#', so handle_line() drops the whole header when the file is
// read back.
const char *const header[] = {
    "# OKRA joystick mapping file",
    "#",
    "# A joystick map is read in as patch to the current map.",
    "#",
    "# File format:",
    "# - comment lines start with '#'",
    "# - keyword lines start with '!keyword'",
    "# - normal line has 'joynum inputtype inputindex action'",
    "#",
    "# Keywords and their lines are:",
    "# '!CLEAR'    clear all mappings",
    "#",
    "# inputtype:",
    "# 0      axis",
    "# 1      button",
    "# 2      hat",
    "#",
    "# For buttons, inputindex is the zero-based index of the button.",
    // Hat k's four directions are the indexes 4k .. 4k+3, as the reader
    // takes them: hat 1 is 4,5,6,7.
    "# For hats: hat 0 has inputindex 0,1,2,3 respectively for up, down, left and right. Hat 1 "
    "has 4,5,6,7 etc.",
    "# For axes, and action 1 (joystick) and 2 (keyboard): axis 0 has inputindex 0,1 "
    "respectively for positive and negative, axis 1 has 2,3 etc.",
    "# For axes, and action 6 (pot axis): inputindex is the zero-based index of the axis.",
    "#",
    "# action [action_parameters]:",
    "# 0               none",
    "# 1 pin           joystick (pin: 1/2/4/8/16/32/64 = u/d/l/r/fire/fire2/fire3)",
    "# 2 row col       keyboard",
    "# 3               map",
    "# 4               UI activate",
    "# 5 action-name   UI function",
    "# 6 pot           potentiometer (1=pot x, 2=pot y)",
    "#",
    "",
};

}  // namespace

// Both pointers are called without a null test, so a replacement must be a real function.
int (*joystick_ui_action_get_id)(const char *name) = ui_action_get_id;
const char *(*joystick_ui_action_get_name)(int id) = ui_action_get_name;

// Starts false, so a name set before the devices exist is stored without being opened.
bool mapping_ready = false;

void joystick_mapping_set_ready(bool ready)
{
    mapping_ready = ready;
}

int joystick_mapping_load(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    // Answers success so that set_joymap_file() keeps the name for the later load.
    if (!mapping_ready) {
        return 0;  // no device list yet: joystick_init loads the file
    }
    char *complete = nullptr;
    FILE *f = sysfile_open(filename, nullptr, &complete, "r");
    if (f == nullptr) {
        log_warning(mlog(), "Failed to open `%s'.", filename);
        return -1;
    }
    log_message(mlog(), "Loading joystick map `%s'.", complete);
    lib_free(complete);
    // Lines are read whole, whatever their length, so that the tail of a
    // long comment never runs as a line of its own.
    line_ctx_t c{filename, 0};
    std::string text;
    // An int, because EOF has to stay distinct from every byte value.
    int ch;
    // True while characters have been read since the last newline, so that a last line without one
    // is still handled.
    bool pending = false;
    while ((ch = fgetc(f)) != EOF) {
        pending = true;
        if (ch == '\n') {
            ++c.line;
            handle_line(c, text);
            text.clear();
            pending = false;
        } else if (text.size() < 65536) {
            // Past 65536 characters the rest of the line is read and dropped up to its newline.
            text += (char)ch;
        }
    }
    if (pending) {
        ++c.line;
        handle_line(c, text);
    }
    fclose(f);
    // Faulty lines are logged one by one and do not make the load fail; the valid lines around
    // them still apply.
    return 0;
}

int joystick_mapping_dump(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    // Written beside the file and moved over it when complete: a failed
    // write leaves an existing map as it was, a replaced file keeps its
    // permissions, a symbolic link stays a link, and a FIFO or a device is
    // refused instead of holding the machine.
    util_save_t *save = util_save_begin(filename, 0);
    if (save == nullptr) {
        return -1;
    }
    FILE *f = save->fd;
    for (const char *line : header) {
        fprintf(f, "%s\n", line);
    }
    // Written before the mappings, so that reading the file back resets the current actions first
    // and then applies the lines below.
    fprintf(f, "!CLEAR\n\n");
    for (int dev = 0; dev < joystick_device_count(); ++dev) {
        joystick_device_t *d = joystick_device_by_index(dev);
        if (dev > 0) {
            fprintf(f, "\n\n");
        }
        fprintf(f, "# %s\n", d->name.c_str());
        for (size_t k = 0; k < d->axes.size(); ++k) {
            const joystick_axis_t *a = d->axes[k];
            // An axis that feeds a pot is written as one line with its own index, and its
            // direction actions are left out: axis 1 on pot 2 of device 0 gives "0 0 1 6 2".
            // Otherwise it takes two lines, with indexes 2 and 3 for axis 1.
            if (a->pot_mapping != 0) {
                fprintf(f, "%i %i %i %i %u\n", dev, 0, (int)k, JOY_ACTION_POT_AXIS,
                        (unsigned)a->pot_mapping);
            } else {
                write_action(f, dev, 0, (int)(2 * k), a->positive_action);
                write_action(f, dev, 0, (int)(2 * k + 1), a->negative_action);
            }
        }
        fputc('\n', f);
        for (size_t k = 0; k < d->buttons.size(); ++k) {
            write_action(f, dev, 1, (int)k, d->buttons[k]->action);
        }
        fputc('\n', f);
        for (size_t k = 0; k < d->hats.size(); ++k) {
            const joystick_hat_t *h = d->hats[k];
            // The order up, down, left, right must match the `dirs` array in parse_line(); hat 1
            // uses 4 to 7.
            write_action(f, dev, 2, (int)(4 * k), h->up_action);
            write_action(f, dev, 2, (int)(4 * k + 1), h->down_action);
            write_action(f, dev, 2, (int)(4 * k + 2), h->left_action);
            write_action(f, dev, 2, (int)(4 * k + 3), h->right_action);
        }
    }
    // The stream's error flag stays set once a write has failed, so one test at the end covers the
    // writes above.
    return util_save_end(save, !ferror(f));
}

int joystick_mapping_resources_init(void)
{
    const char *dir = archdep_user_config_path();
    config_default = std::string(dir != nullptr ? dir : ".") + "/gtk3-joymap-C64.ojm";
    // The table is const and its factory value is not known until now, so a copy is filled in. The
    // second row is the terminator and must be copied along.
    resource_string_t rows[] = {resources[0], resources[1]};
    rows[0].factory = config_default.c_str();
    return resources_register_string(rows);
}

const char *joystick_mapping_file(void)
{
    // The name as it was set, not the full path. It may be null, and the pointer is valid only
    // until the setter stores another name.
    return joymap_file;
}
