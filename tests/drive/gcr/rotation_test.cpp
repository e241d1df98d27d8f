// The rotating disk: a GCR track read back byte for byte by both engines at
// every speed zone and from P64 pulses, SYNC, the settling time after an
// attach, writing onto GCR bits and P64 pulses, a stopped spindle, and the
// sub-cycle ticks run ahead.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "drive/core/drive.h"
#include "drive/gcr/p64.h"
#include "drive/gcr/rotation.h"
#include "storage/disk/gcr.h"

namespace {

class RotationTest : public ::testing::Test {
protected:
    uint64_t clock = 1000;
    drive_unit_context_t unit{};
    drive_t drive{};
    std::vector<uint8_t> track;
    std::unique_ptr<p64_image_t> p64;

    void SetUp() override
    {
        unit.unit_index = 1;
        unit.clock = &clock;
        unit.drives[0] = &drive;
        drive.unit = &unit;
        drive.rpm = 30000;
        drive.read_write_mode = 1;
        drive.byte_ready_active = 0x06;  // motor on, byte-ready output on
        drive.current_half_track = 36;
        drive_rotation_init(0, 1);
        drive_rotation_reset(&drive);
    }

    void TearDown() override
    {
        if (p64) {
            p64_image_destroy(p64.get());
        }
    }

    // A track of the given length: a SYNC mark, then counting bytes in GCR
    // (never more than two 0 bits or nine 1 bits in a row).
    void make_track(unsigned int size)
    {
        static const uint8_t codes[16] = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                                          0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};
        track.assign(size, 0x55);
        uint64_t bits = 0;
        int held = 0;
        size_t out = 5;
        for (unsigned int i = 0; out < size; ++i) {
            const auto b = uint8_t(i * 13 + 7);
            bits = bits << 10 | uint64_t(codes[b >> 4]) << 5 | codes[b & 15];
            held += 10;
            while (held >= 8 && out < size) {
                held -= 8;
                track[out++] = uint8_t(bits >> held);
            }
        }
        std::memset(track.data(), 0xFF, 5);
        drive.track_data = track.data();
        drive.track_size = size;
        drive.gcr_image_loaded = 1;
        drive.head_offset = 0;
    }

    // The bytes that raise byte-ready over cycles drive cycles.
    std::vector<uint8_t> read_bytes(uint64_t cycles)
    {
        std::vector<uint8_t> out;
        for (uint64_t c = 0; c < cycles; c += 4) {
            clock += 4;
            drive_rotation_advance(&drive);
            if (drive.byte_ready_edge) {
                drive.byte_ready_edge = 0;
                out.push_back(drive.read_value);
            }
        }
        return out;
    }

    // Where the bytes after the first SYNC appear in what was read.
    static bool contains(const std::vector<uint8_t> &read, const uint8_t *want, size_t n)
    {
        for (size_t i = 0; i + n <= read.size(); ++i) {
            if (std::memcmp(read.data() + i, want, n) == 0) {
                return true;
            }
        }
        return false;
    }
};

// 32 bytes of the repeating four-byte pattern, at any bit offset and phase.
bool holds_pattern(const std::vector<uint8_t> &t, const uint8_t (&pattern)[4])
{
    for (int shift = 0; shift < 8; ++shift) {
        for (size_t at = 0; at + 40 < t.size(); ++at) {
            for (size_t phase = 0; phase < 4; ++phase) {
                bool ok = true;
                for (size_t k = 0; k < 32 && ok; ++k) {
                    const auto v = uint8_t(t[at + k] << shift | t[at + k + 1] >> (8 - shift));
                    ok = v == pattern[(k + phase) % 4];
                }
                if (ok) {
                    return true;
                }
            }
        }
    }
    return false;
}

TEST_F(RotationTest, BitRatesBySpeedZone)
{
    const uint32_t rates[2][4] = {{250000, 266667, 285714, 307692},
                                  {125000, 133333, 142857, 153846}};
    for (int ds = 0; ds < 2; ++ds) {
        for (int zone = 0; zone < 4; ++zone) {
            EXPECT_EQ(drive_rotation_bit_rate(ds, zone), rates[ds][zone]);
        }
    }
}

TEST_F(RotationTest, BothEnginesReadTheTrackAtEveryZone)
{
    const unsigned int sizes[4] = {6250, 6666, 7142, 7692};
    for (int accurate = 0; accurate < 2; ++accurate) {
        for (unsigned int zone = 0; zone < 4; ++zone) {
            SCOPED_TRACE(testing::Message() << "accurate " << accurate << " zone " << zone);
            SetUp();
            make_track(sizes[zone]);
            drive.complicated_image_loaded = accurate;
            drive_rotation_set_speed_zone(zone, 1);
            // Two revolutions: 8 bits a byte at the zone's rate.
            const uint64_t cycles = uint64_t(sizes[zone]) * 8 * 2 * 1000000
                                    / drive_rotation_bit_rate(0, int(zone));
            auto read = read_bytes(cycles);
            ASSERT_GT(read.size(), sizes[zone]);
            EXPECT_LT(read.size(), size_t(sizes[zone]) * 2 + 10);
            // The bytes after the SYNC, in step with it, all of them.
            EXPECT_TRUE(contains(read, track.data() + 5, sizes[zone] - 5));
            EXPECT_EQ(drive_rotation_get(1)->speed_zone, int(zone));
        }
    }
}

TEST_F(RotationTest, SyncIsSeenWhileReadingOnly)
{
    make_track(7692);
    drive_rotation_set_speed_zone(3, 1);
    bool seen_sync = false, seen_data = false;
    for (int i = 0; i < 400; ++i) {
        clock += 1;
        drive_rotation_advance(&drive);
        if (drive_rotation_sync_bit(&drive) == 0) {
            seen_sync = true;
            EXPECT_LT(drive.head_offset, 5 * 8 + 2);
        } else if (seen_sync) {
            seen_data = true;
        }
    }
    EXPECT_TRUE(seen_sync);
    EXPECT_TRUE(seen_data);
    // Over the SYNC again: no SYNC while writing or while a new disk settles.
    drive.head_offset = 0;
    clock += 20;
    drive_rotation_advance(&drive);
    clock += 20;
    drive_rotation_advance(&drive);
    ASSERT_EQ(drive_rotation_sync_bit(&drive), 0);
    drive.attach_clk = clock;
    EXPECT_EQ(drive_rotation_sync_bit(&drive), 0x80);
    drive.attach_clk = 0;
    drive.read_write_mode = 0;
    EXPECT_EQ(drive_rotation_sync_bit(&drive), 0x80);
}

// A disk turned in long steps reads what one turned cycle by cycle reads:
// the same bytes, SYNC marks and bit counts, wherever a SYNC starts or ends
// within a track byte (runs of 9, 10 and more ones at every bit offset).
TEST_F(RotationTest, LongStepsReadWhatSingleCyclesRead)
{
    std::vector<uint8_t> bits;
    uint32_t seed = 12345;
    for (int run = 0; bits.size() < 7692 * 8; ++run) {
        for (int k = 0; k < 9 + run % 7; ++k) {
            bits.push_back(1);  // 9 to 15 ones
        }
        for (int k = 0; k < 40 + run * 3 % 23; ++k) {
            seed = seed * 1103515245u + 12345u;
            bits.push_back((seed >> 16) & 1);
        }
    }
    track.assign(7692, 0);
    for (size_t i = 0; i < track.size() * 8; ++i) {
        track[i / 8] = uint8_t(track[i / 8] | bits[i] << (7 - i % 8));
    }
    drive.track_data = track.data();
    drive.track_size = uint32_t(track.size());
    drive.gcr_image_loaded = 1;
    drive_rotation_set_speed_zone(3, 1);
    for (const uint64_t step : {8u, 29u, 250u}) {
        SCOPED_TRACE(step);
        drive.head_offset = 3;
        drive_rotation_reset(&drive);
        drive_unit_context_t unit2 = unit;
        drive_t drive2 = drive;
        unit2.unit_index = 2;
        unit2.drives[0] = &drive2;
        drive2.unit = &unit2;
        drive_rotation_init(0, 2);
        drive_rotation_reset(&drive2);
        drive_rotation_set_speed_zone(3, 2);
        for (uint64_t c = 1; c <= 120000; ++c) {
            clock += 1;
            drive_rotation_advance(&drive);
            if (c % step != 0) {
                continue;
            }
            drive_rotation_advance(&drive2);
            const drive_rotation_t &a = *drive_rotation_get(1);
            const drive_rotation_t &b = *drive_rotation_get(2);
            ASSERT_EQ(drive2.head_offset, drive.head_offset) << c;
            ASSERT_EQ(drive2.read_value, drive.read_value) << c;
            ASSERT_EQ(drive2.byte_ready_edge, drive.byte_ready_edge) << c;
            ASSERT_EQ(b.read_shift, a.read_shift) << c;
            ASSERT_EQ(b.bit_count, a.bit_count) << c;
            ASSERT_EQ(b.write_shift, a.write_shift) << c;
            drive.byte_ready_edge = drive2.byte_ready_edge = 0;
        }
    }
}

TEST_F(RotationTest, ANewDiskReadsZeroWhileItSettles)
{
    make_track(7692);
    drive.attach_clk = clock;
    const int offset = drive.head_offset;
    clock += 1799999;
    drive.read_value = 0x42;
    drive_rotation_read_byte(&drive);
    EXPECT_EQ(drive.read_value, 0);
    EXPECT_EQ(drive.head_offset, offset);
    clock += 1;
    drive_rotation_read_byte(&drive);
    EXPECT_EQ(drive.attach_clk, 0u);
    clock += 100;
    drive_rotation_read_byte(&drive);
    EXPECT_NE(drive.head_offset, offset);
}

TEST_F(RotationTest, AnEmptyTrackNeverReadsZero)
{
    drive.gcr_image_loaded = 1;  // no data on this half track
    clock += 5000;
    drive_rotation_advance(&drive);
    EXPECT_EQ(drive.read_value, 0x11);
}

TEST_F(RotationTest, StoppedSpindleAndMotorOff)
{
    make_track(7692);
    for (int accurate = 0; accurate < 2; ++accurate) {
        drive.complicated_image_loaded = accurate;
        drive.rpm = 0;
        drive.read_value = 0x42;
        drive.head_offset = 77;
        clock += 10000000;
        drive_rotation_advance(&drive);
        EXPECT_EQ(drive.head_offset, 77);
        EXPECT_EQ(drive.read_value, 0x42);
        EXPECT_EQ(drive.byte_ready_edge, 0u);
        // The motor off: nothing turns, and the clock of the last turn stays.
        drive.rpm = 30000;
        drive.byte_ready_active = 0x02;
        const uint64_t last = drive_rotation_get(1)->last_clock;
        drive.req_ref_cycles = 14;
        clock += 1000;
        drive_rotation_advance(&drive);
        EXPECT_EQ(drive.req_ref_cycles, 0u);
        EXPECT_EQ(drive_rotation_get(1)->last_clock, last);
        EXPECT_EQ(drive.head_offset, 77);
        drive.byte_ready_active = 0x06;
        drive_rotation_begin_mode(&drive);
        EXPECT_EQ(drive_rotation_get(1)->last_clock, clock);
    }
}

// A snapshot read sets the clock back before the drive's own state is read:
// the disk does not turn for the clock's way back, and turns on from there.
TEST_F(RotationTest, AClockSetBackTurnsNothing)
{
    make_track(7692);
    for (int accurate = 0; accurate < 2; ++accurate) {
        drive.complicated_image_loaded = accurate;
        clock = 5000000;
        drive_rotation_advance(&drive);
        const int offset = drive.head_offset;
        clock = 1000;
        drive_rotation_advance(&drive);
        EXPECT_EQ(drive.head_offset, offset) << accurate;
        EXPECT_EQ(drive_rotation_get(1)->last_clock, clock) << accurate;
        EXPECT_FALSE(read_bytes(2000).empty()) << accurate;
    }
}

TEST_F(RotationTest, SubCycleTicksRunAhead)
{
    make_track(7692);
    drive.complicated_image_loaded = 1;
    clock += 100;
    drive_rotation_advance(&drive);
    drive.req_ref_cycles = 14;
    drive_rotation_advance(&drive);
    EXPECT_EQ(drive_rotation_get(1)->ticks_ahead, 14u);
    drive_rotation_advance(&drive);
    EXPECT_EQ(drive_rotation_get(1)->ticks_ahead, 14u);
    clock += 1;  // 16 ticks, 14 of them already run
    drive_rotation_advance(&drive);
    EXPECT_EQ(drive_rotation_get(1)->ticks_ahead, 0u);
}

TEST_F(RotationTest, WritingPutsBytesOnTheTrack)
{
    const uint8_t pattern[] = {0x55, 0xA5, 0x3C, 0xF0};
    for (int accurate = 0; accurate < 2; ++accurate) {
        SCOPED_TRACE(accurate);
        SetUp();
        make_track(7692);
        std::memset(track.data(), 0, track.size());
        drive.complicated_image_loaded = accurate;
        drive_rotation_set_speed_zone(3, 1);
        drive.read_write_mode = 0;
        size_t next = 0;
        drive.write_value = pattern[0];
        for (int i = 0; i < 20000 && next < 400; ++i) {
            clock += 2;
            drive_rotation_advance(&drive);
            if (drive.byte_ready_edge) {
                drive.byte_ready_edge = 0;
                drive.write_value = pattern[++next % 4];
            }
        }
        EXPECT_EQ(drive.track_dirty, 1);
        EXPECT_EQ(drive.complicated_image_loaded, 1);
        // The written bits hold the repeating pattern, at some bit and phase.
        EXPECT_TRUE(holds_pattern(track, pattern));
    }
}

}  // namespace

namespace {

class RotationP64Test : public RotationTest {
protected:
    p64_pulse_stream_t *stream = nullptr;

    void use_p64()
    {
        p64 = std::make_unique<p64_image_t>();
        p64_image_init(p64.get());
        drive.p64 = p64.get();
        drive.p64_image_loaded = 1;
        drive.gcr_image_loaded = 0;
        drive.complicated_image_loaded = 1;
        drive.track_data = nullptr;
        drive.track_size = 0;
        stream = &p64->pulse_streams[0][36];
    }

    size_t pulses() const
    {
        size_t n = 0;
        for (int32_t at = stream->first; at >= 0; at = stream->pulses[at].next) {
            ++n;
        }
        return n;
    }
};

TEST_F(RotationP64Test, ReadsTheTrackFromPulses)
{
    make_track(7692);
    use_p64();
    p64_pulse_stream_convert_from_gcr(stream, track.data(), uint32_t(track.size() * 8));
    drive_rotation_set_speed_zone(3, 1);
    auto read = read_bytes(uint64_t(7692) * 8 * 2 * 1000000 / 307692);
    ASSERT_GT(read.size(), 7692u);
    EXPECT_TRUE(contains(read, track.data() + 5, 7692 - 5));
    EXPECT_EQ(drive.p64_dirty, 0);
}

TEST_F(RotationP64Test, WritingReplacesThePulses)
{
    use_p64();
    p64_pulse_stream_set_pulse(stream, 1000, 0xFFFFFFFFu);
    p64_pulse_stream_set_pulse(stream, 2000000, 0x40000000u);
    drive_rotation_set_speed_zone(3, 1);
    drive.read_write_mode = 0;
    drive.byte_ready_active = 0x04;
    // Zeros over a whole revolution erase every pulse.
    drive.write_value = 0x00;
    for (int i = 0; i < 250; ++i) {
        clock += 1000;
        drive_rotation_advance(&drive);
    }
    EXPECT_EQ(pulses(), 0u);
    EXPECT_EQ(drive.p64_dirty, 1);
    // Ones leave a full pulse per bit cell.
    drive.p64_dirty = 0;
    drive.write_value = 0xFF;
    clock += 100;
    drive_rotation_advance(&drive);  // the byte in the shifter goes first
    const size_t before = pulses();
    clock += 3250;
    drive_rotation_advance(&drive);
    EXPECT_GE(pulses() - before, 990u);
    EXPECT_LE(pulses() - before, 1010u);
    EXPECT_EQ(drive.p64_dirty, 1);
    for (int32_t at = stream->first; at >= 0; at = stream->pulses[at].next) {
        ASSERT_EQ(stream->pulses[at].strength, 0xFFFFFFFFu);
    }
}

}  // namespace
