// SCSI disks: selection, the bus phases, the commands against image files,
// read-only images, snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chips/storage/scsi.h"
#include "framework/snapshot/snapshot.h"
#include "read_only_file.h"
#include "support/test_support.h"

namespace {

// The test as initiator.
struct Bus {
    scsi_context_t scsi{};

    Bus()
    {
        scsi_reset(&scsi);
        // SnapshotMidTransfer builds modules by hand under this same name, so the two have to
        // change together.
        scsi.module_name = "SCSITEST";
    }
    // Detaching here lets a test end a Bus scope and then read the image file back with nothing
    // attached to it.
    ~Bus() { scsi_image_detach_all(&scsi); }

    // The lines are active low, so a byte goes out complemented: 0x12 is driven as 0xed. The cast
    // drops the upper bits that ~ sets when it promotes to int.
    void put(uint8_t byte) { scsi_set_bus(&scsi, (uint8_t)~byte); }
    uint8_t get() { return (uint8_t)~scsi_get_bus(&scsi); }
    // One call completes one byte of the handshake. Outgoing bytes are put before it, incoming
    // bytes are read before it, because it moves the target on.
    void ack() { scsi_process_ack(&scsi); }

    // Selection with the given asserted id lines (bit 7 is the initiator).
    void select_lines(uint8_t lines)
    {
        // The id lines have to be in place before sel rises, and the chip is told of both edges.
        // Callers look at the phase only after sel has been released.
        put(lines);
        scsi.sel = 1;
        scsi_process_control_lines(&scsi);
        scsi.sel = 0;
        scsi_process_control_lines(&scsi);
    }
    // Sends the command block one handshake per byte. A failed ASSERT leaves only this function,
    // so the calling test carries on. Commands refused before their last byte can't be sent this
    // way.
    void command(std::vector<uint8_t> cdb)
    {
        for (uint8_t b : cdb) {
            ASSERT_EQ(scsi.phase, SCSI_PHASE_COMMAND);
            put(b);
            ack();
        }
    }
    // Collects bytes until the target leaves DATA IN, so the length shows how much it sent, and
    // the result is empty if it went straight to status. max bounds a runaway transfer and lets a
    // test stop halfway through one.
    std::vector<uint8_t> data_in(size_t max = 1 << 20)
    {
        std::vector<uint8_t> out;
        while (scsi.phase == SCSI_PHASE_DATA_IN && out.size() < max) {
            out.push_back(get());
            ack();
        }
        return out;
    }
    void data_out(const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes) {
            ASSERT_EQ(scsi.phase, SCSI_PHASE_DATA_OUT);
            put(b);
            ack();
        }
    }
    // The status byte as carried on the lines; ends the command.
    uint8_t status_lines()
    {
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_EQ(scsi.phase, SCSI_PHASE_STATUS);
        uint8_t lines = scsi_get_bus(&scsi);
        ack();
        return lines;
    }
};

// Status values as they stand on the inverted lines: 0x00 appears as 0xff and 0x02 as 0xfd.
// Compare them with status_lines(), not with get().
constexpr uint8_t GOOD = 0xff;
constexpr uint8_t CHECK = 0xfd;

std::string image(const std::string &name, size_t blocks)
{
    // Created once and shared by all callers, so an image with a name already used is overwritten.
    static const std::string dir = okra_test::make_temp_dir("scsi");
    std::string path = dir + "/" + name;
    std::string bytes(blocks * 512, '\0');
    for (size_t i = 0; i < bytes.size(); i++) {
        // Every byte holds its block number plus one: block 0 is all 1, block 2 all 3. In these
        // small images a zero therefore can't come from the file.
        bytes[i] = (char)(i / 512 + 1);
    }
    okra_test::write_file(path, bytes);
    return path;
}

TEST(Scsi, SelectionNeedsExactlyOneTargetLine)
{
    // Bit 7 is left out of the count: 0x81 leaves only bit 0 and selects id 0, 0x88 selects id 3,
    // while 0x80 names no target and 0x03 names two. An id of 0xff means none is selected.
    const struct {
        uint8_t lines;
        uint8_t id;
    } rows[] = {{0x00, 0xff}, {0x03, 0xff}, {0x80, 0xff}, {0x81, 0}, {0x40, 6}, {0x88, 3}};
    for (const auto &row : rows) {
        // Nothing is attached here, so selection succeeds even for ids without an image.
        Bus bus;
        bus.select_lines(row.lines);
        EXPECT_EQ(bus.scsi.target_id, row.id) << (int)row.lines;
        EXPECT_EQ(bus.scsi.phase, row.id == 0xff ? SCSI_PHASE_BUS_FREE : SCSI_PHASE_COMMAND);
        EXPECT_EQ(bus.scsi.bsy, row.id == 0xff ? 0 : 1);
    }
    // Reset from the middle of a command.
    Bus bus;
    bus.select_lines(0x01);
    // Only the first of the six INQUIRY bytes is sent, which leaves the bus in the command phase
    // when rst is raised.
    bus.put(0x12);
    bus.ack();
    bus.scsi.rst = 1;
    scsi_process_control_lines(&bus.scsi);
    EXPECT_EQ(bus.scsi.phase, SCSI_PHASE_BUS_FREE);
    EXPECT_EQ(bus.scsi.target_id, 0xff);
}

TEST(Scsi, InquiryAndTheClosingPhases)
{
    Bus bus;
    // Adds a message byte after the status. Tests that leave this alone can select again right
    // after status_lines().
    bus.scsi.message_phase = 1;
    ASSERT_EQ(scsi_image_attach(&bus.scsi, 0, image("i.img", 1).c_str()), 0);
    bus.select_lines(0x01);
    bus.command({0x12, 0, 0, 0, 36, 0});
    EXPECT_EQ(scsi_set_bus(&bus.scsi, 0x55), 1);  // the target drives the lines
    std::vector<uint8_t> d = bus.data_in();
    ASSERT_EQ(d.size(), 36u);
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "OKRAEMUL");
    EXPECT_EQ(std::string(d.begin() + 16, d.begin() + 32), "SCSI Image File ");
    EXPECT_EQ(std::string(d.begin() + 32, d.begin() + 36), "3.10");
    EXPECT_EQ(bus.status_lines(), GOOD);
    EXPECT_EQ(bus.scsi.phase, SCSI_PHASE_MESSAGE_IN);
    EXPECT_EQ(bus.scsi.msg, 1);
    EXPECT_EQ(scsi_get_bus(&bus.scsi), 0xff);  // COMMAND COMPLETE
    bus.ack();
    EXPECT_EQ(bus.scsi.phase, SCSI_PHASE_BUS_FREE);
    EXPECT_EQ(bus.scsi.bsy, 0);
    // An empty unit answers 0x60.
    bus.select_lines(0x02);
    // An allocation length of 1 cuts the answer to its first byte.
    bus.command({0x12, 0, 0, 0, 1, 0});
    EXPECT_EQ(bus.data_in(), (std::vector<uint8_t>{0x60}));
}

TEST(Scsi, ReadCountsAndPastTheEndOfTheFile)
{
    struct Row {
        std::vector<uint8_t> cdb;
        size_t bytes;
        uint8_t status;
    };
    const Row rows[] = {
        {{0x08, 0, 0, 0, 0, 0}, 256 * 512, GOOD},                  // READ(6) count 0: 256 blocks
        {{0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, GOOD},              // READ(10) count 0: nothing
        {{0x28, 0, 0, 0, 0, 1, 0, 0, 2, 0}, 1024, GOOD},           // blocks 1 and 2
        {{0x08, 0, 0x10, 0, 1, 0}, 0, CHECK},                       // block 4096 >= size 4096
        {{0x28, 0, 0, 0, 0x0f, 0xff, 0, 0, 2, 0}, 512, CHECK},     // the second block is past the end
    };
    for (const Row &row : rows) {
        Bus bus;
        // Makes the unit larger than its three-block file, so blocks 3 to 4095 are in range
        // without being backed by data.
        bus.scsi.size_override = 4096;
        ASSERT_EQ(scsi_image_attach(&bus.scsi, 0, image("r.img", 3).c_str()), 0);
        bus.select_lines(0x01);
        bus.command(row.cdb);
        std::vector<uint8_t> d = bus.data_in();
        // A read that runs out of range still delivers the good blocks: the last row starts at
        // 0x0fff, which is 4095, so one block arrives before the error status.
        EXPECT_EQ(d.size(), row.bytes);
        EXPECT_EQ(bus.status_lines(), row.status);
        if (row.bytes == 1024) {
            EXPECT_EQ(d[0], 2);
            EXPECT_EQ(d[1023], 3);
        }
        if (row.bytes == 256 * 512) {
            // Blocks beyond the three of the file read as zeros.
            EXPECT_EQ(d[2 * 512], 3);
            EXPECT_EQ(d[3 * 512], 0);
            EXPECT_EQ(d.back(), 0);
        }
    }
}

TEST(Scsi, RequestSenseAfterErrors)
{
    struct Row {
        std::vector<uint8_t> failing;
        uint8_t alloc;
        size_t bytes;
        uint8_t key, asc;
    };
    // The allocation lengths matter too: 0 still returns 4 bytes, 8 returns 8, and 30 is cut to
    // the full 18.
    const Row rows[] = {
        {{0x42, 0, 0, 0, 0, 0}, 0, 4, 5, 0},             // unknown opcode: status at once
        {{0x1a, 0, 0x3f, 0, 20, 0}, 18, 18, 5, 0x24},    // MODE SENSE of another page
        {{0x04, 0x02, 0, 0, 0, 0}, 30, 18, 5, 0x26},     // FORMAT UNIT with a bad field
        {{0x08, 0x1f, 0xff, 0xff, 1, 0}, 8, 8, 5, 0x21}, // block out of range
    };
    for (const Row &row : rows) {
        Bus bus;
        ASSERT_EQ(scsi_image_attach(&bus.scsi, 0, image("s.img", 1).c_str()), 0);
        bus.select_lines(0x01);
        for (uint8_t b : row.failing) {
            // The unknown opcode goes to status after its first byte, so command() would fail on
            // the second. The loop stops there instead.
            if (bus.scsi.phase != SCSI_PHASE_COMMAND) {
                break;
            }
            bus.put(b);
            bus.ack();
        }
        EXPECT_EQ(bus.status_lines(), CHECK) << (int)row.failing[0];
        // The sense data has to survive the end of the failed command and this new selection.
        bus.select_lines(0x01);
        bus.command({0x03, 0, 0, 0, row.alloc, 0});
        std::vector<uint8_t> d = bus.data_in();
        ASSERT_EQ(d.size(), row.bytes);
        EXPECT_EQ(d[0], 0xf0);
        EXPECT_EQ(d[2], row.key);
        // The additional code sits at byte 12, beyond the end of the 4-byte and 8-byte answers.
        if (d.size() > 12) {
            EXPECT_EQ(d[12], row.asc);
        }
        EXPECT_EQ(bus.status_lines(), GOOD);
    }
}

TEST(Scsi, WritesReachTheFileAndReadOnlyImagesRefuseThem)
{
    std::string path = image("w.img", 4);
    {
        Bus bus;
        ASSERT_EQ(scsi_image_attach(&bus.scsi, 1 << 3, path.c_str()), 0);  // id 1, lun 0
        bus.select_lines(0x02);
        // WRITE(6) of two blocks from block 2, which covers file bytes 1024 to 2047, the end of
        // the image.
        bus.command({0x0a, 0, 0, 2, 2, 0});
        std::vector<uint8_t> blocks(1024);
        for (size_t i = 0; i < blocks.size(); i++) {
            blocks[i] = (uint8_t)(0xa0 + i / 512);
        }
        bus.data_out(blocks);
        EXPECT_EQ(bus.status_lines(), GOOD);
    }
    std::string bytes = okra_test::read_file(path);
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ((uint8_t)bytes[2 * 512], 0xa0);
    EXPECT_EQ((uint8_t)bytes[4 * 512 - 1], 0xa1);
    EXPECT_EQ((uint8_t)bytes[511], 1);

    // Without write permission the image opens for reading.
    storage_test::ReadOnly guard(path);
    // Root can write despite the mode bits, and the immutable attribute may not be available, so
    // the rest is skipped when the file stays writable.
    if (!guard.ok) {
        GTEST_SKIP() << "no way to make a file read-only for this user";
    }
    // Declared after guard and so destroyed before it: the image is detached before the file
    // becomes writable again.
    Bus bus;
    ASSERT_EQ(scsi_image_attach(&bus.scsi, 0, path.c_str()), 0);
    bus.select_lines(0x01);
    bus.command({0x08, 0, 0, 2, 1, 0});
    EXPECT_EQ(bus.data_in()[0], 0xa0);
    EXPECT_EQ(bus.status_lines(), GOOD);
    bus.select_lines(0x01);
    bus.command({0x0a, 0, 0, 0, 1, 0});
    // The refusal comes before any DATA OUT phase, so no block is sent.
    EXPECT_EQ(bus.status_lines(), CHECK);
    bus.select_lines(0x01);
    bus.command({0x03, 0, 0, 0, 18, 0});
    std::vector<uint8_t> d = bus.data_in();
    EXPECT_EQ(d[2], SCSI_SENSE_DATA_PROTECT);
    EXPECT_EQ(d[12], SCSI_ASC_WRITE_PROTECTED);
    EXPECT_EQ(okra_test::read_file(path), bytes);
}

TEST(Scsi, AttachDetachAndCapacity)
{
    Bus bus;
    // Unit numbers are id * 8 + lun, so 56 would be id 7, lun 0. A result of 2 means a bad unit
    // number, 1 a file that can't be opened or, for detach, an empty unit.
    EXPECT_EQ(scsi_image_attach(&bus.scsi, 56, "x"), 2);
    EXPECT_EQ(scsi_image_attach(&bus.scsi, 0, "/nonexistent/dir/x.img"), 1);
    EXPECT_EQ(scsi_image_detach(&bus.scsi, 0), 1);
    EXPECT_EQ(scsi_image_detach(&bus.scsi, 99), 2);
    ASSERT_EQ(scsi_image_attach(&bus.scsi, 0, image("c.img", 5).c_str()), 0);
    // The answer is the last block's address, not the count, then the block size, both big-endian:
    // 5 blocks give 4, and 0x0200 is 512. A limit of 100 brings the larger override down to 99.
    const struct {
        uint32_t size_override, limit;
        std::vector<uint8_t> answer;
    } rows[] = {
        {0, 1048576, {0, 0, 0, 4, 0, 0, 2, 0}},
        {1048576, 1048576, {0, 0x0f, 0xff, 0xff, 0, 0, 2, 0}},
        {1048576, 100, {0, 0, 0, 99, 0, 0, 2, 0}},
    };
    for (const auto &row : rows) {
        // Both fields are changed with the image attached and take effect at the next command.
        bus.scsi.size_override = row.size_override;
        bus.scsi.capacity_limit = row.limit;
        bus.select_lines(0x01);
        bus.command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(bus.data_in(), row.answer);
        EXPECT_EQ(bus.status_lines(), GOOD);
    }
    bus.select_lines(0x04);  // id 2: no unit
    bus.command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(bus.data_in(), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(scsi_image_detach(&bus.scsi, 0), 0);
}

TEST(Scsi, SnapshotMidTransfer)
{
    std::string dir = okra_test::make_temp_dir("scsisnap");
    std::string img = image("m.img", 4);
    Bus a;
    ASSERT_EQ(scsi_image_attach(&a.scsi, 0, img.c_str()), 0);
    a.select_lines(0x01);
    a.command({0x08, 0, 0, 1, 2, 0});
    // Stops 188 bytes into the second of two blocks, so the snapshot is taken with 324 bytes still
    // to come.
    std::vector<uint8_t> first = a.data_in(700);
    ASSERT_EQ(okra_test::write_snapshot(dir + "/s.osf", [&](snapshot_t *s) { return scsi_snapshot_write(&a.scsi, s); }), 0);
    Bus b;
    ASSERT_EQ(scsi_image_attach(&b.scsi, 0, img.c_str()), 0);
    ASSERT_EQ(okra_test::read_snapshot(dir + "/s.osf", [&](snapshot_t *s) { return scsi_snapshot_read(&b.scsi, s); }), 0);
    // Both contexts continue from the same position, a after being saved and b after loading, so
    // this also shows that saving doesn't disturb the transfer.
    EXPECT_EQ(b.data_in(), a.data_in());
    EXPECT_EQ(b.status_lines(), a.status_lines());

    // A position beyond the buffer is refused and changes nothing.
    ASSERT_EQ(okra_test::write_snapshot(dir + "/bad.osf", [&](snapshot_t *s) {
        // The order and sizes written here, 20 bytes, six dwords and 768 buffer bytes, have to
        // follow the module's layout, or the load could fail for another reason than the position.
        snapshot_module_t *m = snapshot_module_create(s, "SCSITEST", 0, 0);
        std::vector<uint8_t> bytes(20, 0);
        bytes[0] = SCSI_PHASE_DATA_IN;
        snapshot_module_write_byte_array(m, bytes.data(), 20);
        // The first dword is the position: 4000 exceeds even the 768 buffer bytes written below.
        const uint32_t dwords[6] = {4000, 6, 0, 1, 512, 0};
        snapshot_module_write_dword_array(m, dwords, 6);
        std::vector<uint8_t> bufs(768, 0);
        snapshot_module_write_byte_array(m, bufs.data(), 768);
        return snapshot_module_close(m);
    }), 0);
    Bus c;
    EXPECT_EQ(okra_test::read_snapshot(dir + "/bad.osf", [&](snapshot_t *s) { return scsi_snapshot_read(&c.scsi, s); }), -1);
    // The module asks for DATA IN, so a phase still at BUS FREE shows that nothing was taken over
    // before the check.
    EXPECT_EQ(c.scsi.phase, SCSI_PHASE_BUS_FREE);
    ASSERT_EQ(okra_test::write_snapshot(dir + "/new.osf", [&](snapshot_t *s) {
        // The module is empty, but its version 0.1 is what the error code below reports.
        snapshot_module_t *m = snapshot_module_create(s, "SCSITEST", 0, 1);
        return snapshot_module_close(m);
    }), 0);
    EXPECT_EQ(okra_test::read_snapshot(dir + "/new.osf", [&](snapshot_t *s) { return scsi_snapshot_read(&c.scsi, s); }), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

}  // namespace
