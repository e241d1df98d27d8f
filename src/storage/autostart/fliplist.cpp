// Fliplists: the four rings, stepping and attaching, the fliplist file.
#include "storage/autostart/fliplist.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/charset.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "framework/settings/resources.h"
#include "storage/autostart/attach.h"

// Keeps a circular, doubly linked list of disk image paths per drive unit, where the head is the
// current disk. The attach layer reports what it attached through fliplist_note_attached, and
// fliplist_add_image later appends that remembered path. Stepping moves the head one place and
// attaches the image found there; loading empties the rings it is about to fill, and saving walks
// them from the head. The rings, the remembered image and the single iterator are file-level state
// without locking, so calls must not overlap. Units have to pass valid_unit before ring() uses
// them as an index.
struct fliplist_entry_s {
    fliplist_entry_t *next;
    fliplist_entry_t *prev;
    char *image;
    unsigned int unit;
};

namespace {

// Both ends count, so 11 - 8 + 1 gives 4 rings, and unit 11 lands on the last index, 3.
constexpr int NUM_UNITS = FLIPLIST_LAST_UNIT - FLIPLIST_FIRST_UNIT + 1;
const char HEADER[] = "; Okra fliplist file";
const char HEADER_OLD[] = "# Okra fliplist file";

// A null head means an empty ring. Static storage starts zeroed, so the rings are valid and empty
// before any init call.
fliplist_entry_t *rings[NUM_UNITS];
// Belongs with last_attached_unit. An empty path means there is nothing for fliplist_add_image to
// add.
std::string last_attached_path;
unsigned int last_attached_unit = FLIPLIST_FIRST_UNIT;
// The entry that fliplist_next_iterate hands out next. There is one for the whole module, so
// starting a second walk ends the first one's place in its ring.
fliplist_entry_t *iterator = nullptr;
// Heap string owned here. The resource registry is given its address, so it must stay either null
// or a live lib_strdup copy.
char *fliplist_name = nullptr;

bool valid_unit(unsigned int unit)
{
    return unit >= FLIPLIST_FIRST_UNIT && unit <= FLIPLIST_LAST_UNIT;
}

// Returns a reference so that callers can move or clear the head in place. Nothing is checked
// here: unit 8 gives index 0, but unit 7 would wrap to a huge unsigned index.
fliplist_entry_t *&ring(unsigned int unit)
{
    return rings[unit - FLIPLIST_FIRST_UNIT];
}

void log_ring(unsigned int unit)
{
    log_message(LOG_DEFAULT, "Fliplist[%u] contains:", unit);
    fliplist_entry_t *head = ring(unit);
    if (head == nullptr) {
        log_message(LOG_DEFAULT, "\tnothing");
        return;
    }
    fliplist_entry_t *e = head;
    // The ring has no null end, so the test comes after the body; testing first would stop at the
    // head before printing anything.
    do {
        log_message(LOG_DEFAULT, "\tUnit %u %s (n: %s, p:%s)", e->unit, e->image, e->next->image,
                    e->prev->image);
        e = e->next;
    } while (e != head);
}

// Appends before the head (at the end of the ring).
void append(unsigned int unit, const char *path)
{
    auto *e = static_cast<fliplist_entry_t *>(lib_calloc(1, sizeof(fliplist_entry_t)));
    e->image = lib_strdup(path);
    e->unit = unit;
    fliplist_entry_t *&head = ring(unit);
    if (head == nullptr) {
        e->next = e->prev = e;
        head = e;
    } else {
        // The head's prev is the tail, so the new entry goes between the two without a walk. With
        // head A and tail C, adding D gives A, B, C, D and back to A, and A stays the head.
        e->next = head;
        e->prev = head->prev;
        head->prev->next = e;
        head->prev = e;
    }
}

// Takes the entry out of its ring and frees it with its path, so pointers got from the
// fliplist_get functions for this entry are dead afterwards.
void unlink_entry(unsigned int unit, fliplist_entry_t *e)
{
    fliplist_entry_t *&head = ring(unit);
    // An entry that is its own neighbour is the last one; the head must become null or it would
    // point to freed memory.
    if (e->next == e) {
        head = nullptr;
    } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        if (head == e) {
            head = e->next;
        }
    }
    // An unfinished walk would otherwise go on from freed memory. With null, fliplist_next_iterate
    // reports the end.
    if (iterator == e) {
        iterator = nullptr;
    }
    lib_free(e->image);
    lib_free(e);
}

std::string dir_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    // "a.d64" gives ".", "/a.d64" gives "/", and "/disks/a.d64" gives "/disks".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// An absolute form of `path`, relative paths taken from `base`.
std::string absolute(const std::string &path, const std::string &base)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::string b = base;
    if (b.empty() || b[0] != '/') {
        char cwd[PATH_MAX];
        // The empty string is the failure value; both callers test for it.
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return "";
        }
        // A relative base is itself placed under the working directory: with "/home" as that
        // directory, base "sub" and path "a.d64" give "/home/sub/a.d64".
        b = b.empty() || b == "." ? std::string(cwd) : std::string(cwd) + "/" + b;
    }
    return b + "/" + path;
}

void rtrim(std::string &s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.pop_back();
    }
}

// One line of the fliplist file, ended by LF or CR (or the end of the file),
// cut at 1023 characters; false at the end of the file.
bool read_line(FILE *f, std::string &line)
{
    line.clear();
    int c = fgetc(f);
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n' && c != '\r'; c = fgetc(f)) {
        // Characters past the limit are still consumed, so the rest of an overlong line is not
        // taken for a new one. A CR LF pair ends two lines, the second one empty, which the loader
        // skips.
        if (line.size() < 1023) {
            line.push_back((char)c);
        }
    }
    return true;
}

bool starts(const std::string &s, const char *prefix)
{
    // A string shorter than the prefix compares unequal, and position 0 is valid even in an empty
    // string.
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// Setter of the FliplistName resource. Storing a new name also loads that file into the rings if
// it is readable; the result of the load is ignored, so the name is kept even when the load fails.
int set_fliplist_name(const char *name, void *)
{
    // An unchanged name does not reload the file, which would discard entries added since. It also
    // returns before the free below when `name` is the stored string itself.
    if (fliplist_name != nullptr && name != nullptr && strcmp(fliplist_name, name) == 0) {
        return 0;
    }
    lib_free(fliplist_name);
    fliplist_name = lib_strdup(name != nullptr ? name : "");
    if (fliplist_name[0] != '\0' && access(fliplist_name, R_OK) == 0) {
        fliplist_load_file(FLIPLIST_ALL_UNITS, fliplist_name, 0);
    }
    return 0;
}

const cmdline_option_t cmdline_options[] = {
    {"-flipname", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "FliplistName", nullptr,
     "<Name>", "Specify name of the flip list file image", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int fliplist_resources_init(void)
{
    // the registry keeps the factory text: it lives as long as the program
    static char *default_name = archdep_default_fliplist_file_name();
    const resource_string_t resources_string[] = {
        {"FliplistName", default_name, RES_SHARING_LOCAL, nullptr, &fliplist_name, set_fliplist_name,
         nullptr},
        RESOURCE_STRING_LIST_END};
    return resources_register_string(resources_string);
}

int fliplist_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void fliplist_resources_shutdown(void)
{
    for (unsigned int unit = FLIPLIST_FIRST_UNIT; unit <= FLIPLIST_LAST_UNIT; ++unit) {
        fliplist_clear_list(unit);
    }
    lib_free(fliplist_name);
    fliplist_name = nullptr;
}

void fliplist_shutdown(void)
{
    last_attached_path.clear();
}

void fliplist_note_attached(unsigned int unit, const char *path)
{
    last_attached_path = path != nullptr ? path : "";
    last_attached_unit = unit;
}

// The argument is ignored: the unit is the one that goes with the remembered path.
void fliplist_add_image(unsigned int)
{
    if (last_attached_path.empty() || !valid_unit(last_attached_unit)) {
        return;
    }
    append(last_attached_unit, last_attached_path.c_str());
    log_message(LOG_DEFAULT, "Adding `%s' to fliplist[%u]", last_attached_path.c_str(), last_attached_unit);
    log_ring(last_attached_unit);
}

// A null path removes the current head. Otherwise the first entry with exactly this path goes,
// searched from the head onwards; later duplicates stay.
void fliplist_remove(unsigned int unit, const char *path)
{
    if (!valid_unit(unit) || ring(unit) == nullptr) {
        return;
    }
    fliplist_entry_t *head = ring(unit);
    // The head is tested apart because the loop below starts behind it and uses it as its end
    // mark. After its removal the following entry becomes the head.
    if (path == nullptr || strcmp(path, head->image) == 0) {
        log_message(LOG_DEFAULT, "Removing `%s' from fliplist[%u]", head->image, unit);
        unlink_entry(unit, head);
        log_ring(unit);
        return;
    }
    for (fliplist_entry_t *e = head->next; e != head; e = e->next) {
        if (strcmp(e->image, path) == 0) {
            unlink_entry(unit, e);
            log_ring(unit);
            return;
        }
    }
    log_message(LOG_DEFAULT, "Cannot remove `%s'; not found in fliplist[%u]", path, unit);
}

int fliplist_attach_head(unsigned int unit, int direction)
{
    if (!valid_unit(unit) || ring(unit) == nullptr) {
        return 0;
    }
    fliplist_entry_t *&head = ring(unit);
    // `head` refers to the slot in the ring table, so the step lasts even if the attach below
    // fails. In a ring of one entry, the same image is attached again.
    head = direction ? head->next : head->prev;
    return file_system_attach_disk(head->unit, 0, head->image) < 0 ? 0 : 1;
}

// The string still belongs to the entry and lives until that entry is removed or its ring is
// cleared.
const char *fliplist_get_head(unsigned int unit)
{
    return valid_unit(unit) && ring(unit) != nullptr ? ring(unit)->image : nullptr;
}

const char *fliplist_get_next(unsigned int unit)
{
    return valid_unit(unit) && ring(unit) != nullptr ? ring(unit)->next->image : nullptr;
}

const char *fliplist_get_prev(unsigned int unit)
{
    return valid_unit(unit) && ring(unit) != nullptr ? ring(unit)->prev->image : nullptr;
}

// Starts a walk and returns the head itself; the others come from fliplist_next_iterate until it
// returns null. Pass the same unit to both.
fliplist_entry_t *fliplist_init_iterate(unsigned int unit)
{
    if (!valid_unit(unit) || ring(unit) == nullptr) {
        iterator = nullptr;
        return nullptr;
    }
    iterator = ring(unit)->next;
    return ring(unit);
}

fliplist_entry_t *fliplist_next_iterate(unsigned int unit)
{
    // Being back at the head ends the walk, which for a single entry is at once. The head is
    // looked up anew here, so stepping the ring during a walk shifts the stopping point.
    if (iterator == nullptr || !valid_unit(unit) || iterator == ring(unit)) {
        return nullptr;
    }
    fliplist_entry_t *e = iterator;
    iterator = iterator->next;
    return e;
}

const char *fliplist_get_image(const fliplist_entry_t *entry)
{
    return entry != nullptr ? entry->image : nullptr;
}

unsigned int fliplist_get_unit(const fliplist_entry_t *entry)
{
    return entry != nullptr ? entry->unit : 0;
}

void fliplist_clear_list(unsigned int unit)
{
    if (!valid_unit(unit)) {
        return;
    }
    // Unlinking the head promotes its successor, so the loop runs until the last entry sets the
    // head to null.
    while (ring(unit) != nullptr) {
        unlink_entry(unit, ring(unit));
    }
}

int fliplist_load_file(int unit, const char *path, int autoattach)
{
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    if (unit != FLIPLIST_ALL_UNITS && !valid_unit((unsigned int)unit)) {
        return -1;
    }
    // Opened before anything is cleared, so a file that cannot be opened leaves the rings as they
    // were.
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        return -1;
    }
    std::string file = absolute(path, ".");
    if (file.empty()) {
        fclose(f);
        return -1;
    }
    // Relative image names in the file are resolved against this directory, which lets a list and
    // its images move together.
    std::string base = dir_of(file);
    if (unit == FLIPLIST_ALL_UNITS) {
        for (unsigned int u = FLIPLIST_FIRST_UNIT; u <= FLIPLIST_LAST_UNIT; ++u) {
            fliplist_clear_list(u);
        }
    } else {
        fliplist_clear_list((unsigned int)unit);
    }
    int current = unit;
    bool petscii = false;
    bool first = true;
    int added = 0;
    int rc = 0;
    std::string line;
    while (read_line(f, line)) {
        rtrim(line);
        if (first) {
            first = false;
            // Both headers are 20 characters long, so this is a prefix test and text after the
            // header does no harm.
            if (line.compare(0, 20, HEADER) == 0 || line.compare(0, 20, HEADER_OLD) == 0) {
                log_message(LOG_DEFAULT, "File %s recognized as fliplist file created by OKRA", path);
                continue;
            }
            log_message(LOG_DEFAULT, "File %s is not a fliplist file created by OKRA, continuing anyway...",
                        path);
            if (starts(line, "#PETSCII")) {
                petscii = true;
                continue;
            }
        }
        if (petscii) {
            // Converted before the tests below, so UNIT lines and image names are both matched and
            // stored in their converted form.
            for (char &c : line) {
                c = (char)charset_petscii_to_ascii((uint8_t)c, 0);
            }
        }
        if (starts(line, "UNIT ") || starts(line, ";UNIT ")) {
            // When the caller names one unit, UNIT lines are skipped and the images of the whole
            // file go into that unit's ring.
            if (unit == FLIPLIST_ALL_UNITS) {
                // The number starts behind "UNIT " (5 characters) or ";UNIT " (6). Text without
                // digits reads as 0 and is rejected by the range test.
                long n = strtol(line.c_str() + (line[0] == ';' ? 6 : 5), nullptr, 10);
                if (n < FLIPLIST_FIRST_UNIT || n > FLIPLIST_LAST_UNIT) {
                    log_message(LOG_DEFAULT, "Invalid unit number %ld for fliplist\n", n);
                    rc = -1;
                    break;
                }
                current = (int)n;
            }
            continue;
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        // An image came before the first UNIT line, so no ring has been chosen yet.
        if (current == FLIPLIST_ALL_UNITS) {
            log_message(LOG_DEFAULT, "Fliplist has inconsistent view for unit, assuming 8.\n");
            current = FLIPLIST_FIRST_UNIT;
        }
        std::string image = absolute(line, base);
        if (image.empty()) {
            rc = -1;
            break;
        }
        // An unreadable image is left out and the load goes on; it does not make the result a
        // failure as long as another image is added.
        if (access(image.c_str(), R_OK) != 0) {
            log_error(LOG_DEFAULT, "File '%s' could not be added to flip list", image.c_str());
            continue;
        }
        append((unsigned int)current, image.c_str());
        ++added;
    }
    fclose(f);
    // By now the old contents are gone, and entries appended before a bad UNIT line remain
    // although -1 is returned.
    if (rc < 0 || added == 0) {
        return -1;
    }
    // At least one image was appended, so `current` is a real unit here and no longer
    // FLIPLIST_ALL_UNITS.
    last_attached_unit = (unsigned int)current;
    if (unit == FLIPLIST_ALL_UNITS) {
        for (unsigned int u = FLIPLIST_FIRST_UNIT; u <= FLIPLIST_LAST_UNIT; ++u) {
            log_ring(u);
        }
    } else {
        log_ring((unsigned int)unit);
    }
    if (autoattach) {
        fliplist_attach_head((unsigned int)current, 1);
    }
    return 0;
}

int fliplist_save_list(int unit, const char *path)
{
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    std::string file = absolute(path, ".");
    if (file.empty()) {
        return -1;
    }
    std::string dir = dir_of(file);
    if (!dir.empty() && dir != ".") {
        archdep_mkdir_recursive(dir.c_str(), 0700);
    }
    unsigned int from = unit == FLIPLIST_ALL_UNITS ? FLIPLIST_FIRST_UNIT : (unsigned int)unit;
    unsigned int to = unit == FLIPLIST_ALL_UNITS ? FLIPLIST_LAST_UNIT : (unsigned int)unit;
    // A negative unit other than FLIPLIST_ALL_UNITS has become a huge unsigned number above and
    // fails here too.
    if (!valid_unit(from) || !valid_unit(to)) {
        return -1;
    }
    std::string text;
    for (unsigned int u = from; u <= to; ++u) {
        fliplist_entry_t *head = ring(u);
        if (head == nullptr) {
            continue;
        }
        if (text.empty()) {
            // Written with the first ring that has entries, so text that stays empty shows that
            // there was nothing to save.
            text = std::string(HEADER) + "\n";
        }
        text += ";UNIT " + std::to_string(u) + "\n";
        fliplist_entry_t *e = head;
        do {
            std::string image = e->image;
            // An image in the list's own directory is written by bare name: for a list in
            // "/lists", "/lists/a.d64" becomes "a.d64" while "/other/b.d64" stays whole. The
            // loader reverses this with its base directory.
            text += (dir_of(image) == dir ? image.substr(image.rfind('/') + 1) : image) + "\n";
            e = e->next;
        } while (e != head);
    }
    // Nothing to save counts as success, and an existing file is left untouched.
    if (text.empty()) {
        return 0;
    }
    // Written beside and put in place whole; a replaced file keeps its
    // permissions, a link stays a link.
    util_save_t *save = util_save_begin(file.c_str(), 0);
    if (save == nullptr) {
        return -1;
    }
    // A short write is passed on to util_save_end, which has to be called in both cases to finish
    // the save.
    bool ok = fwrite(text.data(), 1, text.size(), save->fd) == text.size();
    return util_save_end(save, ok ? 1 : 0);
}
