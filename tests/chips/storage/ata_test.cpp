// ATA and ATAPI drives through their registers: geometry, IDENTIFY, sector
// reads and writes with their busy time, errors, ATAPI packets and media
// changes, power management and the module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "chips/storage/ata.h"
#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"
#include "read_only_file.h"
#include "support/test_support.h"

namespace {

// Offsets of the drive's registers. ERROR and CMD are tested on reads, where CMD gives the status:
// 0x80 is BSY, 0x40 DRDY, 0x08 DRQ and 0x01 ERR.
enum : uint8_t { DATA = 0, ERROR = 1, COUNT = 2, LBA0 = 3, LBA1 = 4, LBA2 = 5, DEVICE = 6, CMD = 7 };

// One drive on the main CPU's alarms over an image of marker sectors: byte 0
// of each sector is its number, the rest its number plus the offset.
struct Rig {
    // Initialised before the constructor body replaces the global context, so the destructor can
    // put the old one back.
    alarm_context_t *saved = maincpu_alarm_context;
    alarm_context_t *alarms = alarm_context_new("MainCPU");
    std::string dir = okra_test::make_temp_dir("ata");
    std::string path;
    ata_drive_t *drv;
    int sector;

    // Sectors are counted in the type's own size, 2048 bytes for a CD and 512 for the rest. With
    // make false the path names no file, and the attach leaves the drive without an image.
    Rig(int type, int sectors, bool make = true, const char *name = "disk.hdd")
    {
        maincpu_alarm_context = alarms;
        maincpu_clock = 100;
        sector = type == ATA_DRIVE_CD ? 2048 : 512;
        path = dir + "/" + name;
        if (make) {
            std::vector<char> image(size_t(sectors) * size_t(sector));
            for (size_t i = 0; i < image.size(); ++i) {
                // Markers wrap at 8 bits. Byte 1537 of a 512-byte image is sector 3, offset 1, so
                // it holds 4; sector 258 starts with 2.
                image[i] = char(i % size_t(sector) == 0 ? i / size_t(sector) : i / size_t(sector) + i % size_t(sector));
            }
            // The temporary stream closes at the end of this statement, so the image is complete
            // on disk before the drive opens it.
            std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
        }
        drv = ata_drive_new(0);
        ata_update_timing(drv, 985248);
        // Only the total is given; the drive works out cylinders, heads and sectors itself.
        ata_image_attach(drv, path.c_str(), type, {0, 0, 0, sectors});
    }
    ~Rig()
    {
        // The drive goes before the alarm context, which has to outlive whatever the drive set up
        // on it.
        ata_image_detach(drv);
        ata_drive_destroy(drv);
        alarm_context_destroy(alarms);
        maincpu_alarm_context = saved;
    }
    uint8_t r(uint8_t reg) { return uint8_t(ata_register_read(drv, reg, 0)); }
    // The data register is 16 bits wide, so this one is not cut to a byte. Each read takes the
    // next word of the transfer.
    uint16_t data() { return ata_register_read(drv, DATA, 0); }
    void w(uint8_t reg, uint16_t v) { ata_register_store(drv, reg, v); }
    void run(uint64_t cycles)
    {
        // The clock jumps the whole distance first and the alarms are dispatched once afterwards,
        // so they may run later than their due time.
        maincpu_clock += cycles;
        alarm_context_dispatch(alarms, maincpu_clock);
    }
    // Waits out BSY; the cycles it took.
    uint64_t settle()
    {
        uint64_t start = maincpu_clock;
        // Polls in steps of 1000 cycles, so the result is rounded up to that, and is 0 if the
        // drive was not busy. The limit of 100 million cycles keeps a stuck drive from hanging the
        // test.
        for (int i = 0; i < 100000 && (r(CMD) & 0x80); ++i) {
            run(1000);
        }
        return maincpu_clock - start;
    }
    void lba(uint32_t address, uint8_t count)
    {
        w(COUNT, count);
        w(LBA0, address & 0xff);
        w(LBA1, (address >> 8) & 0xff);
        w(LBA2, (address >> 16) & 0xff);
        // Bit 0x40 selects LBA addressing and the low nibble carries address bits 24 to 27. Bit
        // 0x10 stays clear, which addresses drive 0.
        w(DEVICE, 0x40 | ((address >> 24) & 0x0f));
    }
    // Unpacks each word low byte first, the order the bytes have on the medium. An odd count would
    // still fetch a whole word.
    std::vector<uint8_t> read_words(int bytes)
    {
        std::vector<uint8_t> out;
        for (int i = 0; i < bytes; i += 2) {
            uint16_t v = data();
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
        return out;
    }
    // Reads the image through a separate stream while the drive still has it attached, so it shows
    // only what has really reached the file.
    std::vector<char> file()
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    }
};

TEST(Ata, GeometryKeptOrTranslatedAndLogged)
{
    struct Row {
        int size;
        ata_drive_geometry_t given, want;
    };
    // Each wanted geometry multiplies out to exactly the given size, for example 64 * 16 * 40 =
    // 40960 and 2 * 10 * 50 = 1000.
    const Row rows[] = {
        {40960, {0, 0, 0, 40960}, {64, 16, 40, 40960}},
        {2097152, {0, 0, 0, 2097152}, {4096, 16, 32, 2097152}},
        {100, {0, 0, 0, 100}, {1, 2, 50, 100}},
        {1008, {16, 16, 63, 1008}, {16, 16, 63, 1008}},  // fits CHS: kept
        {1000, {10, 2, 64, 1000}, {2, 10, 50, 1000}},  // 64 sectors: translated
    };
    for (const Row &row : rows) {
        // The file holds a single sector, so the sizes below can only come from the geometry
        // passed in. The constructor has already attached once; the second attach is the one whose
        // log line is captured.
        Rig rig(ATA_DRIVE_HDD, 1);
        std::string out = okra_test::captured_stdout([&] { ata_image_attach(rig.drv, rig.path.c_str(), ATA_DRIVE_HDD, row.given); });
        EXPECT_EQ(rig.drv->geometry.cylinders, row.want.cylinders) << row.size;
        EXPECT_EQ(rig.drv->geometry.heads, row.want.heads) << row.size;
        EXPECT_EQ(rig.drv->geometry.sectors, row.want.sectors) << row.size;
        char line[200];
        snprintf(line, sizeof line, "Attached `%s' %i/%i/%i CHS geometry, %u sectors total.", rig.path.c_str(),
                 row.want.cylinders, row.want.heads, row.want.sectors, unsigned(row.size));
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

TEST(Ata, IdentifySumsToZeroAndDescribesTheDrive)
{
    for (int type : {ATA_DRIVE_HDD, ATA_DRIVE_CF, ATA_DRIVE_FDD, ATA_DRIVE_CD}) {
        // 40960 sectors of 512 bytes and 10240 of 2048 are both 20 MiB.
        Rig rig(type, 40960 / (type == ATA_DRIVE_CD ? 4 : 1));
        rig.settle();
        // Packet drives answer to IDENTIFY PACKET DEVICE (0xa1), the others to IDENTIFY DEVICE
        // (0xec). The words are read without waiting, so the command must have them ready at once.
        rig.w(CMD, type == ATA_DRIVE_CD || type == ATA_DRIVE_FDD ? 0xa1 : 0xec);
        std::vector<uint8_t> id = rig.read_words(512);
        unsigned sum = 0;
        for (uint8_t b : id) {
            sum += b;
        }
        // The last word holds the signature 0xa5 and a checksum byte that brings the sum of all
        // 512 bytes to 0 modulo 256.
        EXPECT_EQ(sum & 0xff, 0u) << type;
        EXPECT_EQ(id[510], 0xa5);
        // Word 0 by drive type, indexed with the type constant itself, so the order has to follow
        // those constants. 0x848a is the CompactFlash signature.
        static const unsigned config[5] = {0, 0x0040, 0x8180, 0x8580, 0x848a};
        EXPECT_EQ(id[0] | (id[1] << 8), config[type]) << type;
        std::string model;
        // Words 27 to 46 hold the model name with the first character of each pair in the high
        // byte, so "AT" is stored as T, A and has to be swapped back.
        for (int i = 54; i < 94; i += 2) {
            model += char(id[size_t(i) + 1]);
            model += char(id[size_t(i)]);
        }
        EXPECT_EQ(model.substr(0, 7), type == ATA_DRIVE_HDD ? "ATA-HDD" : type == ATA_DRIVE_CF ? "ATA-CFA"
                                      : type == ATA_DRIVE_FDD ? "ATA-FDD" : "ATA-DVD");
        if (type == ATA_DRIVE_HDD) {
            // Word 1 is the cylinder count, 64 as in the first row of the geometry test. Word 60
            // is the low half of the sector total, enough for 40960.
            EXPECT_EQ(id[2] | (id[3] << 8), 64);
            EXPECT_EQ(id[120] | (id[121] << 8), 40960);
        }
        EXPECT_EQ(rig.r(CMD) & 0x08, 0) << "no DRQ after the 256 words";
    }
}

TEST(Ata, ReadSectorsAfterTheSeekAndCountZeroMeans256)
{
    Rig rig(ATA_DRIVE_HDD, 600);
    EXPECT_GT(rig.settle(), 2000000u) << "spin-up";
    rig.lba(3, 2);
    rig.w(CMD, 0x20);
    EXPECT_EQ(rig.r(CMD) & 0x80, 0x80) << "seeking";
    // LBA0 was just written with 3, so getting the status back shows that BSY hides the register.
    EXPECT_EQ(rig.r(LBA0), rig.r(CMD)) << "busy: registers read as the status";
    rig.settle();
    // The second sector is read straight after the first with no wait between them, so the drive
    // must have it buffered by then.
    std::vector<uint8_t> a = rig.read_words(512), b = rig.read_words(512);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[1], 4);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(rig.r(CMD) & 0x09, 0) << "done, no error";
    rig.lba(10, 0);
    rig.w(CMD, 0x20);
    rig.settle();
    int sectors = 0;
    while (rig.r(CMD) & 0x08) {
        std::vector<uint8_t> s = rig.read_words(512);
        // The marker is 8 bits wide: the 247th sector read is number 256 and starts with 0.
        EXPECT_EQ(s[0], uint8_t(10 + sectors));
        ++sectors;
    }
    EXPECT_EQ(sectors, 256);
}

TEST(Ata, WriteSectorsReachTheImage)
{
    Rig rig(ATA_DRIVE_HDD, 64);
    rig.settle();
    rig.lba(5, 1);
    rig.w(CMD, 0x30);
    // The drive takes data only once BSY has cleared and it asks for it.
    rig.settle();
    for (int i = 0; i < 256; ++i) {
        // The low byte counts and goes first: word 0 puts 0x00, 0xa5 at the start of the sector,
        // and word 255 puts 0xff at offset 510.
        rig.w(DATA, uint16_t(0xa500 | i));
    }
    EXPECT_EQ(rig.r(CMD) & 0x09, 0);
    // Nothing waits here, so the last word alone must have pushed the sector out to the file.
    std::vector<char> f = rig.file();
    EXPECT_EQ(uint8_t(f[5 * 512]), 0x00);
    EXPECT_EQ(uint8_t(f[5 * 512 + 1]), 0xa5);
    EXPECT_EQ(uint8_t(f[5 * 512 + 510]), 0xff);
    // The next sector keeps its marker, so exactly one was written.
    EXPECT_EQ(uint8_t(f[6 * 512]), 6);
}

TEST(Ata, ErrorsEndTheCommand)
{
    struct Row {
        const char *what;
        int type;
        bool image;
        uint8_t command;
        uint32_t lba;
        uint8_t error;
    };
    // ATA errors are plain bits: 0x10 address not found, 0x04 aborted. ATAPI puts the sense key in
    // the high nibble beside the abort bit: 0x54 is illegal request, 0x24 not ready. LBA 64 is the
    // first one past a 64-sector image.
    const Row rows[] = {
        {"at the end", ATA_DRIVE_HDD, true, 0x20, 64, 0x10},
        {"no image", ATA_DRIVE_HDD, false, 0x20, 0, 0x04},
        {"unknown command", ATA_DRIVE_HDD, true, 0x50, 0, 0x04},
        {"ATAPI at the end", ATA_DRIVE_FDD, true, 0x28, 64, 0x54},
        {"ATAPI no image", ATA_DRIVE_FDD, false, 0x28, 0, 0x24},
        {"ATAPI write to a CD", ATA_DRIVE_CD, true, 0x2a, 1, 0x54},
    };
    for (const Row &row : rows) {
        Rig rig(row.type, 64, row.image, row.type == ATA_DRIVE_CD ? "cd.iso" : "disk.img");
        rig.settle();
        if (row.type == ATA_DRIVE_HDD) {
            rig.lba(row.lba, 1);
            rig.w(CMD, row.command);
        } else {
            {
                rig.w(CMD, 0xa0);  // the pending medium change first
                // Six zero words make a TEST UNIT READY packet. It reports unit attention (0x64)
                // even in the row without an image, and clears it so that the packet under test
                // shows its own error.
                for (int i = 0; i < 6; ++i) {
                    rig.w(DATA, 0);
                }
                EXPECT_EQ(rig.r(ERROR), 0x64) << row.what;
            }
            rig.w(CMD, 0xa0);
            // The packet holds the address big-endian in bytes 2 to 5 and the count in bytes 7 and
            // 8, so small values sit in bytes 5 and 8. Each pair is sent low byte first.
            const uint8_t p[12] = {row.command, 0, 0, 0, 0, uint8_t(row.lba), 0, 0, 1};
            for (int i = 0; i < 12; i += 2) {
                rig.w(DATA, uint16_t(p[i] | (p[i + 1] << 8)));
            }
        }
        rig.settle();
        EXPECT_EQ(rig.r(ERROR), row.error) << row.what;
        EXPECT_EQ(rig.r(CMD) & 0x09, 0x01) << row.what << ": ERR, no DRQ";
    }
}

TEST(Ata, AtapiSignatureReadAndMediaChange)
{
    Rig rig(ATA_DRIVE_CD, 16, true, "cd.iso");
    EXPECT_EQ(rig.r(LBA1), rig.r(CMD)) << "spinning up";
    rig.settle();
    // COUNT 1 with 0x14 and 0xeb in the middle and high address registers is how a packet device
    // identifies itself after a reset.
    EXPECT_EQ(rig.r(COUNT), 1);
    EXPECT_EQ(rig.r(LBA1), 0x14);
    EXPECT_EQ(rig.r(LBA2), 0xeb);
    EXPECT_EQ(rig.r(CMD) & 0x40, 0) << "no DRDY in the signature state";
    auto read10 = [&](uint8_t lba, uint8_t count) {
        rig.w(CMD, 0xa0);
        // During a packet command COUNT tells the phase: bit 0 means a command packet, bit 1 a
        // transfer to the host. So 1 asks for the packet and 2 offers data.
        EXPECT_EQ(rig.r(COUNT), 1) << "waiting for the packet";
        const uint8_t p[12] = {0x28, 0, 0, 0, 0, lba, 0, 0, count};
        for (int i = 0; i < 12; i += 2) {
            rig.w(DATA, uint16_t(p[i] | (p[i + 1] << 8)));
        }
        rig.settle();
    };
    read10(2, 1);
    EXPECT_EQ(rig.r(ERROR), 0x64) << "the first packet reports the new medium";
    read10(2, 1);
    EXPECT_EQ(rig.r(COUNT), 2) << "data to the host";
    std::vector<uint8_t> s = rig.read_words(2048);
    EXPECT_EQ(s[0], 2);
    // 2 + 2047 = 2049, which is 1 in 8 bits.
    EXPECT_EQ(s[2047], uint8_t(2 + 2047));
    // Attaching the very same file again still counts as a new medium.
    ata_image_attach(rig.drv, rig.path.c_str(), ATA_DRIVE_CD, {0, 0, 0, 16});
    read10(2, 1);
    EXPECT_EQ(rig.r(ERROR), 0x64) << "once after the change";
    read10(2, 1);
    EXPECT_EQ(rig.r(ERROR), 0x00);
}

// Each ATAPI medium brings its own write protection: a writable one attached
// after a read-only one of the same type takes writes again.
TEST(Ata, AtapiMediumTakesItsOwnWriteProtection)
{
    Rig rig(ATA_DRIVE_FDD, 64, true, "disk.fdd");
    std::string locked = rig.dir + "/locked.fdd";
    okra_test::write_file(locked, std::string(64 * 512, '\0'));
    // Made after the file is written, and kept in scope so that the protection lasts through all
    // the steps.
    storage_test::ReadOnly guard(locked);
    if (!guard.ok) {
        GTEST_SKIP() << "no way to make a file read-only for this user";
    }
    auto packet = [&](uint8_t lba) {
        // The attach before a step may leave the drive busy, and the command has to wait for that.
        rig.settle();
        rig.w(CMD, 0xa0);
        const uint8_t p[12] = {0x2a, 0, 0, 0, 0, lba, 0, 0, 1};
        for (int i = 0; i < 12; i += 2) {
            rig.w(DATA, uint16_t(p[i] | (p[i + 1] << 8)));
        }
        rig.settle();
    };
    auto write10 = [&](uint8_t lba) {
        packet(lba);
        if (rig.r(ERROR) == 0x64) {  // the medium change is reported first
            packet(lba);
        }
        uint8_t error = rig.r(ERROR);
        // Sends at most one sector, and only while the drive asks for data. On a protected medium
        // DRQ never comes up and the loop ends at once.
        for (int i = 0; i < 256 && (rig.r(CMD) & 0x08); ++i) {
            rig.w(DATA, 0x5aa5);
        }
        rig.settle();
        // Combines the error after the packet with the one after the data, so a failure at either
        // stage shows.
        return rig.r(ERROR) | error;
    };
    const struct {
        const char *what;
        const std::string *path;
        int error;
    } steps[] = {
        {"writable", &rig.path, 0x00},
        {"read-only", &locked, 0x54},
        {"writable again", &rig.path, 0x00},
    };
    // One drive goes through all the steps, so protection left over from the locked disk would
    // make the third one fail.
    for (const auto &step : steps) {
        ata_image_attach(rig.drv, step.path->c_str(), ATA_DRIVE_FDD, {0, 0, 0, 64});
        EXPECT_EQ(write10(3), step.error) << step.what;
    }
    std::vector<char> image = rig.file();
    EXPECT_EQ(uint8_t(image[3 * 512]), 0xa5);
    EXPECT_EQ(uint8_t(image[3 * 512 + 1]), 0x5a);
}

TEST(Ata, VerifyInitializeAndStandbyTimer)
{
    Rig rig(ATA_DRIVE_HDD, 64);
    rig.settle();
    rig.lba(0, 4);
    rig.w(CMD, 0x40);
    rig.settle();
    EXPECT_EQ(rig.r(CMD) & 0x09, 0) << "verify: no data for the host";
    // INITIALIZE DEVICE PARAMETERS takes sectors per track from COUNT and heads less one from
    // DEVICE. A CHS sector number has six bits and starts at 1, so 0 and 64 lie just outside 1 to
    // 63.
    for (uint8_t sectors : {0, 64}) {
        rig.w(COUNT, sectors);
        rig.w(DEVICE, 0x0f);
        rig.w(CMD, 0x91);
        EXPECT_EQ(rig.r(ERROR), 0x04) << int(sectors);
        EXPECT_EQ(rig.drv->cur_sectors, 0);
    }
    rig.w(COUNT, 254);
    rig.w(CMD, 0xe3);
    EXPECT_EQ(rig.r(ERROR), 0x04);
    rig.w(COUNT, 5);
    rig.w(CMD, 0xe3);
    EXPECT_EQ(rig.r(ERROR), 0x00);
    // The timer counts units of 5 seconds: 5 would be 25 seconds and is raised to 12, which is 60.
    EXPECT_EQ(rig.drv->standby_timer, 12) << "one minute at least";
    rig.w(CMD, 0xe5);
    EXPECT_EQ(rig.r(COUNT), 0x80) << "idle";
    // 66 steps of one second each go past the 60-second limit with some margin.
    for (int second = 0; second < 66; ++second) {
        rig.run(985248);
    }
    rig.w(CMD, 0xe5);
    EXPECT_EQ(rig.r(COUNT), 0x00) << "standby after the timer";
}

TEST(Ata, ReadPastTheEndOfTheImageGivesZeros)
{
    Rig rig(ATA_DRIVE_HDD, 4);
    // LBA 5 is within the 8 sectors of the geometry, so the address is accepted, but at byte 2560
    // it lies beyond the 2048 bytes of the file. Stale data or a marker would show as nonzero.
    ata_image_attach(rig.drv, rig.path.c_str(), ATA_DRIVE_HDD, {1, 1, 8, 8});  // the geometry says 8
    rig.settle();
    rig.lba(5, 1);
    rig.w(CMD, 0x20);
    rig.settle();
    EXPECT_EQ(rig.r(ERROR), 0x00);
    std::vector<uint8_t> s = rig.read_words(512);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[100], 0);
}

TEST(Ata, ModuleRoundTripsMidReadAndChecksWhatItRestores)
{
    Rig rig(ATA_DRIVE_HDD, 64);
    std::string snap = rig.dir + "/s.vsf";
    rig.settle();
    rig.lba(7, 2);
    rig.w(CMD, 0x20);
    rig.settle();
    // Stops 100 bytes into sector 7, leaving 412 bytes of it and all of sector 8 to come.
    rig.read_words(100);
    ASSERT_EQ(okra_test::write_snapshot(snap, [&](snapshot_t *s) { return ata_snapshot_write(rig.drv, s); }), 0);
    std::vector<uint8_t> rest = rig.read_words(412 + 512);
    // Moves the drive to another sector first, so the comparison passes only if the restore brings
    // back the buffer, the position and the address.
    rig.lba(0, 1);
    rig.w(CMD, 0x20);
    rig.settle();
    ASSERT_EQ(okra_test::read_snapshot(snap, [&](snapshot_t *s) { return ata_snapshot_read(rig.drv, s); }), 0);
    EXPECT_EQ(rig.read_words(412 + 512), rest);
    EXPECT_EQ(rig.drv->read_only, 1) << "restored disks take no writes";

    // An odd position, a newer version and another image are refused or mended.
    auto crafted = [&](uint8_t minor, const char *name, int position) {
        return okra_test::write_snapshot(snap, [&](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, "ATA0", 0, minor);
            snapshot_module_write_string(m, name);
            snapshot_module_write_dword(m, 1);
            snapshot_module_write_word(m, 1);
            snapshot_module_write_byte(m, 1);
            snapshot_module_write_byte(m, 64);
            snapshot_module_write_dword(m, 64);
            const uint8_t regs[10] = {0, 0, 1, 1, 0, 0, 0, 0x40, 0, 0x20};
            snapshot_module_write_byte_array(m, regs, 10);
            snapshot_module_write_byte(m, 0xff);
            const uint8_t packet[12] = {};
            snapshot_module_write_byte_array(m, packet, 12);
            snapshot_module_write_word(m, uint16_t(position));
            std::vector<uint8_t> buffer(512, 0x77);
            snapshot_module_write_byte_array(m, buffer.data(), 512);
            snapshot_module_write_word(m, 1);
            snapshot_module_write_byte(m, 1);
            snapshot_module_write_byte(m, 64);
            snapshot_module_write_dword(m, 0);
            snapshot_module_write_dword(m, 0);
            const uint8_t flags[3] = {0, 0, 0};
            snapshot_module_write_byte_array(m, flags, 3);
            for (int i = 0; i < 3; ++i) {
                snapshot_module_write_qword(m, ~0ull);
            }
            snapshot_module_write_dword(m, 0);
            snapshot_module_write_dword(m, 0);
            return snapshot_module_close(m);
        });
    };
    ASSERT_EQ(crafted(7, rig.path.c_str(), 511), 0);
    ASSERT_EQ(okra_test::read_snapshot(snap, [&](snapshot_t *s) { return ata_snapshot_read(rig.drv, s); }), 0);
    // 512 is the end of the sector buffer, so no words are left to transfer.
    EXPECT_EQ(rig.drv->position, 512) << "an odd position is no transfer";
    ASSERT_EQ(crafted(8, rig.path.c_str(), 0), 0);
    EXPECT_EQ(okra_test::read_snapshot(snap, [&](snapshot_t *s) { return ata_snapshot_read(rig.drv, s); }), -1);
    ASSERT_EQ(crafted(7, "/other.hdd", 0), 0);
    EXPECT_EQ(okra_test::read_snapshot(snap, [&](snapshot_t *s) { return ata_snapshot_read(rig.drv, s); }), -1);
    // The refused modules carried position 0, so the 512 from the earlier restore shows that they
    // left the drive's position alone.
    EXPECT_EQ(rig.drv->position, 512);
}

// The module is read at its own version only: an older or a newer one is
// refused as incompatible.
TEST(Ata, ModuleOfAnotherVersionIsIncompatible)
{
    Rig rig(ATA_DRIVE_HDD, 64);
    std::string snap = rig.dir + "/v.vsf";
    // The accepted version is 0.7. These are its two neighbours, the same minor under another
    // major, and one with both parts different.
    const struct {
        uint8_t major, minor;
    } versions[] = {{0, 6}, {0, 8}, {1, 7}, {1, 0}};
    for (const auto &v : versions) {
        ASSERT_EQ(okra_test::write_snapshot(snap, [&](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "ATA0", v.major, v.minor);
                      snapshot_module_write_string(m, rig.path.c_str());
                      return snapshot_module_close(m);
                  }),
                  0);
        // Clears any earlier error, so the code checked below comes from this read.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(snap, [&](snapshot_t *s) { return ata_snapshot_read(rig.drv, s); }),
                  -1);
        EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_INCOMPATIBLE) << int(v.major) << "." << int(v.minor);
    }
}

}  // namespace
