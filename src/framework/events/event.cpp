// Event recording and playback: settings, options, the control operations
// and their CPU traps, and the "Event" alarm. The lists and the application
// of records are in event_list.cpp, the "EVENT" module in event_snapshot.cpp.
#include <cstring>
#include <string>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/settings/cmdline.h"
#include "framework/events/event_internal.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "storage/autostart/autostart.h"
#include "ui/core/ui.h"
#include "ui/statusbar/uistatusbar.h"

event_state_t event_state;

namespace {

// Short name for the shared state; the settings tables below point straight into its fields.
event_state_t &st = event_state;
// The machine has had its first reset; a playback asked for before it waits.
bool reset_seen = false;
// Set by event_playback_start when it comes too early, and consumed once by event_reset_ack.
bool playback_after_reset = false;

// ---------------------------------------------------------------------------
// Settings.

int set_snapshot_dir(const char *val, void *param)
{
    (void)param;
    std::string dir = val != nullptr ? val : "";
    // event_snapshot_path joins directory and name without a separator, so the slash has to be
    // part of the stored value: "rec" becomes "rec/".
    if (dir.empty() || dir.back() != '/') {
        dir += "/";
    }
    util_string_set(&st.snapshot_dir, dir.c_str());
    return 0;
}

int set_start_snapshot(const char *val, void *param)
{
    (void)param;
    util_string_set(&st.start_snapshot, val != nullptr ? val : "");
    return 0;
}

int set_end_snapshot(const char *val, void *param)
{
    (void)param;
    util_string_set(&st.end_snapshot, val != nullptr ? val : "");
    return 0;
}

int set_start_mode(int mode, void *param)
{
    (void)param;
    // The range check relies on file save being the lowest mode and playback the highest; a
    // rejected value leaves the old mode in place.
    if (mode < EVENT_START_MODE_FILE_SAVE || mode > EVENT_START_MODE_PLAYBACK) {
        return -1;
    }
    st.start_mode = mode;
    return 0;
}

int set_image_include(int value, void *param)
{
    (void)param;
    st.image_include = value ? 1 : 0;
    return 0;
}

const resource_string_t resources_string[] = {
    {"EventSnapshotDir", "./", RES_SHARING_LOCAL, nullptr, &st.snapshot_dir, set_snapshot_dir,
     nullptr},
    {"EventStartSnapshot", "start.osf", RES_SHARING_LOCAL, nullptr, &st.start_snapshot,
     set_start_snapshot, nullptr},
    {"EventEndSnapshot", "end.osf", RES_SHARING_LOCAL, nullptr, &st.end_snapshot,
     set_end_snapshot, nullptr},
    RESOURCE_STRING_LIST_END,
};

const resource_int_t resources_int[] = {
    {"EventStartMode", EVENT_START_MODE_FILE_SAVE, RES_SHARING_LOCAL, 0, &st.start_mode,
     set_start_mode, nullptr},
    {"EventImageInclude", 1, RES_SHARING_LOCAL, 0, &st.image_include, set_image_include,
     nullptr},
    RESOURCE_INT_LIST_END,
};

int cmdline_playback(const char *param, void *extra)
{
    (void)param;
    (void)extra;
    // The result is not passed on: during option parsing the request is normally just noted until
    // the first reset.
    event_playback_start();
    return 0;
}

const cmdline_option_t cmdline_options[] = {
    {"-playback", CMDLINE_CALL_HANDLER, 0, cmdline_playback, nullptr, nullptr, nullptr, nullptr,
     "Playback recorded events", nullptr},
    {"-eventsnapshotdir", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "EventSnapshotDir", nullptr, "<Name>", "Set event snapshot directory", nullptr},
    {"-eventstartsnapshot", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "EventStartSnapshot", nullptr, "<Name>", "Set event start snapshot", nullptr},
    {"-eventendsnapshot", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "EventEndSnapshot", nullptr, "<Name>", "Set event end snapshot", nullptr},
    {"-eventstartmode", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "EventStartMode", nullptr, "<Mode>",
     "Set event start mode (0: file save, 1: file load, 2: reset, 3: playback)", nullptr},
    {"-eventimageinc", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "EventImageInclude",
     (resource_value_t)1, nullptr, "Enable including disk images", nullptr},
    {"+eventimageinc", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "EventImageInclude",
     (resource_value_t)0, nullptr, "Disable including disk images", nullptr},
    CMDLINE_LIST_END,
};

// ---------------------------------------------------------------------------
// Alarm.

void set_alarm(uint64_t clk)
{
    // The alarm stays null if event_init ran before the CPU had an alarm context.
    if (st.alarm != nullptr) {
        alarm_set(st.alarm, clk);
    }
}

void unset_alarm(void)
{
    if (st.alarm != nullptr) {
        alarm_unset(st.alarm);
    }
}

// Moves on to the next record and arms the alarm for its clock. The callers have checked that
// there is a current record; on the last one the position stays where it is.
void next_current_and_alarm(void)
{
    if (st.list.current != nullptr && st.list.current->next != nullptr) {
        st.list.current = st.list.current->next;
    }
    set_alarm(st.list.current->clock);
}

// One alarm serves both directions: while recording it ticks once per emulated second for the time
// display, during playback it fires at the clock of the current record.
void alarm_handler(uint64_t offset, void *data)
{
    (void)data;
    unset_alarm();
    if (st.recording) {
        ui_display_event_time(st.current_timestamp++, 0);
        // Counted on from the previous due time and not from the current clock, so a late alarm
        // does not add up to drift: after 5,000,000 comes 6,000,000 at 1,000,000 cycles per
        // second.
        st.next_timestamp_clk += machine_get_cycles_per_second();
        set_alarm(st.next_timestamp_clk);
        return;
    }
    if (!st.playback || st.list.current == nullptr) {
        return;
    }
    const event_record_t *r = st.list.current;
    event_apply_record(r, offset);
    // The alarm stays off after these. Behind a reset record, event_reset_ack moves on once the
    // machine has been reset; st.playback is tested again because applying a record may have ended
    // the playback.
    if (r->type == EVENT_REC_LIST_END || r->type == EVENT_REC_RESETCPU || !st.playback) {
        return;
    }
    if (r->next != nullptr) {
        next_current_and_alarm();
    }
}

// ---------------------------------------------------------------------------
// Start record.

void record_initial(int mode)
{
    // The payload is the mode byte, then for a file start the name and a zero byte: "start.osf"
    // makes 1 + 9 + 1 = 11 bytes. playback_restore_start reads the same layout.
    std::string payload(1, (char)mode);
    if (mode == EVENT_START_MODE_FILE_SAVE) {
        // the name without its directory: playback looks in EventSnapshotDir
        std::string name = st.start_snapshot != nullptr ? st.start_snapshot : "";
        size_t slash = name.rfind('/');
        payload += slash == std::string::npos ? name : name.substr(slash + 1);
        payload.push_back('\0');
    }
    event_record(EVENT_REC_INITIAL, payload.data(), (unsigned int)payload.size());
}

// The recorded start snapshot's name, kept inside EventSnapshotDir: only its
// last path element counts (the recorder stores no directory).
std::string start_name_of(const event_record_t *r)
{
    // The length is bounded because the data comes from a file and may lack the zero byte. The
    // record must hold at least the mode byte, or size - 1 would wrap; the caller has read that
    // byte already.
    size_t n = strnlen((const char *)r->data + 1, r->size - 1);
    std::string name((const char *)r->data + 1, n);
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// ---------------------------------------------------------------------------
// Traps.

bool read_end_snapshot_and_walk(void)
{
    // The file named by EventEndSnapshot holds the event list as well as the machine state, so
    // reading it brings back both; the recording flag is left to the caller.
    std::string path = event_snapshot_path(st.end_snapshot);
    if (machine_read_snapshot(path.c_str(), 1) < 0) {
        ui_error("Error reading end snapshot file %s.", path.c_str());
        return false;
    }
    event_walk_loaded_list();
    return true;
}

// Runs as a CPU trap, requested by event_record_start. Each mode prepares the list, the recording
// flag and the next time mark; the common end then arms the alarm and switches the display on.
void record_start_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    switch (st.start_mode) {
        case EVENT_START_MODE_FILE_SAVE: {
            std::string path = event_snapshot_path(st.start_snapshot);
            // Written before the lists are renewed, so a failure here leaves the earlier recording
            // in memory untouched.
            if (machine_write_snapshot(path.c_str(), 1, 1, 0) < 0) {
                ui_error("Could not create start snapshot file %s.", path.c_str());
                ui_display_recording(0);
                return;
            }
            event_lists_renew();
            st.recording = true;
            // Has to be the first record of the new list, since playback_restore_start looks for
            // it at the list's base.
            record_initial(EVENT_START_MODE_FILE_SAVE);
            event_record_version();
            st.next_timestamp_clk = maincpu_clock;
            st.current_timestamp = 0;
            break;
        }
        case EVENT_START_MODE_FILE_LOAD:
            if (!read_end_snapshot_and_walk()) {
                return;
            }
            st.recording = true;
            st.next_timestamp_clk = maincpu_clock;
            // The time display goes on from the length of the loaded recording instead of starting
            // at 0.
            st.current_timestamp = st.timestamp_total;
            break;
        case EVENT_START_MODE_RESET:
            machine_trigger_reset(MACHINE_RESET_MODE_HARD);
            event_lists_renew();
            st.recording = true;
            record_initial(EVENT_START_MODE_RESET);
            event_record_version();
            // event_reset_ack arms the alarm with this value again when the machine reports the
            // reset.
            st.next_timestamp_clk = 0;
            st.current_timestamp = 0;
            break;
        case EVENT_START_MODE_PLAYBACK: {
            // Takes over from a playback at its current position: what lies behind is cut off and
            // the current record becomes the new end. With A, B, C, D and B current, A and an
            // emptied B remain.
            event_record_t *cur = st.list.current;
            if (cur == nullptr) {
                return;
            }
            event_record_t *r = cur->next;
            while (r != nullptr) {
                // The link has to be read before the record is deleted. The data belongs to the
                // lib allocator, the record itself to new and delete.
                event_record_t *next = r->next;
                lib_free(r->data);
                delete r;
                r = next;
            }
            lib_free(cur->data);
            cur->data = nullptr;
            cur->type = EVENT_REC_LIST_END;
            cur->size = 0;
            cur->clock = 0;
            cur->next = nullptr;
            event_image_list_destroy();
            event_image_list_init();
            event_record_version();
            st.recording = true;
            st.next_timestamp_clk = maincpu_clock;
            break;
        }
        default:
            log_error(st.log, "Unknown event start mode %i", st.start_mode);
            return;
    }
    // 0 stands for "no milestone"; one set in an earlier recording must not be used for this one.
    st.milestone_timestamp_clk = 0;
    set_alarm(st.next_timestamp_clk);
    ui_display_recording(1);
}

// A stop whose end snapshot failed: the end record it appended is taken out
// again, so that what is recorded from now on does not lie behind the end of
// the list (a playback stops at the first end record), and the recording
// goes on as before the stop.
void resume_after_failed_stop(void)
{
    // Walking over the links instead of the records lets the first record be removed like any
    // other. An end record without a successor is the open tail of the list and has to stay.
    for (event_record_t **link = &st.list.base; *link != nullptr; link = &(*link)->next) {
        event_record_t *r = *link;
        if (r->type == EVENT_REC_LIST_END && r->next != nullptr) {
            *link = r->next;
            lib_free(r->data);
            delete r;
            break;
        }
    }
    set_alarm(st.next_timestamp_clk);
    ui_display_recording(1);
}

// The recording flag is cleared only once the snapshot is written, so after a failure
// resume_after_failed_stop just has to mend the list, the alarm and the display.
void record_stop_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    std::string path = event_snapshot_path(st.end_snapshot);
    if (machine_write_snapshot(path.c_str(), 1, 1, 1) < 0) {
        ui_error("Could not create end snapshot file %s.", path.c_str());
        resume_after_failed_stop();
        return;
    }
    st.recording = false;
}

void set_milestone_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    // A milestone uses the same file as the end of the recording, so a later stop overwrites it.
    std::string path = event_snapshot_path(st.end_snapshot);
    if (machine_write_snapshot(path.c_str(), 1, 1, 1) < 0) {
        ui_error("Could not create end snapshot file %s.", path.c_str());
        return;
    }
    // Stored only after the snapshot was written, so that the time marks belong to the state in
    // the file.
    st.milestone_timestamp_clk = st.next_timestamp_clk;
    st.milestone_timestamp = st.current_timestamp;
}

void reset_milestone_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    // Recording is off while the old state is loaded, and on again once the list has been restored
    // with it.
    st.recording = false;
    if (!read_end_snapshot_and_walk()) {
        return;
    }
    st.recording = true;
    // Puts the time display back to the milestone too; without one the marks stay as they are.
    if (st.milestone_timestamp_clk != 0) {
        set_alarm(st.milestone_timestamp_clk);
        st.next_timestamp_clk = st.milestone_timestamp_clk;
        st.current_timestamp = st.milestone_timestamp;
    }
}

// Only the display needs putting back, because playback_start_trap sets st.playback after its last
// step that can fail.
void playback_failed(void)
{
    ui_display_playback(0, nullptr);
}

// Restores the start of a recording; false when it cannot be.
bool playback_restore_start(void)
{
    event_record_t *first = st.list.base;
    // A list without an initial record starts from the EventStartSnapshot file; its first record
    // is then already an event to apply, so the position stays on it.
    if (first->type != EVENT_REC_INITIAL) {
        std::string path = event_snapshot_path(st.start_snapshot);
        if (machine_read_snapshot(path.c_str(), 0) < 0) {
            ui_error("Error reading start snapshot file.");
            return false;
        }
        set_alarm(first->clock);
        return true;
    }
    // An empty record has no mode byte; 0xff matches neither of the modes handled below.
    uint8_t mode = first->size > 0 ? first->data[0] : 0xff;
    if (mode == EVENT_START_MODE_RESET) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
        // For a reset start the version text follows the mode byte directly. It is cut at 15
        // characters and at the end of the data, whichever comes first.
        if (first->size >= 2) {
            st.playback_version.assign((const char *)first->data + 1,
                                       strnlen((const char *)first->data + 1,
                                               std::min<size_t>(first->size - 1, 15)));
        }
        st.list.current = first->next;
        // The alarm is not armed yet: event_reset_ack does it when the reset has taken place, so
        // that no record is applied before it.
        st.wait_for_reset = true;
    } else if (mode == EVENT_START_MODE_FILE_SAVE) {
        std::string name = start_name_of(first);
        std::string recorded = event_snapshot_path(name.c_str());
        std::string fallback = event_snapshot_path(st.start_snapshot);
        // The name stored in the recording is tried first; the file from the settings is read only
        // if that fails.
        if (machine_read_snapshot(recorded.c_str(), 0) < 0
            && machine_read_snapshot(fallback.c_str(), 0) < 0) {
            ui_error("Error reading start snapshot file. Tried %s and %s", recorded.c_str(),
                     fallback.c_str());
            return false;
        }
        size_t name_len = strnlen((const char *)first->data + 1, first->size - 1);
        // The version text follows the name's zero byte: for "start.osf" the name takes bytes 1 to
        // 9 and the zero byte 10, so the version starts at 11 and the record must be longer than
        // 11 bytes.
        if (first->size > name_len + 2) {
            const char *v = (const char *)first->data + name_len + 2;
            st.playback_version.assign(v, strnlen(v, std::min<size_t>(first->size - name_len - 2, 15)));
        }
        // Falls back to the initial record itself, as the next line needs a current record.
        st.list.current = first->next != nullptr ? first->next : first;
        set_alarm(st.list.current->clock);
    }
    return true;
}

// Reads the event list from the end snapshot, then restores the machine state from which the
// recording started. Each failure is reported and leaves st.playback clear.
void playback_start_trap(uint16_t pc, void *data)
{
    (void)pc;
    (void)data;
    st.playback_version.clear();
    std::string path = event_snapshot_path(st.end_snapshot);
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, machine_get_name());
    // Tells a file that opens but is not a usable snapshot from one that cannot be opened at all.
    if (s == nullptr && snapshot_get_error() != SNAPSHOT_CANNOT_OPEN_FOR_READ_ERROR) {
        ui_error("End snapshot file %s is not a valid snapshot.", path.c_str());
        playback_failed();
        return;
    }
    if (s == nullptr) {
        ui_error("Could not open end snapshot file %s.", path.c_str());
        playback_failed();
        return;
    }
    // The old list is given up only now that the snapshot is open; a missing or invalid file
    // leaves it in place.
    event_lists_renew();
    int result = event_snapshot_read(s, 1);
    snapshot_close(s);
    if (result < 0 || st.list.base == nullptr) {
        ui_error("Could not find event section in end snapshot file.");
        playback_failed();
        return;
    }
    // Has to be set before playback_restore_start, which leaves it alone when there is no initial
    // record.
    st.list.current = st.list.base;
    if (!playback_restore_start()) {
        playback_failed();
        return;
    }
    st.playback = true;
    st.current_timestamp = 0;
    ui_display_playback(1, st.playback_version.c_str());
}

}  // namespace

// Plain joining: the setter has made sure that the directory ends in a slash, and before the
// settings are registered "./" is used.
std::string event_snapshot_path(const char *name)
{
    return std::string(st.snapshot_dir != nullptr ? st.snapshot_dir : "./")
           + (name != nullptr ? name : "");
}

// ---------------------------------------------------------------------------
// Module life cycle.

int event_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int event_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// Can be called more than once: the alarm and the list are created only if they do not exist yet.
void event_init(void)
{
    st.log = log_open("Event");
    if (st.alarm == nullptr && maincpu_alarm_context != nullptr) {
        st.alarm = alarm_new(maincpu_alarm_context, "Event", alarm_handler, nullptr);
    }
    if (st.list.base == nullptr) {
        event_lists_renew();
    }
}

void event_shutdown(void)
{
    lib_free(st.snapshot_dir);
    lib_free(st.start_snapshot);
    lib_free(st.end_snapshot);
    // Cleared so that a second shutdown or a late event_snapshot_path does not touch freed
    // strings.
    st.snapshot_dir = st.start_snapshot = st.end_snapshot = nullptr;
    event_clear_list(&st.list);
    event_image_list_destroy();
    st.recording = st.playback = false;
}

// ---------------------------------------------------------------------------
// Control.

int event_record_start(void)
{
    if (st.recording || autostart_in_progress()) {
        return -1;
    }
    if (st.start_mode == EVENT_START_MODE_PLAYBACK) {
        if (!st.playback) {
            return -1;
        }
        // The stop leaves st.list.current where the playback was, and record_start_trap cuts the
        // list at that record.
        event_playback_stop();
    }
    interrupt_maincpu_trigger_trap(record_start_trap, nullptr);
    return 0;
}

int event_record_stop(void)
{
    if (!st.recording) {
        return -1;
    }
    // Appended before the trap is requested, so that the list written into the end snapshot
    // already has its end.
    event_record(EVENT_REC_LIST_END, nullptr, 0);
    interrupt_maincpu_trigger_trap(record_stop_trap, nullptr);
    ui_display_recording(0);
    unset_alarm();
    return 0;
}

int event_record_set_milestone(void)
{
    if (!st.recording) {
        return -1;
    }
    interrupt_maincpu_trigger_trap(set_milestone_trap, nullptr);
    return 0;
}

// Returns to the state of the last milestone while the recording goes on; the loading itself waits
// for the trap.
int event_record_reset_milestone(void)
{
    if (st.playback || !st.recording) {
        return -1;
    }
    interrupt_maincpu_trigger_trap(reset_milestone_trap, nullptr);
    return 0;
}

int event_playback_start(void)
{
    if (st.recording || st.playback || autostart_in_progress()) {
        return -1;
    }
    // From the command line the machine has not had its power-on reset yet:
    // restored before it, the start snapshot would be followed by a first
    // reset's power-up at the recording's first reset record.
    if (!reset_seen) {
        playback_after_reset = true;
        return 0;
    }
    interrupt_maincpu_trigger_trap(playback_start_trap, nullptr);
    return 0;
}

int event_playback_stop(void)
{
    if (!st.playback) {
        return -1;
    }
    // The list and its position are kept, which is what lets a recording continue from here.
    st.playback = false;
    unset_alarm();
    ui_display_playback(0, nullptr);
    return 0;
}

bool event_record_active(void)
{
    return st.recording;
}

bool event_playback_active(void)
{
    return st.playback;
}

// Called when the machine has done a reset: it releases a waiting playback and puts the alarm back
// on course for whichever of playback and recording is active.
void event_reset_ack(void)
{
    reset_seen = true;
    if (playback_after_reset) {
        playback_after_reset = false;
        interrupt_maincpu_trigger_trap(playback_start_trap, nullptr);
    }
    if (st.list.current == nullptr) {
        return;
    }
    if (st.wait_for_reset) {
        st.wait_for_reset = false;
        set_alarm(st.list.current->clock);
    }
    // The reset just done is the one this record stands for, so it is passed over instead of being
    // applied again.
    if (st.playback && st.list.current->type == EVENT_REC_RESETCPU) {
        next_current_and_alarm();
    }
    if (st.recording) {
        // The next time mark is still due after a reset, so the alarm is armed for it again.
        set_alarm(st.next_timestamp_clk);
    }
}
