// The SID snapshot modules: "SID" to "SID8" (settings and register copies)
// and "SIDEXTENDED" and its siblings (the engine-neutral chip state).
#include <cstdio>
#include <cstring>

#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "sound/sid.h"
#include "sound/sound_internal.h"
#include "video/output/screenshot.h"

namespace {

// Saves and restores the SIDs one after another, each as a settings and register module followed
// by a chip state module. On loading, read_chip applies the settings, fills the register copy and
// opens the sound; read_extended then loads the full chip state, or replays the registers if the
// engine in use is not the one saved. The first SID has to come first, because its module sets how
// many SIDs follow and which engine they were saved with. That engine is kept in remembered_engine
// between the two steps. The extra module comes last in both directions.
constexpr uint8_t SID_MAJOR = 1, SID_MINOR = 5;
constexpr uint8_t EXT_MAJOR = 1, EXT_MINOR = 4;
// The engine each SID was saved with, set by read_chip. It can differ from the SidEngine setting
// when that setting did not accept the saved value.
int remembered_engine[8] = {};

// Index 0 gets the bare base name and later ones count from 2: "SID", then "SID2" for i = 1, up to
// "SID8" for i = 7.
void module_name(char *buf, size_t n, const char *base, int i)
{
    if (i == 0) {
        std::snprintf(buf, n, "%s", base);
    } else {
        std::snprintf(buf, n, "%s%d", base, i + 1);
    }
}

int get(const char *name)
{
    // Starts at 0 so that the result is defined even if the lookup fails and leaves v alone; the
    // error itself is dropped.
    int v = 0;
    resources_get_int(name, &v);
    return v;
}

int write_extended(snapshot_t *s, int i)
{
    char name[SNAPSHOT_MODULE_NAME_LEN];
    module_name(name, sizeof name, "SIDEXTENDED", i);
    snapshot_module_t *m = snapshot_module_create(s, name, EXT_MAJOR, EXT_MINOR);
    if (!m) {
        return -1;
    }
    // For any other engine the module is still created but stays empty. read_extended relies on
    // this and closes it without reading.
    if (get("SidEngine") == SID_ENGINE_CSID) {
        sid_snapshot_state_t st;
        // A field the engine does not fill in is then saved as zero instead of whatever was on the
        // stack.
        std::memset(&st, 0, sizeof st);
        sid_state_read(unsigned(i), &st);
        // This order is the file format and differs from the order in the struct: the two period
        // arrays come after hold_zero. Any change has to be made in read_extended as well, and
        // calls for a new version.
        if (snapshot_module_write_byte_array(m, st.sid_register, 32) < 0
            || snapshot_module_write_byte(m, st.bus_value) < 0
            || snapshot_module_write_dword(m, st.bus_value_ttl) < 0
            || snapshot_module_write_dword_array(m, st.accumulator, 3) < 0
            || snapshot_module_write_dword_array(m, st.shift_register, 3) < 0
            || snapshot_module_write_word_array(m, st.rate_counter, 3) < 0
            || snapshot_module_write_word_array(m, st.exponential_counter, 3) < 0
            || snapshot_module_write_byte_array(m, st.envelope_counter, 3) < 0
            || snapshot_module_write_byte_array(m, st.envelope_state, 3) < 0
            || snapshot_module_write_byte_array(m, st.hold_zero, 3) < 0
            || snapshot_module_write_word_array(m, st.rate_counter_period, 3) < 0
            || snapshot_module_write_word_array(m, st.exponential_counter_period, 3) < 0
            || snapshot_module_write_byte_array(m, st.envelope_pipeline, 3) < 0
            || snapshot_module_write_byte_array(m, st.shift_pipeline, 3) < 0
            || snapshot_module_write_dword_array(m, st.shift_register_reset, 3) < 0
            || snapshot_module_write_dword_array(m, st.floating_output_ttl, 3) < 0
            || snapshot_module_write_word_array(m, st.pulse_output, 3) < 0
            || snapshot_module_write_byte(m, st.write_pipeline) < 0
            || snapshot_module_write_byte(m, st.write_address) < 0
            || snapshot_module_write_byte(m, st.voice_mask) < 0) {
            snapshot_module_close(m);
            return -1;
        }
    }
    return snapshot_module_close(m);
}

int write_chip(snapshot_t *s, int i)
{
    char name[SNAPSHOT_MODULE_NAME_LEN];
    module_name(name, sizeof name, "SID", i);
    snapshot_module_t *m = snapshot_module_create(s, name, SID_MAJOR, SID_MINOR);
    if (!m) {
        return -1;
    }
    int r;
    // Only the first module carries the shared settings; the others store just their start
    // address.
    if (i == 0) {
        r = snapshot_module_write_byte(m, uint8_t(get("SidStereo")));
        // Results are combined with OR: one negative result makes r negative, so the single test
        // below catches a failure of any of these writes.
        r |= snapshot_module_write_byte(m, uint8_t(get("Sound")));
        r |= snapshot_module_write_byte(m, uint8_t(get("SidEngine")));
        r |= snapshot_module_write_byte(m, uint8_t(get("SidModel")));
    } else {
        int addr = 0;
        // Setting names count SIDs from 1, so i = 1 reads Sid2AddressStart.
        resources_get_int_sprintf("Sid%dAddressStart", &addr, i + 1);
        r = snapshot_module_write_word(m, uint16_t(addr));
    }
    if (r < 0 || snapshot_module_write_byte_array(m, sid_get_siddata(unsigned(i)), 32) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    // Created only after the "SID" module is closed, so the two modules stay separate and in
    // sequence.
    return write_extended(s, i);
}

// A value of the snapshot that its setting refuses: the snapshot is not one
// this machine wrote, and reading on would restore the chips into another
// layout than the one saved.
int refused(snapshot_module_t *m)
{
    snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
    snapshot_module_close(m);
    return -1;
}

// Leaves the sound closed despite its name, so that settings can change without a running engine.
// read_chip opens it again at its end.
void reopen_sound_off(void)
{
    screenshot_prepare_reopen();
    sound_close();
    screenshot_try_reopen();
}

int read_chip(snapshot_t *s, int i)
{
    char name[SNAPSHOT_MODULE_NAME_LEN];
    module_name(name, sizeof name, "SID", i);
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (!m) {
        return -1;
    }
    // A newer layout may hold fields unknown here, so it is refused before any setting is touched.
    if (snapshot_version_is_bigger(major, minor, SID_MAJOR, SID_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t regs[32];
    if (!snapshot_version_is_smaller(major, minor, 1, 3)) {
        if (i == 0) {
            uint8_t stereo = 0, sound = 0, engine = 0, model = 0;
            if (snapshot_module_read_byte(m, &stereo) < 0 || snapshot_module_read_byte(m, &sound) < 0
                || snapshot_module_read_byte(m, &engine) < 0) {
                snapshot_module_close(m);
                return -1;
            }
            // This setting decides how many further modules are read, so a refused value ends the
            // load.
            if (resources_set_int("SidStereo", stereo) < 0) {
                return refused(m);
            }
            reopen_sound_off();
            resources_set_int("Sound", sound);
            // Noted before the setting is tried, and the result of the setting is ignored on
            // purpose of the flow: if this engine is refused, read_extended sees the difference
            // and falls back to the registers.
            remembered_engine[0] = engine;
            resources_set_int("SidEngine", engine);
            // The model byte is read from version 1.4 on; a 1.3 module leaves the current SidModel
            // as it is.
            if (!snapshot_version_is_smaller(major, minor, 1, 4)) {
                if (snapshot_module_read_byte(m, &model) < 0) {
                    snapshot_module_close(m);
                    return -1;
                }
                if (resources_set_int("SidModel", model) < 0) {
                    return refused(m);
                }
            }
        } else {
            uint16_t addr = 0;
            if (snapshot_module_read_word(m, &addr) < 0) {
                snapshot_module_close(m);
                return -1;
            }
            if (resources_set_int_sprintf("Sid%dAddressStart", addr, i + 1) < 0) {
                return refused(m);
            }
            // Extra modules hold no engine byte, so they take over the first SID's; this works
            // only once SID 0 has been read.
            remembered_engine[i] = remembered_engine[0];
        }
        // Read into a local array first, so a truncated module cannot leave the live register copy
        // half overwritten.
        if (snapshot_module_read_byte_array(m, regs, 32) < 0) {
            snapshot_module_close(m);
            return -1;
        }
        std::memcpy(sid_get_siddata(unsigned(i)), regs, 32);
    } else {
        // Older modules: refused as incompatible rather than guessed at.
        return refused(m);
    }
    // Opened only now, with the settings applied and the register copy filled, and before
    // read_extended passes state to the engine.
    sound_open();
    return snapshot_module_close(m);
}

int read_extended(snapshot_t *s, int i)
{
    int engine = 0;
    resources_get_int("SidEngine", &engine);
    // Chip state saved by one engine is not handed to another. The registers are sent through the
    // normal store handlers instead, which restores the settings of the voices but not their exact
    // phase.
    if (remembered_engine[i] != engine) {
        uint8_t *regs = sid_get_siddata(unsigned(i));
        uint8_t copy[32];
        // The replay works from a copy, so a store handler that changes the live array cannot
        // alter bytes still to be sent.
        std::memcpy(copy, regs, 32);
        for (int r = 0; r < 32; ++r) {
            if (i == 0) {
                sid_store(uint16_t(r), copy[r]);
            } else {
                // Entry 0 is null because SID 0 takes the branch above; the table is indexed only
                // with 1 to 7.
                static void (*const stores[8])(uint16_t, uint8_t) = {
                    nullptr, sid2_store, sid3_store, sid4_store, sid5_store, sid6_store, sid7_store, sid8_store};
                stores[i](uint16_t(r), copy[r]);
            }
        }
        // Counts as success, and the extended module is not even opened.
        return 0;
    }
    char name[SNAPSHOT_MODULE_NAME_LEN];
    module_name(name, sizeof name, "SIDEXTENDED", i);
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (!m) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, EXT_MAJOR, EXT_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_version_is_smaller(major, minor, 1, 3)) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        snapshot_module_close(m);
        return -1;
    }
    // The engines match but are not CSID, so write_extended put nothing into this module.
    if (engine != SID_ENGINE_CSID) {
        return snapshot_module_close(m);
    }
    sid_snapshot_state_t st;
    std::memset(&st, 0, sizeof st);
    // Must mirror the order in write_extended. The chain stops at the first failed read, and ok
    // then also keeps the check below from running on incomplete data.
    bool ok = snapshot_module_read_byte_array(m, st.sid_register, 32) >= 0
              && snapshot_module_read_byte(m, &st.bus_value) >= 0
              && snapshot_module_read_dword(m, &st.bus_value_ttl) >= 0
              && snapshot_module_read_dword_array(m, st.accumulator, 3) >= 0
              && snapshot_module_read_dword_array(m, st.shift_register, 3) >= 0
              && snapshot_module_read_word_array(m, st.rate_counter, 3) >= 0
              && snapshot_module_read_word_array(m, st.exponential_counter, 3) >= 0
              && snapshot_module_read_byte_array(m, st.envelope_counter, 3) >= 0
              && snapshot_module_read_byte_array(m, st.envelope_state, 3) >= 0
              && snapshot_module_read_byte_array(m, st.hold_zero, 3) >= 0
              && snapshot_module_read_word_array(m, st.rate_counter_period, 3) >= 0
              && snapshot_module_read_word_array(m, st.exponential_counter_period, 3) >= 0
              && snapshot_module_read_byte_array(m, st.envelope_pipeline, 3) >= 0
              && snapshot_module_read_byte_array(m, st.shift_pipeline, 3) >= 0
              && snapshot_module_read_dword_array(m, st.shift_register_reset, 3) >= 0
              && snapshot_module_read_dword_array(m, st.floating_output_ttl, 3) >= 0
              && snapshot_module_read_word_array(m, st.pulse_output, 3) >= 0
              && snapshot_module_read_byte(m, &st.write_pipeline) >= 0
              && snapshot_module_read_byte(m, &st.write_address) >= 0
              && snapshot_module_read_byte(m, &st.voice_mask) >= 0;
    for (int v = 0; ok && v < 3; ++v) {
        // Only the states 0, 1 and 2 are accepted; a 3 in any voice rejects the whole snapshot as
        // incompatible.
        if (st.envelope_state[v] > 2) {
            snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
            ok = false;
        }
    }
    if (!ok) {
        snapshot_module_close(m);
        return -1;
    }
    // Reached only when every field was read and the envelope states passed, so a damaged module
    // never changes the chip halfway.
    sid_state_write(unsigned(i), &st);
    return snapshot_module_close(m);
}

}  // namespace

int sid_snapshot_write_module(snapshot_t *s)
{
    // With sound off, the engine is selected here before write_extended asks it for chip state;
    // without one, nothing is written.
    if (get("Sound") == 0 && !sid_select_engine()) {
        return -1;
    }
    int extra = get("SidStereo");
    // SidStereo counts the SIDs beyond the first: 2 writes "SID", "SID2" and "SID3". The limit of
    // 8 matches the size of the per-SID tables.
    for (int i = 0; i <= extra && i < 8; ++i) {
        if (write_chip(s, i) < 0) {
            return -1;
        }
    }
    return sid_snapshot_write_extra(s);
}

int sid_snapshot_read_module(snapshot_t *s)
{
    if (read_chip(s, 0) < 0 || read_extended(s, 0) < 0) {
        return -1;
    }
    // Read only after SID 0 is restored, since its module has just set this value; an earlier read
    // would give the count from before the load.
    int extra = get("SidStereo");
    for (int i = 1; i <= extra && i < 8; ++i) {
        if (read_chip(s, i) < 0 || read_extended(s, i) < 0) {
            return -1;
        }
    }
    // Comes after all chips have their basic state, because it adds the remaining details to chips
    // that are already running.
    return sid_snapshot_read_extra(s);
}
