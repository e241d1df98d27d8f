// The "SIDEXTRA" snapshot module: what the "SID" and "SIDEXTENDED" modules
// leave out of a running CSID chip (pipelines, filter charges, dither, output
// stage, sampling phase and ring), for every SID, and the sound core's
// fractional sample clock. With it a restored machine renders the samples
// the saved one would have rendered. It is written only while sound runs
// with the CSID engine; a snapshot without it loads as before.
//
// Layout (version 1.0): byte SID count, double clock offset of the next
// sample, then per SID the fields of `sid_extra_fields` in their order.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "sound/csid.h"
#include "sound/sid.h"
#include "sound/sound_internal.h"

namespace {

constexpr char MODULE_NAME[] = "SIDEXTRA";
constexpr uint8_t MAJOR = 1, MINOR = 0;
constexpr uint16_t RING_VALUES = uint16_t(csid::csid_chip_extra::RING_VALUES);

// One pass over the fields, writing them or reading them back.
struct field_io {
    snapshot_module_t *m;
    bool writing;
    bool ok = true;

    template <typename T> void bytes(T *v, int n)
    {
        for (int i = 0; ok && i < n; ++i) {
            uint8_t b = uint8_t(v[i]);
            ok = writing ? snapshot_module_write_byte(m, b) >= 0 : snapshot_module_read_byte(m, &b) >= 0;
            v[i] = T(b);
        }
    }
    template <typename T> void words(T *v, int n)
    {
        for (int i = 0; ok && i < n; ++i) {
            uint16_t w = uint16_t(v[i]);
            ok = writing ? snapshot_module_write_word(m, w) >= 0 : snapshot_module_read_word(m, &w) >= 0;
            v[i] = T(w);
        }
    }
    template <typename T> void dwords(T *v, int n)
    {
        for (int i = 0; ok && i < n; ++i) {
            uint32_t d = uint32_t(v[i]);
            ok = writing ? snapshot_module_write_dword(m, d) >= 0 : snapshot_module_read_dword(m, &d) >= 0;
            v[i] = T(d);
        }
    }
};

void sid_extra_fields(field_io &io, csid::csid_chip_extra &x)
{
    io.dwords(&x.method, 1);
    io.dwords(&x.cycles_per_sample, 1);
    io.dwords(&x.sample_offset, 1);
    io.words(&x.sample_prev, 1);
    io.words(&x.sample_now, 1);
    io.bytes(x.msb_rising, 3);
    io.words(x.noise_output, 3);
    io.words(x.tri_saw_pipeline, 3);
    io.words(x.osc3, 3);
    io.words(x.waveform_output, 3);
    io.bytes(x.exponential_pipeline, 3);
    io.bytes(x.state_pipeline, 3);
    io.bytes(x.next_state, 3);
    io.bytes(x.reset_rate_counter, 3);
    io.bytes(x.env3, 3);
    int32_t *filter[] = {&x.vhp, &x.vbp, &x.vlp, &x.vbp_x, &x.vbp_vc, &x.vlp_x, &x.vlp_vc};
    for (int32_t *v : filter) {
        io.dwords(v, 1);
    }
    io.words(&x.dither_index, 1);
    io.dwords(x.dither, 1024);
    io.dwords(&x.lp, 1);
    io.dwords(&x.hp, 1);
    io.words(&x.ring_index, 1);
    uint16_t ring = uint16_t(x.ring.size());
    io.words(&ring, 1);
    if (!io.writing) {
        if (ring != 0 && ring != RING_VALUES) {
            io.ok = false;
            return;
        }
        x.ring.assign(ring, 0);
    }
    io.words(x.ring.data(), ring);
}

int sid_count(void)
{
    int extra = 0;
    resources_get_int("SidStereo", &extra);
    return extra + 1;
}

csid::csid_chip *chip_of(int i)
{
    if (sidengine.open != csid_hooks.open) {
        return nullptr;
    }
    return sid_csid_chip(sound_get_psid(i));
}

}  // namespace

int sid_snapshot_write_extra(snapshot_t *s)
{
    int n = sid_count();
    for (int i = 0; i < n; ++i) {
        if (chip_of(i) == nullptr) {
            return 0;  // sound is not running: nothing beyond the registers to keep
        }
    }
    snapshot_module_t *m = snapshot_module_create(s, MODULE_NAME, MAJOR, MINOR);
    if (m == nullptr) {
        return -1;
    }
    field_io io{m, true};
    io.ok = snapshot_module_write_byte(m, uint8_t(n)) >= 0
            && snapshot_module_write_double(m, sound_snapshot_clock_offset()) >= 0;
    for (int i = 0; io.ok && i < n; ++i) {
        csid::csid_chip_extra x = chip_of(i)->save_extra();
        sid_extra_fields(io, x);
    }
    if (!io.ok) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int sid_snapshot_read_extra(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, MODULE_NAME, &major, &minor);
    if (m == nullptr) {
        snapshot_set_error(SNAPSHOT_NO_ERROR);  // written without running sound, or before the module
        return 0;
    }
    if (snapshot_version_is_bigger(major, minor, MAJOR, MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // Everything is read and checked before any chip is touched.
    uint8_t n = 0;
    double offset = 0.0;
    field_io io{m, false};
    io.ok = snapshot_module_read_byte(m, &n) >= 0 && snapshot_module_read_double(m, &offset) >= 0
            && n >= 1 && n <= 8 && std::isfinite(offset) && std::fabs(offset) <= 65536.0;
    std::vector<std::unique_ptr<csid::csid_chip_extra>> chips;
    for (int i = 0; io.ok && i < n; ++i) {
        chips.push_back(std::make_unique<csid::csid_chip_extra>());
        sid_extra_fields(io, *chips.back());
        io.ok = io.ok && chips.back()->valid();
    }
    if (!io.ok || snapshot_module_bytes_left(m) != 0) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    // Another set of SIDs or another engine than the one saved: the
    // registers alone have been restored, as from an older snapshot.
    if (n != sid_count()) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (chip_of(i) == nullptr) {
            return 0;
        }
    }
    for (int i = 0; i < n; ++i) {
        chip_of(i)->load_extra(*chips[size_t(i)]);
    }
    sound_snapshot_set_clock_offset(offset);
    return 0;
}
