// The sound cartridges in-process (the sound output closed): the DigiMAX's
// registers and bases, the SFX Sound Sampler's converter and its hold on the
// sampler input, the SFX Sound Expander's settings and the checks of the
// three snapshot modules.
#include <gtest/gtest.h>

#include <vector>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/digimaxcart.h"
#include "cart/io/sfx_soundexpander.h"
#include "cart/io/sfx_soundsampler.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "sound/sampler.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

// Registers the settings once per process. The resource registry outlives a single test and SetUp
// calls this before each one, so each block first asks for a name that its own init calls create.
void ensure_settings(void)
{
    if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
        resources_init("C64");
    }
    // DIGIMAX stands for all three cartridges here: their settings are registered together, so
    // finding this one means the two SFX ones exist as well.
    if (!resources_exists("DIGIMAX")) {
        ASSERT_EQ(digimax_resources_init(), 0);
        ASSERT_EQ(sfx_soundexpander_resources_init(), 0);
        ASSERT_EQ(sfx_soundsampler_resources_init(), 0);
    }
    if (!resources_exists("SamplerDevice")) {
        ASSERT_EQ(sampler_resources_init(), 0);
    }
}

int setting(const char *name)
{
    // Starts at -1, a value none of the tests expects, so a lookup that stores nothing cannot pass
    // for a disabled cartridge (0).
    int v = -1;
    resources_get_int(name, &v);
    return v;
}

// Shared fixture: the tests work on process-wide settings and I/O mappings, so each starts from
// registered settings with its own temporary snapshot path and ends with the cartridges switched
// off.
class SoundCarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensure_settings();
        path = okra_test::make_temp_dir("sndcart") + "/s.vsf";
    }
    // Runs after a failed ASSERT as well, so a test that stops halfway does not leave its
    // cartridge mapped for the next one. The expander's chip type is not reset here; a test that
    // depends on it has to set it first.
    void TearDown() override
    {
        resources_set_int("DIGIMAX", 0);
        resources_set_int("DIGIMAXbase", 0xde00);
        resources_set_int("SFXSoundExpander", 0);
        resources_set_int("SFXSoundSampler", 0);
    }
    // A snapshot with one module `name` of version 0.`minor` holding `bytes`.
    void write_module(const char *name, uint8_t minor, const std::vector<uint8_t> &bytes)
    {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, name, 0, minor);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(snapshot_module_write_byte_array(m, bytes.data(), (unsigned)bytes.size()), 0);
        snapshot_module_close(m);
        snapshot_close(s);
    }
    // Opens the file at `path` and hands it to one module reader. A file that cannot be opened
    // gives -2, so a test expecting the reader's refusal (-1) does not pass merely because there
    // was no snapshot to read.
    int read_with(int (*reader)(snapshot_t *))
    {
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        int rc = reader(s);
        snapshot_close(s);
        return rc;
    }
    std::string path;
};

TEST_F(SoundCarts, DigimaxRegistersFollowTheBase)
{
    ASSERT_EQ(resources_set_int("DIGIMAXbase", 0xde40), 0);
    ASSERT_EQ(resources_set_int("DIGIMAX", 1), 0);
    // Stores 0x11, 0x22, 0x33 and 0x44, a different value per register, so swapped or mirrored
    // registers would show up in the read-back below.
    for (int r = 0; r < 4; r++) {
        c64io_store((uint16_t)(0xde40 + r), (uint8_t)(0x11 * (r + 1)));
    }
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ(c64io_read((uint16_t)(0xde40 + r)), 0x11 * (r + 1));
        EXPECT_EQ(c64io_peek((uint16_t)(0xde40 + r)), 0x11 * (r + 1));
    }
    // One address past the four registers nothing answers, and the read returns the byte the
    // VIC-II has on the bus.
    EXPECT_EQ(c64io_read(0xde44), vicii_read_phi1());
    // An invalid base is refused and leaves the cartridge off.
    EXPECT_EQ(resources_set_int("DIGIMAXbase", 0xde10), -1);
    EXPECT_EQ(setting("DIGIMAX"), 0);
    EXPECT_EQ(c64io_read(0xde40), vicii_read_phi1());
    // The last base of the I/O-2 page.
    ASSERT_EQ(resources_set_int("DIGIMAXbase", 0xdfe0), 0);
    // Enabled again because the refused base above switched the cartridge off.
    ASSERT_EQ(resources_set_int("DIGIMAX", 1), 0);
    c64io_store(0xdfe2, 0x42);
    EXPECT_EQ(c64io_read(0xdfe2), 0x42);
    // Register 2 at the first base used in this test: reading the bus value shows that the old
    // mapping went away when the base moved to the other page.
    EXPECT_EQ(c64io_read(0xde42), vicii_read_phi1());
    bool found = false;
    // Passing nullptr fetches the first export entry and passing an entry fetches the next. The
    // DigiMAX entry has to claim the I/O-2 page alone, since its base now lies in $DFxx.
    for (export_list_t *e = export_query_list(nullptr); e != nullptr; e = export_query_list(e)) {
        if (e->device->cart_id == -100) {
            found = e->device->io1 == nullptr && e->device->io2 != nullptr;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SoundCarts, DigimaxModuleRestoresBaseAndRefusesBadOnes)
{
    ASSERT_EQ(resources_set_int("DIGIMAXbase", 0xdf20), 0);
    ASSERT_EQ(resources_set_int("DIGIMAX", 1), 0);
    c64io_store(0xdf21, 0x99);
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(digimax_snapshot_write_module(s), 0);
    snapshot_close(s);
    // Switched off and moved back to the default base, so the values checked after the read can
    // only have come from the module.
    resources_set_int("DIGIMAX", 0);
    resources_set_int("DIGIMAXbase", 0xde00);
    ASSERT_EQ(read_with(digimax_snapshot_read_module), 0);
    EXPECT_EQ(setting("DIGIMAX"), 1);
    EXPECT_EQ(setting("DIGIMAXbase"), 0xdf20);
    EXPECT_EQ(c64io_read(0xdf21), 0x99);

    resources_set_int("DIGIMAX", 0);
    // The base comes first as four bytes, low byte first: 0x10, 0xde, 0, 0 is 0xde10, the same
    // base the setting refuses. Eight more bytes complete the record.
    write_module("CARTDIGIMAX", 0, {0x10, 0xde, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4});  // $DE10
    EXPECT_EQ(read_with(digimax_snapshot_read_module), -1);
    EXPECT_EQ(setting("DIGIMAX"), 0);
    write_module("CARTDIGIMAX", 0, {0x00, 0xde, 0, 0, 1, 2});  // cut short
    EXPECT_EQ(read_with(digimax_snapshot_read_module), -1);
    // Valid base and full length, with only the minor version raised from 0 to 1, so the refusal
    // must come from the version check; the error code below confirms it.
    write_module("CARTDIGIMAX", 1, {0x00, 0xde, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4});
    EXPECT_EQ(read_with(digimax_snapshot_read_module), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

TEST_F(SoundCarts, SamplerHoldsTheInputOnlyWhenItGotIt)
{
    // Another device holds the input: enabling is refused quietly, and
    // disabling leaves the other's hold alone.
    ASSERT_EQ(sampler_start(SAMPLER_OPEN_MONO, "Other sampler"), 0);
    ASSERT_EQ(resources_set_int("SFXSoundSampler", 1), 0);
    EXPECT_EQ(setting("SFXSoundSampler"), 1);
    ASSERT_EQ(resources_set_int("SFXSoundSampler", 0), 0);
    // A probe: starting the sampler fails while someone holds the input, so -1 proves that
    // disabling the cartridge did not release the other device's hold.
    EXPECT_EQ(sampler_start(SAMPLER_OPEN_MONO, "Third"), -1);
    sampler_stop();
    // Alone, it holds the input until it is disabled.
    ASSERT_EQ(resources_set_int("SFXSoundSampler", 1), 0);
    EXPECT_EQ(sampler_start(SAMPLER_OPEN_MONO, "Third"), -1);
    ASSERT_EQ(resources_set_int("SFXSoundSampler", 0), 0);
    // This time the probe succeeds and becomes the holder itself, so it has to be stopped or the
    // input stays taken for later tests.
    EXPECT_EQ(sampler_start(SAMPLER_OPEN_MONO, "Third"), 0);
    sampler_stop();
}

TEST_F(SoundCarts, SamplerValueChangesOnlyOnAConversion)
{
    ASSERT_EQ(resources_set_int("SFXSoundSampler", 1), 0);
    // A write to the I/O-1 page starts a conversion; reads in the I/O-2 page then return the
    // stored result until the next one.
    c64io_store(0xde00, 0);
    uint8_t v = c64io_read(0xdf00);
    EXPECT_EQ(v, 0x80);  // no sample file: the converter reads the middle
    c64io_store(0xdf00, 0x12);  // the DAC, not the converter
    EXPECT_EQ(c64io_read(0xdf00), v);
    EXPECT_EQ(c64io_read(0xdf7f), v);
    EXPECT_EQ(c64io_read(0xde00), vicii_read_phi1());  // the I/O-1 page is write-only

    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sfx_soundsampler_snapshot_write_module(s), 0);
    snapshot_close(s);
    resources_set_int("SFXSoundSampler", 0);
    ASSERT_EQ(read_with(sfx_soundsampler_snapshot_read_module), 0);
    EXPECT_EQ(setting("SFXSoundSampler"), 1);
    resources_set_int("SFXSoundSampler", 0);
    write_module("CARTSFXSS", 0, {0x44});  // 0.0: no swap byte
    EXPECT_EQ(read_with(sfx_soundsampler_snapshot_read_module), 0);
    // Both bytes are present, so the length is right and version 0.2 is what gets refused; 0.0
    // with its single byte was accepted just above.
    write_module("CARTSFXSS", 2, {0, 0x44});
    EXPECT_EQ(read_with(sfx_soundsampler_snapshot_read_module), -1);
}

TEST_F(SoundCarts, ExpanderWithoutSoundAnswersNothing)
{
    // Only the two supported chip numbers are accepted; the last call leaves 3526 selected.
    EXPECT_EQ(resources_set_int("SFXSoundExpanderChip", 3000), -1);
    EXPECT_EQ(resources_set_int("SFXSoundExpanderChip", 3812), 0);
    EXPECT_EQ(resources_set_int("SFXSoundExpanderChip", 3526), 0);
    ASSERT_EQ(resources_set_int("SFXSoundExpander", 1), 0);
    c64io_store(0xdf40, 0x08);
    c64io_store(0xdf50, 0x40);
    // With no chip created, the read falls through to the bus value while the peek gives 0, and
    // the two stores before it must have no effect.
    EXPECT_EQ(c64io_read(0xdf60), vicii_read_phi1());
    EXPECT_EQ(c64io_peek(0xdf60), 0);
    // No chip, no module, and the write succeeds.
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sfx_soundexpander_snapshot_write_module(s), 0);
    snapshot_close(s);
    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    // Looks for the module by name, because the successful return above does not tell whether
    // anything was written.
    EXPECT_EQ(snapshot_module_open(s, "CARTSFXSE", &major, &minor), nullptr);
    snapshot_close(s);
}

// The "CARTSFXSE" layout: field sizes of a slot, a channel and the globals.
constexpr int kSlot[] = {4, 4, 4, 1, 1, 1, 1, 4, 4, 1, 4, 4, 4, 1, 1, 1,
                         4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 4, 4, 1, 2};
// These four fields follow a channel's two slots. A slot is 73 bytes and the channel fields 13, so
// a channel record takes 2 * 73 + 13 = 159 bytes.
constexpr int kChannel[] = {4, 4, 4, 1};

// A module's raw bytes plus the two offsets a test needs to spoil a single field without working
// out the layout again.
struct SfxImage {
    std::vector<uint8_t> bytes;
    size_t slot0 = 0;       // offset of channel 0's slot 0
    size_t globals = 0;     // offset of the chip globals
    // Overwrites `size` bytes at `at`, low byte first: 1024 in two bytes becomes 0x00, 0x04. It
    // does not grow the vector, so `bytes` must already have its full length.
    void put(size_t at, int size, uint64_t v)
    {
        for (int i = 0; i < size; i++) {
            bytes[at + (size_t)i] = (uint8_t)(v >> (8 * i));
        }
    }
};

// Adds up the sizes of the fields before `field`: slot field 6 starts at 4 + 4 + 4 + 1 + 1 + 1 =
// 15. Passing the number of fields gives the size of the whole record, 73 for a slot.
size_t offset_in(const int *sizes, int field)
{
    size_t o = 0;
    for (int i = 0; i < field; i++) {
        o += (size_t)sizes[i];
    }
    return o;
}

// A module a YM3526 takes field by field: multipliers 1, the envelope
// timer's overflow 65536, the rest 0.
SfxImage sfx_image(uint32_t type)
{
    size_t slot = offset_in(kSlot, 30), channel = 2 * slot + offset_in(kChannel, 4);
    size_t globals = 4 * 4 + 1 + 4096 + 2 + 7 * 4 + 1 + 2 * 4 + 7 + 2 * 4 + 8;
    SfxImage im;
    // Six header bytes, nine channels of 159 and 4175 bytes of globals make 5612 bytes. The chip
    // type sits at offset 1 and the globals start at 6 + 1431 = 1437.
    im.bytes.assign(1 + 4 + 1 + 9 * channel + globals, 0);
    im.put(1, 4, type);
    im.slot0 = 6;
    im.globals = 6 + 9 * channel;
    for (int c = 0; c < 9; c++) {
        for (int s = 0; s < 2; s++) {
            // Field 6 is the multiplier. For channel 1, slot 1 the offset is 6 + 159 + 73 + 15 =
            // 253.
            im.put(6 + (size_t)c * channel + (size_t)s * slot + offset_in(kSlot, 6), 1, 1);
        }
    }
    im.put(im.globals + 12, 4, 65536);
    // The globals repeat the chip type as a single byte, 1 for the YM3812 and 0 otherwise. It must
    // agree with the number in the header, which the "chip type byte" case below violates.
    im.put(im.globals + 4 * 4 + 1 + 4096 + 2 + 7 * 4 + 1 + 2 * 4 + 2, 1, type == 3812 ? 1 : 0);
    return im;
}

TEST_F(SoundCarts, ExpanderModuleRefusesValuesOutOfRange)
{
    struct Case {
        const char *what;
        bool slot;      // a field of channel 0's slot 0, else of the globals
        size_t offset;  // within the slot or the globals
        int size;
        uint64_t value;
    };
    // Offset of the tremolo counter in the globals, 4115; the noise phase and the chip type byte
    // are addressed relative to it. The sum must match the one in sfx_image.
    const size_t lfo = 4 * 4 + 1 + 4096 + 2;
    // Each row spoils one field of an otherwise acceptable record, so a refusal can be pinned on
    // that field. The waveform offset 1024 is wrong only because the record is for a YM3526, while
    // 512 lies between tables on either chip. The envelope timer's 70000 is above the overflow of
    // 65536.
    const Case cases[] = {
        {"waveform offset between tables", true, offset_in(kSlot, 29), 2, 512},
        {"waveform on the YM3526", true, offset_in(kSlot, 29), 2, 1024},
        {"attack row past the table", true, offset_in(kSlot, 21), 1, 15 * 8},
        {"decay shift past 12", true, offset_in(kSlot, 22), 1, 13},
        {"envelope state", true, offset_in(kSlot, 15), 1, 5},
        {"envelope level", true, offset_in(kSlot, 18), 4, 600},
        {"key-scale-level shift", true, offset_in(kSlot, 4), 1, 3},
        {"multiplier", true, offset_in(kSlot, 6), 1, 3},
        {"feedback shift", true, offset_in(kSlot, 9), 1, 15},
        {"connection flag", true, offset_in(kSlot, 10), 4, 2},
        {"operator output", true, offset_in(kSlot, 11), 4, 0x40000000},
        {"release rate", true, offset_in(kSlot, 2), 4, 81},
        {"sustain level", true, offset_in(kSlot, 19), 4, 17},
        {"tremolo counter", false, lfo, 4, 210ull << 24},
        {"envelope timer", false, 4, 4, 70000},
        {"noise phase", false, lfo + 5 * 4, 4, 0x10000},
        {"chip type byte", false, lfo + 7 * 4 + 1 + 2 * 4 + 2, 1, 1},
    };
    ASSERT_EQ(resources_set_int("SFXSoundExpanderChip", 3526), 0);
    for (const Case &c : cases) {
        // Off before each read, so a setting of 0 afterwards shows that the reader refused the
        // record without enabling the cartridge.
        resources_set_int("SFXSoundExpander", 0);
        SfxImage im = sfx_image(3526);
        im.put((c.slot ? im.slot0 : im.globals) + c.offset, c.size, c.value);
        write_module("CARTSFXSE", 1, im.bytes);
        EXPECT_EQ(read_with(sfx_soundexpander_snapshot_read_module), -1) << c.what;
        EXPECT_EQ(setting("SFXSoundExpander"), 0) << c.what;
    }
    // The unchanged record passes the checks; without sound there is no chip
    // to take it.
    write_module("CARTSFXSE", 1, sfx_image(3526).bytes);
    EXPECT_EQ(read_with(sfx_soundexpander_snapshot_read_module), -1);
    // The cartridge is now on although the read failed, which separates this failure from the
    // refusals above: the record passed the checks and the reader got as far as enabling the
    // expander.
    EXPECT_EQ(setting("SFXSoundExpander"), 1);
    // An unknown chip type, a short module and a newer version.
    write_module("CARTSFXSE", 1, sfx_image(3000).bytes);
    EXPECT_EQ(read_with(sfx_soundexpander_snapshot_read_module), -1);
    std::vector<uint8_t> cut = sfx_image(3526).bytes;
    // One byte short of the full 5612, so the fields before the last are all there and the reader
    // has to notice the missing end.
    cut.resize(cut.size() - 1);
    write_module("CARTSFXSE", 1, cut);
    EXPECT_EQ(read_with(sfx_soundexpander_snapshot_read_module), -1);
    write_module("CARTSFXSE", 2, sfx_image(3526).bytes);
    EXPECT_EQ(read_with(sfx_soundexpander_snapshot_read_module), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

}  // namespace
