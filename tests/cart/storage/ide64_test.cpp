// The IDE64 in-process: bank, configuration and status registers on each
// board, the geometry probe, the ATA path through the latches on hard disk
// and CD images, the DS1302 port, the snapshot reader, and the USB link with
// a test client on its loopback server.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/cs8900io.h"
#include "cart/io/ethernetcart.h"
#include "cart/storage/ide64.h"
#include "chips/rtc/rtc.h"
#include "crt_builder.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/net/socket.h"
#include "support/bare_cpu.h"
#include "support/fake_pcap.h"
#include "support/test_support.h"

namespace {

// DATA to CMD are the ATA task file. CMD takes commands when written and gives the drive's status
// when read: 0x80 is busy, 0x08 data request, 0x01 error. STATUS is the cartridge's own register
// and says nothing about the drive. A 16-bit ATA word passes through DATA (low byte) and HIGH
// (high byte).
enum : uint16_t { DATA = 0xde20, ERROR = 0xde21, COUNT = 0xde22, LBA0 = 0xde23, LBA1 = 0xde24, LBA2 = 0xde25,
                  DEVICE = 0xde26, CMD = 0xde27, HIGH = 0xde31, STATUS = 0xde32 };

// A ROM of the board's size whose code region stores to the bank register
// the version detection looks for.
std::string rom_file(const std::string &dir, uint32_t size, uint8_t store_to)
{
    // The filler is 0xff, so the three stored bytes and the bank markers are the only other
    // contents. 0x8d is the 6502's STA absolute and the address follows low byte first: store_to
    // 0x60 gives STA $DE60. With 512 KiB there are 32 banks and the last marker is 0xb0 + 31 =
    // 0xcf, still one byte.
    std::vector<uint8_t> rom(size, 0xff);
    const uint8_t store[3] = {0x8d, store_to, 0xde};
    std::memcpy(rom.data() + 0x1e80, store, 3);
    for (uint32_t b = 0; b < size / 0x4000; b++) {
        rom[b * 0x4000 + 0x1e70] = uint8_t(0xb0 + b);  // seen at $DE70 in the window
    }
    std::string path = dir + "/ide" + std::to_string(size) + ".bin";
    okra_test::write_file(path, std::string(rom.begin(), rom.end()));
    return path;
}

// Marker sectors: byte k of sector s is s + k; sectors past `marked` are sparse.
std::string image_file(const std::string &dir, const std::string &name, int marked, uint64_t sectors,
                       int sector_size = 512)
{
    // The sum wraps at 256, so byte 255 of sector 1 is 0. Readers must cut s + k to uint8_t before
    // they compare.
    std::string d;
    for (int s = 0; s < marked; s++) {
        for (int k = 0; k < sector_size; k++) {
            d.push_back(char(s + k));
        }
    }
    std::string path = dir + "/" + name;
    okra_test::write_file(path, d);
    // Growing the file with truncate leaves a hole that reads as zeros, so a 20 MB disk costs only
    // its marked sectors. The size decides the geometry the probe finds, so it must be exact.
    EXPECT_EQ(truncate(path.c_str(), off_t(sectors * uint64_t(sector_size))), 0);
    return path;
}

// The settings registry lasts for the whole process, so it is filled once and later tests find
// IDE64version there. LogLimit or MachineVideoStandard being present means that other code in the
// test program has already initialised the registry, and it is then not initialised again.
void register_settings(void)
{
    if (!resources_exists("IDE64version")) {
        if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
            resources_init("C64");
        }
        ASSERT_EQ(ide64_resources_init(), 0);
    }
}

// Settings and the attached cartridge are global and outlive the fixture object, so SetUp clears
// what an earlier test may have left and TearDown undoes what this one did. Only the temporary
// directory and the CPU are new for each test. Tests set the image settings first and call
// attach() afterwards.
class Ide64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_settings();
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
        resources_set_int("CartridgeReset", 0);
        resources_set_int("IDE64USBServer", 0);
        for (int n = 1; n <= 4; n++) {
            resources_set_string(("IDE64Image" + std::to_string(n)).c_str(), "");
        }
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        // The server goes off before its address is put back: a new address on a running server
        // moves the listener there, which would open the default port.
        resources_set_int("IDE64USBServer", 0);
        resources_set_string("IDE64USBServerAddress", "ip4://127.0.0.1:64245");
        resources_set_int("CartridgeReset", 1);
    }
    // The ROM's contents choose the board: with the default store_to of 0x60 it comes up as a V4,
    // with 0x32 or 0x33 as a V3. ide64_config_init then brings the registers to bank 0 and 8k, the
    // state the tests count from; a V4 of 128K reads 0x22 at STATUS.
    void attach(uint32_t size = 0x20000, uint8_t store_to = 0x60)
    {
        ASSERT_EQ(cartridge_attach_image(39, rom_file(dir, size, store_to).c_str()), 0);
        ide64_config_init();
    }
    // The drive finishes its work in emulated time, so the CPU has to run while the busy bit is
    // set. The loop ends after 100000 rounds of 1000 cycles, so a drive that stays busy fails the
    // caller's next check and does not hang the test.
    void settle(void)
    {
        for (int i = 0; i < 100000 && (c64io_read(CMD) & 0x80); i++) {
            cpu.run(1000);
        }
    }
    // Reading DATA fetches the next word and leaves its high byte in the latch, so the low byte
    // must be read first. It has a statement of its own because C++ does not fix the order in
    // which the operands of | are evaluated.
    uint16_t word(void)
    {
        uint8_t low = c64io_read(DATA);
        return uint16_t(low | (c64io_read(HIGH) << 8));
    }
    // The 28-bit address is spread over four registers. Sector 1000 is 0x3e8, so LBA0 gets 0xe8,
    // LBA1 0x03, LBA2 0x00 and DEVICE 0xe0. The 0xe0 selects LBA addressing and device 0, so a
    // caller that wants device 1 must store DEVICE again afterwards.
    void lba(uint32_t address, uint8_t count)
    {
        c64io_store(COUNT, count);
        c64io_store(LBA0, uint8_t(address));
        c64io_store(LBA1, uint8_t(address >> 8));
        c64io_store(LBA2, uint8_t(address >> 16));
        c64io_store(DEVICE, uint8_t(0xe0 | ((address >> 24) & 0x0f)));
    }
    // 0xec is IDENTIFY DEVICE. The first wait lets the drive finish earlier work before it gets a
    // command, the second lets it prepare the 256 words, which are then read without a further
    // wait.
    std::vector<uint16_t> identify(void)
    {
        settle();
        c64io_store(DEVICE, 0xe0);
        c64io_store(CMD, 0xec);
        settle();
        std::vector<uint16_t> w;
        for (int i = 0; i < 256; i++) {
            w.push_back(word());
        }
        return w;
    }
    std::string dir = okra_test::make_temp_dir("ide64");
    okra_test::BareMainCpu cpu;
};

// STATUS packs the board's version bits, the bank shifted left by 2 and the configuration in the
// low two bits. Bank 5 in 8k on the V4 is 0x20 | 5 << 2 | 2 = 0x36. The configuration is not the
// low address bits as written: $DEFC gives 0 (16k), $DEFD 2 (8k), $DEFE 1 (open) and $DEFF 3.
TEST_F(Ide64, BankConfigurationAndStatusOnEachBoard)
{
    struct Case {
        const char *what;
        uint32_t size;
        uint8_t store_to;  // the store the version detection finds
        uint16_t bank_write, config_write;
        uint8_t status;
        uint8_t window;  // $DE10 of the ROM window: bank marker
    };
    const Case cases[] = {
        {"V4 128K: $DE65 bank 5, 8k", 0x20000, 0x60, 0xde65, 0xdefd, 0x36, 0xb5},
        {"V4 128K: 16k", 0x20000, 0x60, 0xde63, 0xdefc, 0x2c, 0xb3},
        {"V4 128K: $DE7D is not a bank register", 0x20000, 0x60, 0xde7d, 0xdeff, 0x23, 0xb0},
        {"V3: $DE34 bank 2, 8k", 0x10000, 0x32, 0xde34, 0xdefd, 0x1a, 0xb2},
        {"V3: $DE65 does nothing, open", 0x10000, 0x32, 0xde65, 0xdefe, 0x11, 0xb0},
    };
    for (const Case &c : cases) {
        attach(c.size, c.store_to);
        // The address alone selects the bank and the configuration here; the stored value plays no
        // part, so 0 does for all cases.
        c64io_store(c.bank_write, 0);
        c64io_store(c.config_write, 0);
        EXPECT_EQ(c64io_read(STATUS), c.status) << c.what;
        EXPECT_EQ(c64io_read(0xde70), c.window) << c.what;
        cartridge_detach_image(-1);
    }
    // Version value 2: 512 KiB, banks 0-31 from $DE60-$DE7F.
    ASSERT_EQ(resources_set_int("IDE64version", 2), 0);
    // A store to $DE00 names no bank register, so the detection leaves the version set above in
    // force. The ROM's size has to fit that version.
    ASSERT_EQ(cartridge_attach_image(39, rom_file(dir, 0x80000, 0x00).c_str()), 0);
    ide64_config_init();
    c64io_store(0xde7f, 0);
    // This is 0xfe: with 32 banks the bank number needs five bits, 2 to 6, and the version shows
    // in bit 7.
    EXPECT_EQ(c64io_read(STATUS), 0x80 | (31 << 2) | 2);
    EXPECT_EQ(c64io_read(0xde70), 0xb0 + 31);
    cartridge_detach_image(-1);
    // The setting would otherwise stay at 2 and decide the board in later tests.
    resources_set_int("IDE64version", 1);
}

TEST_F(Ide64, ControlBitZeroLocksTheRegistersUntilReset)
{
    attach();
    c64io_store(0xde62, 0);
    // Unlike the bank and configuration registers, $DEFB looks at the value stored: bit 0 locks,
    // bit 1 is the clock chip's enable. STATUS can still be read after the lock, with bank 2 kept
    // and the configuration at 3, which makes 0x2b.
    c64io_store(0xdefb, 1);
    EXPECT_EQ(c64io_read(STATUS), 0x20 | (2 << 2) | 3) << "stnd";
    c64io_store(0xdefd, 0);
    c64io_store(0xde61, 0);
    EXPECT_EQ(c64io_read(STATUS), 0x20 | (2 << 2) | 3) << "writes ignored";
    // In the ROM these two bytes differ, 0xb2 at $DE70 and the 0xff filler at $DE71, so equal
    // values show that the ROM no longer answers.
    EXPECT_EQ(c64io_read(0xde70), c64io_read(0xde71)) << "ROM window unanswered: open bus";
    ide64_config_init();
    EXPECT_EQ(c64io_read(STATUS), 0x22);
    EXPECT_EQ(c64io_read(0xde70), 0xb0);
}

// In the open configuration the cartridge's RAM is seen at $1000 and $4000 and, with the top
// address bit dropped, its $4000 again at $C000. The 16K ROM bank fills $8000-$BFFF, so $A005 is
// offset 0x2005 and $9E70 is offset 0x1e70, where rom_file put the marker.
TEST_F(Ide64, MonitorSeesTheOpenConfigurationsMemory)
{
    attach();
    cart_export_ram[0x4000] = 0x77;
    cart_export_ram[0x1000] = 0x66;
    c64io_store(0xdefe, 0);  // open
    EXPECT_EQ(cartridge_peek_mem(0x4000), 0x77);
    EXPECT_EQ(cartridge_peek_mem(0xc000), 0x77) << "the RAM's $4000 again";
    EXPECT_EQ(cartridge_peek_mem(0x1000), 0x66);
    cart_roml_banks[0x2005] = 0x44;
    EXPECT_EQ(cartridge_peek_mem(0xa005), 0x44) << "the ROM bank's second half";
    EXPECT_EQ(cartridge_peek_mem(0x9e70), 0xb0) << "the ROM bank";
    c64io_store(0xdefd, 0);  // 8k
    EXPECT_NE(cartridge_peek_mem(0x1000), 0x66) << "the machine's RAM";
}

TEST_F(Ide64, GeometryFromNameHeaderOrSize)
{
    // Writes a 24-byte header of zeros with the given bytes set, then brings the file to the
    // wanted size. Size 0 empties it again, which suits the first file: its contents are written
    // separately.
    auto header = [this](const std::string &name, std::initializer_list<std::pair<int, uint8_t>> bytes,
                         uint64_t size) {
        std::string d(24, '\0');
        for (auto [at, v] : bytes) {
            d[size_t(at)] = char(v);
        }
        std::string path = dir + "/" + name;
        okra_test::write_file(path, d);
        EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0);
        return path;
    };
    std::string ide = header("a.hdd", {}, 0);
    // The geometry starts at offset 16, after the 9-byte signature and 7 zeros. 0x01ff and 0x0f
    // hold the last cylinder and head, so they become 512 and 16; 0x3f is the sector count itself,
    // 63.
    okra_test::write_file(ide, std::string("C64-IDE V") + std::string(7, '\0') + "\x01\xff\x0f\x3f" +
                                   std::string(4, '\0'));
    // Here the geometry is in bytes 4 to 7, ahead of the signature at offset 8. In CHS form 0x03
    // gives 4 heads, 0x0100 gives 257 cylinders and 0x20 gives 32 sectors. Bit 0x40 in byte 4
    // marks the LBA form, where 01 00 00 is read high byte first as 0x10000 sectors.
    std::string cfs_chs = header("b.cfa", {{4, 0x03}, {5, 0x01}, {6, 0x00}, {7, 0x20}}, 4096);
    std::string cfs_lba = header("c.cfa", {{4, 0x40}, {5, 0x01}, {6, 0x00}, {7, 0x00}}, 4096);
    for (const std::string &p : {cfs_chs, cfs_lba}) {
        std::string d = okra_test::read_file(p);
        d.replace(8, 9, "C64 CFS V");
        okra_test::write_file(p, d);
    }
    struct Case {
        const char *what;
        std::string path;
        bool autodetect;
        int type;
        ata_drive_geometry_t g;
    };
    // Found by size alone, a disk has only a total and its cylinders, heads and sectors stay 0.
    // The values 10, 2 and 3 passed to each probe stand for the user's settings; where they are
    // used, the total is their product, 60.
    const Case cases[] = {
        {"C64-IDE V header", ide, true, ATA_DRIVE_HDD, {512, 16, 63, 512 * 16 * 63}},
        {"C64 CFS V in CHS", cfs_chs, true, ATA_DRIVE_CF, {257, 4, 32, 257 * 4 * 32}},
        {"C64 CFS V in LBA", cfs_lba, true, ATA_DRIVE_CF, {0, 0, 0, 0x10000}},
        {"size of a hard disk", header("d.HDD", {}, 40960 * 512), true, ATA_DRIVE_HDD, {0, 0, 0, 40960}},
        {"ISO in capitals, by 2048", header("e.ISO", {}, 100 * 2048), true, ATA_DRIVE_CD, {0, 0, 0, 100}},
        {"a name ending in a dot is a CF card", header("f.", {}, 512), true, ATA_DRIVE_CF, {0, 0, 0, 1}},
        {"an unknown extension too; settings without autodetect", header("g.img", {}, 512), false,
         ATA_DRIVE_CF, {10, 2, 3, 60}},
        {"a floppy", header("h.fdd", {}, 1024), true, ATA_DRIVE_FDD, {0, 0, 0, 2}},
        {"a missing file keeps the settings", dir + "/none.hdd", true, ATA_DRIVE_HDD, {10, 2, 3, 60}},
        {"no image", "", true, ATA_DRIVE_NONE, {10, 2, 3, 60}},
    };
    for (const Case &c : cases) {
        ide64_geometry_result_t r = ide64_probe_geometry(c.path, c.autodetect, 10, 2, 3);
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.geometry.cylinders, c.g.cylinders) << c.what;
        EXPECT_EQ(r.geometry.heads, c.g.heads) << c.what;
        EXPECT_EQ(r.geometry.sectors, c.g.sectors) << c.what;
        EXPECT_EQ(r.geometry.size, c.g.size) << c.what;
    }
}

TEST_F(Ide64, IdentifyShowsTheGeometryTheDriveMadeAndSumsToZero)
{
    struct Case {
        uint64_t sectors;
        uint16_t cylinders, heads, per_track;
    };
    // The probe gives these images only a sector count, so the drive has to work out a geometry
    // whose product is that count: 64 * 16 * 40 = 40960 and 1 * 2 * 50 = 100.
    const Case cases[] = {{40960, 64, 16, 40}, {100, 1, 2, 50}};
    for (const Case &c : cases) {
        std::string image = image_file(dir, "g" + std::to_string(c.sectors) + ".hdd", 1, c.sectors);
        resources_set_string("IDE64Image1", image.c_str());
        attach();
        std::vector<uint16_t> w = identify();
        EXPECT_EQ(w[1], c.cylinders) << c.sectors;
        EXPECT_EQ(w[3], c.heads) << c.sectors;
        EXPECT_EQ(w[6], c.per_track) << c.sectors;
        // The sum runs over all 512 bytes modulo 256. The last byte of the IDENTIFY data is a
        // checksum chosen to bring it to 0.
        uint8_t sum = 0;
        for (uint16_t v : w) {
            sum = uint8_t(sum + (v & 0xff) + (v >> 8));
        }
        EXPECT_EQ(sum, 0) << c.sectors;
        cartridge_detach_image(-1);
    }
}

TEST_F(Ide64, SectorsThroughTheLatchCountZeroIs256)
{
    std::string image = image_file(dir, "t.hdd", 300, 40960);
    resources_set_string("IDE64Image1", image.c_str());
    attach();
    settle();
    // The count register has eight bits, so 0 stands for 256 sectors. The image marks 300, so the
    // whole transfer stays within the marked part.
    lba(0, 0);
    c64io_store(CMD, 0x20);
    for (int s = 0; s < 256; s++) {
        settle();
        // The mask keeps data request and error: 0x08 means that a sector is ready and nothing
        // failed. The drive raises the request anew for each sector, so the wait belongs inside
        // the loop.
        ASSERT_EQ(c64io_read(CMD) & 0x09, 0x08) << s;
        for (int k = 0; k < 512; k += 2) {
            ASSERT_EQ(word(), uint16_t(uint8_t(s + k) | (uint8_t(s + k + 1) << 8))) << s << " " << k;
        }
    }
    settle();
    EXPECT_EQ(c64io_read(CMD) & 0x09, 0) << "no more data after 256 sectors";
    // A write: the high byte into the latch first, then the low byte.
    lba(7, 1);
    c64io_store(CMD, 0x30);
    settle();
    for (int i = 0; i < 256; i++) {
        // The store to DATA is what sends the word, taking the high byte from the latch, so HIGH
        // must be stored first. This is the reverse of the order in word().
        c64io_store(HIGH, uint8_t(i));
        c64io_store(DATA, 0x5a);
    }
    settle();
    EXPECT_EQ(c64io_read(CMD) & 0x09, 0);
    // The image is read back from the host's file only after the detach, when the drive no longer
    // holds it open.
    cartridge_detach_image(-1);
    std::string d = okra_test::read_file(image);
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(uint8_t(d[7 * 512 + 2 * i]), 0x5a);
        ASSERT_EQ(uint8_t(d[7 * 512 + 2 * i + 1]), uint8_t(i));
    }
}

TEST_F(Ide64, ErrorsAtTheEndWithoutImageAndOnTheCd)
{
    std::string hdd = image_file(dir, "e.hdd", 4, 64);
    std::string iso = image_file(dir, "e.iso", 4, 16, 2048);
    resources_set_string("IDE64Image1", hdd.c_str());
    resources_set_string("IDE64Image3", iso.c_str());
    resources_set_string("IDE64Image4", (dir + "/missing.hdd").c_str());
    attach();
    struct Case {
        const char *what;
        uint16_t bus;  // $DE28 primary, $DE29 secondary
        uint8_t device;
        uint8_t command;  // ATA command, or an ATAPI packet's opcode after $A0
        uint32_t lba;
        uint8_t error;
    };
    // 0x10 is the ATA error "ID not found" and 0x04 is "command aborted". For a packet command the
    // upper four bits carry the sense key: 0x54 is key 5, illegal request, together with the abort
    // bit. The images have 64 and 16 sectors, so addresses 64 and 16 are the first ones past their
    // ends.
    const Case cases[] = {
        {"LBA at the end", 0xde28, 0xe0, 0x20, 64, 0x10},
        {"LBA past the end", 0xde28, 0xe0, 0x20, 1000, 0x10},
        {"READ(10) at the end of the CD", 0xde29, 0xe0, 0x28, 16, 0x54},
        {"WRITE(10) on the CD", 0xde29, 0xe0, 0x2a, 1, 0x54},
        {"missing image file", 0xde29, 0xf0, 0x20, 0, 0x04},
    };
    for (const Case &c : cases) {
        // The bus comes first, since DEVICE then goes to the drives on that bus. Image 3 is device
        // 0 of the secondary bus (0xe0) and image 4 is device 1 (0xf0).
        c64io_store(c.bus, 0);
        c64io_store(DEVICE, c.device);
        settle();
        if (c.command == 0x20) {
            lba(c.lba, 1);
            // lba() has just selected device 0, so the case's own device is stored again along
            // with the top address bits.
            c64io_store(DEVICE, c.device | (c.lba >> 24));
            c64io_store(CMD, 0x20);
        } else {
            for (int round = 0; round < 2; round++) {  // the first packet reports the new medium
                c64io_store(CMD, 0xa0);
                // A packet has 12 bytes: the opcode, the address in bytes 2 to 5 with the high
                // byte first, and the length in bytes 7 and 8. The low address byte is enough for
                // addresses up to 16. The length is one sector.
                const uint8_t p[12] = {c.command, 0, 0, 0, 0, uint8_t(c.lba), 0, 0, 1};
                for (int i = 0; i < 12; i += 2) {
                    c64io_store(HIGH, p[i + 1]);
                    c64io_store(DATA, p[i]);
                }
                settle();
            }
        }
        settle();
        EXPECT_EQ(c64io_read(ERROR), c.error) << c.what;
        EXPECT_EQ(c64io_read(CMD) & 0x01, 0x01) << c.what;
    }
    // READ(10) of a marker sector of the CD.
    c64io_store(0xde29, 0);
    c64io_store(DEVICE, 0xe0);
    // For a packet command LBA1 and LBA2 hold the byte limit of one data block. 0x0800 is 2048, a
    // whole CD sector, so the loop below can read it without waiting in between. The report of the
    // new medium was already used up by the cases above.
    c64io_store(LBA1, 0x00);
    c64io_store(LBA2, 0x08);
    c64io_store(CMD, 0xa0);
    const uint8_t p[12] = {0x28, 0, 0, 0, 0, 3, 0, 0, 1};
    for (int i = 0; i < 12; i += 2) {
        c64io_store(HIGH, p[i + 1]);
        c64io_store(DATA, p[i]);
    }
    settle();
    ASSERT_EQ(c64io_read(CMD) & 0x09, 0x08);
    for (int k = 0; k < 2048; k += 2) {
        ASSERT_EQ(word(), uint16_t(uint8_t(3 + k) | (uint8_t(3 + k + 1) << 8))) << k;
    }
}

TEST_F(Ide64, ClockPortOnlyOnTheV4Boards)
{
    attach();
    EXPECT_EQ(c64io_read(0xde5e), 0xc0) << "V4: FT245 status without a client";
    cartridge_detach_image(-1);
    attach(0x10000, 0x33);
    // A V3 board has nothing at this port, so the read gives whatever the bus holds, the same as
    // at the neighbouring address.
    EXPECT_NE(c64io_read(0xde5e), 0xc0) << "V3: no FT245";
    EXPECT_EQ(c64io_read(0xde5e), c64io_read(0xde5d)) << "open bus";
}

// The clock-port setting takes the registry's ids only: an id of no device
// would fail the next attach without a word.
TEST_F(Ide64, ClockPortIdOfNoDeviceIsRefused)
{
    for (int id : {1, 4, -1}) {
        EXPECT_EQ(resources_set_int("IDE64ClockPort", id), -1) << id;
    }
    int now = -1;
    resources_get_int("IDE64ClockPort", &now);
    EXPECT_EQ(now, 0);
    attach();
    EXPECT_EQ(c64io_read(STATUS), 0x22);
}

// A V4 board needs its clock-port device: with the network chip held
// elsewhere the change from V3 is refused, and the V3 board stays working.
TEST_F(Ide64, RefusedVersionChangeKeepsTheBoardItHad)
{
    if (!resources_exists("ETHERNETCART_ACTIVE")) {
        ASSERT_EQ(ethernetcart_resources_init(), 0);
    }
    okra_test::FakePcap::install();
    ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
    resources_set_string("ETHERNET_INTERFACE", "reset0");
    ASSERT_EQ(resources_set_string("ETHERNET_INTERFACE", "fake0"), 0);
    cs8900io_init();
    // The chip has one owner at a time. With "Other" holding it, clock-port device 2 cannot start.
    // The V3 board attaches all the same, because it does not use the clock port.
    ASSERT_EQ(cs8900io_enable("Other"), 0);
    ASSERT_EQ(resources_set_int("IDE64ClockPort", 2), 0);
    attach(0x10000, 0x33);
    ASSERT_EQ(c64io_read(STATUS), 0x12) << "V3, 8k, bank 0";
    std::string out = okra_test::captured_stdout([] { EXPECT_EQ(resources_set_int("IDE64version", 1), -1); });
    EXPECT_NE(out.find("CS8900 already in use by Other."), std::string::npos) << out;
    int version = -1;
    resources_get_int("IDE64version", &version);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(c64io_read(STATUS), 0x12) << "the V3 registers answer";
    c64io_store(0xde34, 0);
    EXPECT_EQ(c64io_read(STATUS), 0x1a) << "and act";
    // The cartridge goes first, then the chip's other owner, and last the fake network library
    // beneath them.
    cartridge_detach_image(-1);
    resources_set_int("IDE64ClockPort", 0);
    cs8900io_disable();
    okra_test::FakePcap::uninstall();
}

TEST_F(Ide64, Ds1302RamSavedToTheClockFileOnDetach)
{
    setenv("TZ", "UTC", 1);
    tzset();
    // A fixed host time in UTC makes the clock independent of the machine the test runs on. The
    // file is removed beforehand, so the text read at the end can only come from this test's
    // detach.
    rtc_set_host_time(946734330);
    char *p = rtc_get_file_path();
    std::string file = p;
    lib_free(p);
    remove(file.c_str());
    ASSERT_EQ(resources_set_int("IDE64RTCSave", 1), 0);
    attach();
    // The DS1302 is a serial chip: each access to $DE5F moves one bit in bit 0, lowest first. 0xa7
    // therefore goes out as 1, 1, 1, 0, 0, 1, 0, 1.
    auto send = [](uint8_t byte) {
        for (int i = 0; i < 8; i++) {
            c64io_store(0xde5f, uint8_t((byte >> i) & 1));
        }
    };
    auto receive = []() {
        uint8_t v = 0;
        for (int i = 0; i < 8; i++) {
            v = uint8_t(v | ((c64io_read(0xde5f) & 1) << i));
        }
        return v;
    };
    c64io_store(0xdefb, 2);  // chip enable
    send(0x8e);              // write protect off
    send(0x00);
    // Dropping the chip enable ends a transfer, and raising it makes the next byte a command
    // again. Without this pair the chip would not take 0xca as the command to write RAM byte 5.
    // The value 2 leaves bit 0 clear, so the registers stay unlocked.
    c64io_store(0xdefb, 0);
    c64io_store(0xdefb, 2);
    send(0xc0 | (5 << 1));  // RAM byte 5
    send(0xa7);
    c64io_store(0xdefb, 0);
    c64io_store(0xdefb, 2);
    // Bit 0 of the command turns the write (0xca) into a read (0xcb); the chip then drives the
    // next eight bits.
    send(0xc1 | (5 << 1));
    EXPECT_EQ(receive(), 0xa7);
    c64io_store(0xdefb, 0);
    cartridge_detach_image(-1);
    resources_set_int("IDE64RTCSave", 0);
    std::string text = okra_test::read_file(file);
    EXPECT_NE(text.find("IDE64"), std::string::npos) << text;
    remove(file.c_str());
    rtc_set_host_time(0);
}

/* ------------------------------------------------------------------------ */
/* Snapshot */

std::string cartide_body(uint32_t version, size_t rom)
{
    crt_test::Bytes b;
    for (int i = 0; i < 4; i++) {
        b.push_back(uint8_t(version >> (8 * i)));
    }
    b.insert(b.end(), rom + 0x8000, 0xea);
    b.insert(b.end(), {5, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 0x78, 0x56});
    return crt_test::text(b);
}

TEST_F(Ide64, SnapshotRoundTripAndRefusedModules)
{
    std::string image = image_file(dir, "s.hdd", 8, 64);
    resources_set_string("IDE64Image1", image.c_str());
    attach();
    c64io_store(0xde65, 0);
    c64io_store(0xdefc, 0);
    c64io_store(0xde29, 0);
    std::string path = dir + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, ide64_snapshot_write_module), 0);
    // The registers go back to bank 0 and 8k first, so that bank 5 in 16k (0x34) can only come
    // from the snapshot.
    ide64_config_init();
    ASSERT_EQ(c64io_read(STATUS), 0x22);
    ASSERT_EQ(okra_test::read_snapshot(path, ide64_snapshot_read_module), 0);
    EXPECT_EQ(c64io_read(STATUS), 0x20 | (5 << 2) | 0);
    EXPECT_EQ(c64io_read(0xde70), 0xb5);
    // Modules written by hand: the four drives' modules missing, newer, short.
    struct Case {
        const char *what;
        uint8_t minor;
        std::string body;
        bool newer;
    };
    // The second body is cut to 131072 bytes, and as four of them are the version, the ROM ends
    // four bytes early. The third is cut to 98304: after the version and 64K of ROM, the RAM is
    // four bytes short.
    const Case cases[] = {
        {"newer", 1, cartide_body(1, 0x20000), true},
        {"short", 0, cartide_body(1, 0x20000).substr(0, 0x20000), false},
        {"version 0 with a 128K ROM reads short at the end", 0, cartide_body(0, 0x10000).substr(0, 0x18000),
         false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(okra_test::write_snapshot(path,
                                            [&c](snapshot_t *s) {
                                                snapshot_module_t *m = snapshot_module_create(s, "CARTIDE", 0,
                                                                                              c.minor);
                                                if (m == nullptr) {
                                                    return -1;
                                                }
                                                snapshot_module_write_byte_array(
                                                    m, (const uint8_t *)c.body.data(), (unsigned)c.body.size());
                                                return snapshot_module_close(m);
                                            }),
                  0);
        // The error code is kept between calls, so it is cleared to make sure that the one checked
        // below belongs to this read.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, ide64_snapshot_read_module), -1) << c.what;
        if (c.newer) {
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
        }
    }
}

/* ------------------------------------------------------------------------ */
/* USB link */

using okra_test::free_port;

// The host completes the connection from the listen queue, so connect returns although the
// emulated link has not yet looked at its socket. The caller owns the descriptor and closes it.
int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    return fd;
}

// The bytes waiting for the client now.
std::string pending(int fd)
{
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            return got;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return got;
        }
        got.append(buf, size_t(n));
    }
}

class Ide64Usb : public Ide64 {
protected:
    void SetUp() override
    {
        // The base class has switched the server off, so the address can be set before anything
        // listens. The server is switched on next, and the cartridge attached last.
        Ide64::SetUp();
        port = free_port();
        resources_set_string("IDE64USBServerAddress", ("ip4://127.0.0.1:" + std::to_string(port)).c_str());
        resources_set_int("IDE64USBServer", 1);
        attach();
    }
    int port = 0;
};

// At $DE5E bit 0x80 means no room to send and 0x40 nothing received: 0xc0 without a client, 0x40
// with a silent one, 0x00 when a byte waits. The runs of 3990 and 20 cycles put the check on
// either side of the 4000-cycle alarm; the 128 bytes after that go out with no cycles run at all.
TEST_F(Ide64Usb, BytesGoOutAfter4000CyclesOrAtOnceWhenFull)
{
    EXPECT_EQ(c64io_read(0xde5e), 0xc0) << "no client";
    int fd = connect_to(port);
    EXPECT_EQ(c64io_read(0xde5e), 0x40) << "client, nothing received";
    c64io_store(0xde5d, 0x42);
    cpu.run(3990);
    EXPECT_EQ(pending(fd), "");
    cpu.run(20);
    EXPECT_EQ(pending(fd), "B");
    std::string block;
    for (int i = 0; i < 128; i++) {
        block.push_back(char(i));
        c64io_store(0xde5d, uint8_t(i));
        if (i == 126) {
            EXPECT_EQ(pending(fd), "") << "127 bytes wait for the alarm";
        }
    }
    EXPECT_EQ(pending(fd), block) << "the 128th sends them all";
    // Client bytes arrive at $DE5D.
    ASSERT_EQ(send(fd, "xyz", 3, 0), 3);
    std::string got;
    // Delivery over the loopback takes host time, so the loop sleeps 1 ms between tries and gives
    // up after 100. Reading $DE5D takes a byte out of the queue, which is why the status is
    // checked first.
    for (int i = 0; i < 100 && got.size() < 3; i++) {
        if (c64io_read(0xde5e) == 0x00) {
            got.push_back(char(c64io_read(0xde5d)));
        } else {
            usleep(1000);
        }
    }
    EXPECT_EQ(got, "xyz");
    EXPECT_EQ(c64io_peek(0xde5d), 0xff) << "nothing waiting";
    close(fd);
}

TEST_F(Ide64Usb, NewAddressDropsTheClientAndListensThere)
{
    int fd = connect_to(port);
    EXPECT_EQ(c64io_read(0xde5e), 0x40);
    int other = free_port();
    ASSERT_EQ(resources_set_string("IDE64USBServerAddress", ("ip4://127.0.0.1:" + std::to_string(other)).c_str()),
              0);
    EXPECT_EQ(c64io_read(0xde5e), 0xc0) << "the client is gone";
    char b;
    // A result of 0 is an orderly close by the server; a connection still open would block here.
    EXPECT_EQ(recv(fd, &b, 1, 0), 0) << "closed";
    close(fd);
    fd = connect_to(other);
    EXPECT_EQ(c64io_read(0xde5e), 0x40);
    close(fd);
}

TEST_F(Ide64Usb, ListensOnLoopbackOnly)
{
    FILE *ss = popen("ss -ltnH", "r");
    ASSERT_NE(ss, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, ss) != nullptr) {
        out += buf;
    }
    pclose(ss);
    std::string p = ":" + std::to_string(port) + " ";
    size_t at = out.find(p);
    ASSERT_NE(at, std::string::npos) << out;
    size_t line = out.rfind('\n', at);
    std::string row = out.substr(line == std::string::npos ? 0 : line + 1, out.find('\n', at) - line);
    EXPECT_NE(row.find("127.0.0.1" + p), std::string::npos) << row;
    EXPECT_EQ(out.find("0.0.0.0" + p), std::string::npos) << out;
    EXPECT_EQ(out.find("*" + p), std::string::npos) << out;
}

TEST_F(Ide64Usb, AClientThatNeverReadsDoesNotStopTheMachine)
{
    int fd = connect_to(port);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Far more than the socket buffers hold: every store returns.
    for (int i = 0; i < (16 << 20); i++) {
        c64io_store(0xde5d, uint8_t(i));
        if ((i & 127) == 0) {
            cpu.run(10);
        }
    }
    EXPECT_EQ(c64io_read(0xde5e) & 0x80, 0x80) << "the transmitter stays full";
    // Reading now gets the bytes the link kept.
    EXPECT_FALSE(pending(fd).empty());
    close(fd);
}

}  // namespace
