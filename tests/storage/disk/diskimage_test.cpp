/*
 * Exercises the disk image layer on real files in temporary directories: images are created,
 * opened through the layer, read and written by sector or half track, closed, and then opened
 * again or compared with the bytes on disk. The kinds table, create(), probe_addresses() and
 * sector_bytes() feed the tests that run over several types. Where a test expects a message, its
 * LogCapture has to exist before the call that logs it. A write may reach the file at once or only
 * on close, so tests of stored bytes depend on the order of write, close and reopen.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diskimage_support.h"
#include "drive/core/drive.h"
#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/fsimage.h"
#include "storage/disk/gcr.h"

namespace {

using namespace diskimage_test;
using okra_test::LogCapture;
using okra_test::make_temp_dir;
using okra_test::read_file;
using okra_test::write_file;

// A row of the kinds table. The sizes follow from the formats: 683 blocks of 256 bytes make the
// 174848 of a D64, while a G64 is a 12 byte header, two tables of 84 four-byte entries and 35
// slots of 7930 bytes.
struct image_kind {
    const char *ext;
    int type;
    size_t size;          // size of a new image (0: not checked)
    // G64 and G71 share the name GCR in that line, so the type is compared apart from the text.
    const char *name;     // type name of the probe's log line
    // For a D90 this is the last track number, as its tracks run from 0 to 152. CMD FD tracks hold
    // 256 sectors: the 829440 bytes of a D1M are 3240 blocks, 12 full tracks and 168 sectors,
    // which makes 13.
    unsigned int tracks;  // tracks the probe reports
};

// Every type the creator makes, with the size and probe result of a new image.
const image_kind kinds[] = {
    {"d64", DISK_IMAGE_TYPE_D64, 174848, "D64", 35},
    {"d67", DISK_IMAGE_TYPE_D67, 176640, "D67", 35},
    {"d71", DISK_IMAGE_TYPE_D71, 349696, "D71", 70},
    {"d81", DISK_IMAGE_TYPE_D81, 819200, "D81", 80},
    {"d80", DISK_IMAGE_TYPE_D80, 533248, "D80", 77},
    {"d82", DISK_IMAGE_TYPE_D82, 1066496, "D82", 154},
    {"d90", DISK_IMAGE_TYPE_D90, 7520256, "D90", 152},
    {"g64", DISK_IMAGE_TYPE_G64, 12 + 2 * 336 + 35 * 7930, "GCR", 42},
    {"g71", DISK_IMAGE_TYPE_G71, 12 + 2 * 672 + 84 * 7930, "GCR", 84},
    {"p64", DISK_IMAGE_TYPE_P64, 0, "P64", 42},
    {"d1m", DISK_IMAGE_TYPE_D1M, 829440, "D1M", 13},
    {"d2m", DISK_IMAGE_TYPE_D2M, 1658880, "D2M", 26},
    {"d4m", DISK_IMAGE_TYPE_D4M, 3317760, "D4M", 51},
};

// Picks the creator function that accepts the type and passes on its result, 0 on success and -1
// on failure. The creators refuse types that are not theirs, which FailureKeepsTheExistingFile
// checks by calling them directly.
int create(const std::string &path, int type)
{
    // The CMD FD creator takes the disk name and the id as one string with a comma between them.
    if (type == DISK_IMAGE_TYPE_D1M || type == DISK_IMAGE_TYPE_D2M
        || type == DISK_IMAGE_TYPE_D4M) {
        return cbmimage_create_cmdfd_image(path.c_str(), "okra,ok", (unsigned int)type);
    }
    if (type == DISK_IMAGE_TYPE_DHD) {
        return cbmimage_create_cmdhd_image(path.c_str(), (unsigned int)type);
    }
    return cbmimage_create_image(path.c_str(), (unsigned int)type);
}

// Contents that tell sectors apart: byte i is i ^ (track * 16) ^ sector, cut to eight bits, so
// 18/1 starts with 0x21. The cut leaves only the low four bits of the track, so 1/0 and 17/0 give
// the same bytes; addresses used together must not collide that way.
std::vector<uint8_t> sector_bytes(unsigned int track, unsigned int sector)
{
    std::vector<uint8_t> b(256);
    for (unsigned int i = 0; i < 256; i++) {
        b[i] = (uint8_t)(i ^ (track * 16) ^ sector);
    }
    return b;
}

// A few addresses of each type: the first, one in the middle, the last.
std::vector<disk_addr_t> probe_addresses(int type)
{
    // The last address ends the geometry: a D2M has 6480 blocks, 25 tracks of 256 and 80 more,
    // hence 26/79. A type without a case gets an empty list, and a loop over that list would check
    // nothing without failing.
    switch (type) {
        case DISK_IMAGE_TYPE_D64: case DISK_IMAGE_TYPE_G64: case DISK_IMAGE_TYPE_P64:
        case DISK_IMAGE_TYPE_D67:
            return {{1, 0}, {18, 1}, {35, 16}};
        case DISK_IMAGE_TYPE_D71: case DISK_IMAGE_TYPE_G71:
            return {{1, 20}, {36, 0}, {70, 16}};
        case DISK_IMAGE_TYPE_D81: return {{1, 0}, {40, 3}, {80, 39}};
        case DISK_IMAGE_TYPE_D80: return {{1, 28}, {39, 0}, {77, 22}};
        case DISK_IMAGE_TYPE_D82: return {{1, 0}, {78, 28}, {154, 22}};
        case DISK_IMAGE_TYPE_D90: return {{0, 0}, {76, 100}, {152, 191}};
        case DISK_IMAGE_TYPE_D1M: return {{1, 0}, {12, 255}, {13, 167}};
        case DISK_IMAGE_TYPE_D2M: return {{1, 0}, {26, 79}};
        case DISK_IMAGE_TYPE_D4M: return {{1, 0}, {51, 159}};
        default: return {};
    }
}

// Runs every row of kinds through creation and a first open, and holds the file size, the type,
// the track count and the probe's log line against the table.
TEST(DiskImageCreate, EveryTypeHasItsSizeAndProbesAsItself)
{
    std::string dir = make_temp_dir("create");
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.ext);
        std::string path = dir + "/new." + k.ext;
        ASSERT_EQ(create(path, k.type), 0);
        if (k.size != 0) {
            EXPECT_EQ(std::filesystem::file_size(path), k.size);
        }
        // Begins after the creation, so the text holds what the open logs.
        LogCapture log;
        image_ptr image = open_image(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->type, k.type);
        EXPECT_EQ(image->tracks, k.tracks);
        EXPECT_NE(log.text().find(std::string(k.name) + " disk image recognised: " + path + ", "
                                  + std::to_string(k.tracks) + " tracks."),
                  std::string::npos)
            << log.text();
    }
    // No temporary file is left beside the images.
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, std::size(kinds));
}

// Creating a DHD succeeds with a file of no bytes; the refusal comes on opening. The test relies
// on no boot ROM being loaded in the test process.
TEST(DiskImageCreate, EmptyDhdIsRefusedWithoutTheBootRom)
{
    std::string path = make_temp_dir("dhd") + "/new.dhd";
    ASSERT_EQ(create(path, DISK_IMAGE_TYPE_DHD), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    LogCapture log;
    EXPECT_FALSE(open_image(path));
    EXPECT_NE(log.text().find("Sorry, you can't attach an empty DHD image unless the CMDHD boot "
                              "ROM is loaded."),
              std::string::npos);
}

// Refused creations must leave the old contents and the directory listing as they were. The last
// part is a creation that works, which replaces the contents but must keep the permission bits.
TEST(DiskImageCreate, FailureKeepsTheExistingFile)
{
    std::string dir = make_temp_dir("keep");
    std::string path = dir + "/old.d64";
    write_file(path, "precious");
    struct {
        int result;
        const char *message;
    } got[3];
    {
        LogCapture log;
        // The general creator turns down D1M and DHD, and the hard disk creator turns down D64.
        // The results are kept and compared after the log capture has ended.
        got[0].result = cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_D1M);
        got[1].result = cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_DHD);
        got[2].result = cbmimage_create_cmdhd_image(path.c_str(), DISK_IMAGE_TYPE_D64);
        std::string text = log.text();
        EXPECT_NE(text.find("Wrong image type.  Cannot create disk image."), std::string::npos);
        EXPECT_NE(text.find("Wrong image type.  Cannot create hard disk image."),
                  std::string::npos);
    }
    for (const auto &g : got) {
        EXPECT_EQ(g.result, -1);
    }
    EXPECT_EQ(read_file(path), "precious");
    // The parent directory does not exist, so this creation has nowhere to put a file; the listing
    // below must still show old.d64 alone.
    EXPECT_EQ(cbmimage_create_image((dir + "/missing/x.d64").c_str(), DISK_IMAGE_TYPE_D64), -1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    // A successful creation replaces it whole, with its mode.
    chmod(path.c_str(), 0640);
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_D64), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 174848u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A new image named through a symbolic link goes to the link's target and the
// link stays; a FIFO is refused at once and stays a FIFO.
TEST(DiskImageCreate, ALinkStaysALinkAndAFifoIsRefused)
{
    std::string dir = make_temp_dir("link");
    // D64 and G64 go through the general creator, D1M through the CMD FD one. The target starts
    // with three bytes and the smallest new image has 174848, so a size above 170000 shows that
    // the image went through the link.
    for (int type : {DISK_IMAGE_TYPE_D64, DISK_IMAGE_TYPE_G64, DISK_IMAGE_TYPE_D1M}) {
        SCOPED_TRACE(type);
        std::string target = dir + "/target" + std::to_string(type);
        std::string link = dir + "/link" + std::to_string(type);
        write_file(target, "old");
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(create(link, type), 0);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_GT(std::filesystem::file_size(target), 170000u);
    }
    std::string fifo = dir + "/fifo.d64";
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so a creator
    // that simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LogCapture log;
    EXPECT_EQ(create(fifo, DISK_IMAGE_TYPE_D64), -1);
    EXPECT_EQ(create(fifo, DISK_IMAGE_TYPE_D2M), -1);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_NE(log.text().find("Cannot create disk image `" + fifo + "'."), std::string::npos) << log.text();
}

// Looks at raw offsets in the file. Blocks are numbered (track - 1) * 256 + sector, so 6405 and
// 6408 are sectors 5 and 8 of track 26, the last and short track of a D2M.
TEST(DiskImageCreate, CmdFdHeaderCarriesNameAndId)
{
    std::string path = make_temp_dir("d2m") + "/new.d2m";
    ASSERT_EQ(cbmimage_create_cmdfd_image(path.c_str(), "work,ab", DISK_IMAGE_TYPE_D2M), 0);
    std::string img = read_file(path);
    std::string header = img.substr(256, 256);
    EXPECT_EQ(header.substr(0, 3), std::string("\x01\x22H", 3));
    // The name field is 18 bytes wide and is padded with 0xA0, not with spaces or zeros.
    EXPECT_EQ(header.substr(4, 18), "work" + std::string(14, '\xA0'));
    EXPECT_EQ(header.substr(22, 2), "ab");
    std::string sys = img.substr(6405 * 256, 256);
    EXPECT_EQ(sys.substr(240), "CMD FD SERIES   ");
    std::string table = img.substr(6408 * 256, 256);
    EXPECT_EQ(table.substr(37, 11), "PARTITION 1");
    EXPECT_EQ((uint8_t)table[62], 12);
    EXPECT_EQ((uint8_t)table[63], 128);
}

// Checks the header tables by offset, then reads the image back by sector. The entry of half track
// h lies at 4 * h + 4, so half track 2 is at 12; the speed zone table follows the offset table 336
// bytes later.
TEST(DiskImageCreate, NewG64HasFormattedTracks)
{
    std::string path = make_temp_dir("g64") + "/new.g64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_G64), 0);
    std::string img = read_file(path);
    // Reads four bytes, low byte first. The cast to uint8_t comes before the widening because char
    // may be signed: the 0xA6 in 8614 (0x21A6) would otherwise fill the upper bits with ones.
    auto u32 = [&img](size_t at) {
        return (uint32_t)(uint8_t)img[at] | ((uint32_t)(uint8_t)img[at + 1] << 8)
               | ((uint32_t)(uint8_t)img[at + 2] << 16) | ((uint32_t)(uint8_t)img[at + 3] << 24);
    };
    // Track data begins right behind the tables, 12 + 2 * 336 = 684, and the next stored track one
    // slot later, 684 + 7930 = 8614. An offset of 0 marks a half track that is not stored.
    EXPECT_EQ(u32(12), 684u);  // half track 2
    EXPECT_EQ(u32(16), 0u);    // half track 3
    EXPECT_EQ(u32(20), 8614u); // half track 4
    EXPECT_EQ(u32(12 + 336), 3u);  // speed zone of track 1

    image_ptr image = open_image(path, 1);
    ASSERT_TRUE(image);
    uint8_t buf[256];
    const std::vector<uint8_t> zero(256, 0);
    // A result of 0 needs a header and data block that can be found and decoded, so reading all
    // 683 sectors shows that the 35 tracks are formatted and not just reserved.
    for (unsigned int t = 1; t <= 35; t++) {
        for (unsigned int s = 0; s < disk_image_sector_per_track(DISK_IMAGE_TYPE_G64, t); s++) {
            disk_addr_t a = {t, s};
            ASSERT_EQ(disk_image_read_sector(image.get(), buf, &a), 0) << t << "/" << s;
            ASSERT_EQ(std::vector<uint8_t>(buf, buf + 256), zero);
        }
    }
}

// Writes, closes, reopens and reads for every type. The close and the second open matter: a P64
// keeps its changes in memory until the close, and a new image object cannot answer from the
// memory of the old one.
TEST(DiskImage, SectorsWrittenReadBackAfterReopening)
{
    std::string dir = make_temp_dir("rw");
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.ext);
        std::string path = dir + "/rw." + k.ext;
        ASSERT_EQ(create(path, k.type), 0);
        {
            image_ptr image = open_image(path);
            ASSERT_TRUE(image);
            for (auto a : probe_addresses(k.type)) {
                auto data = sector_bytes(a.track, a.sector);
                EXPECT_EQ(disk_image_write_sector(image.get(), data.data(), &a), 0)
                    << a.track << "/" << a.sector;
            }
            // The result counts here, as a write-back that fails is reported by the close and not
            // by the earlier sector write.
            EXPECT_EQ(close_image(image), 0);
        }
        image_ptr image = open_image(path);
        ASSERT_TRUE(image);
        for (auto a : probe_addresses(k.type)) {
            uint8_t buf[256];
            EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), sector_bytes(a.track, a.sector))
                << a.track << "/" << a.sector;
        }
        // The address just past the geometry is refused.
        disk_addr_t bad = {k.type == DISK_IMAGE_TYPE_D90 ? 153u : 0u, 0};
        uint8_t buf[256];
        // A D90 has a track 0, so its bad address is track 153; the tracks of the other types
        // start at 1, which puts track 0 outside.
        EXPECT_EQ(disk_image_read_sector(image.get(), buf, &bad), -1);
    }
}

// The refusal has to show in the sector write, in the half track write and in the file, whose
// bytes are compared after the image has been closed.
TEST(DiskImage, ReadOnlyImagesRefuseWritesAndKeepTheirBytes)
{
    std::string dir = make_temp_dir("ro");
    for (const char *ext : {"d64", "g64", "p64", "d81", "d1m"}) {
        std::string path = dir + "/ro." + ext;
        // The result of the search is dereferenced without a test for the end, so the list above
        // may name only extensions that are in kinds.
        const auto &k = *std::find_if(std::begin(kinds), std::end(kinds),
                                      [ext](const image_kind &x) { return !strcmp(x.ext, ext); });
        ASSERT_EQ(create(path, k.type), 0);
        std::string before = read_file(path);
        LogCapture log;
        {
            image_ptr image = open_image(path, 1);
            ASSERT_TRUE(image);
            disk_addr_t a = {1, 0};
            auto data = sector_bytes(1, 0);
            EXPECT_EQ(disk_image_write_sector(image.get(), data.data(), &a), -1);
            // The record holds no data, so the call has to refuse before it reads any.
            gcr_track_t raw = {nullptr, 0};
            EXPECT_EQ(disk_image_write_half_track(image.get(), 2, &raw), -1);
        }
        EXPECT_NE(log.text().find("recognised: " + path + ", " + std::to_string(k.tracks)
                                  + " tracks (read only)."),
                  std::string::npos);
        EXPECT_NE(log.text().find("Attempt to write to read-only disk image."), std::string::npos);
        EXPECT_EQ(read_file(path), before) << ext;
    }
}

// Asks for read and write access to a file of mode 0444. The open still succeeds, and the layer
// notes in read_only that writing is off.
TEST(DiskImage, UnwritableFileOpensReadOnly)
{
    // Permission bits do not stop root: the file would open for writing and the expectations below
    // would fail.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    std::string path = make_temp_dir("perm") + "/x.d64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_D64), 0);
    chmod(path.c_str(), 0444);
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->read_only, 1);
    disk_addr_t a = {18, 0};
    uint8_t buf[256] = {1};
    EXPECT_EQ(disk_image_write_sector(image.get(), buf, &a), -1);
}

// Each case must fail to open and log the general message with its path; where a reason is given,
// that text has to be in the log as well. The two D64 sizes lie one byte below and one byte above
// 174848.
TEST(DiskImageProbe, UnknownFilesAreRefused)
{
    std::string dir = make_temp_dir("probe");
    // The comma operator makes the creation run before the path goes to read_file.
    std::string g64 = read_file((cbmimage_create_image((dir + "/v.g64").c_str(),
                                                       DISK_IMAGE_TYPE_G64),
                                 dir + "/v.g64"));
    std::string g64_v1 = g64;
    // Byte 8 of the header is the version. The rest stays as created, so the version alone leads
    // to the refusal.
    g64_v1[8] = 1;
    std::string p64_garbled = "P64-1541" + std::string(200, 'x');
    struct {
        const char *name;
        std::string contents;
        const char *message;
    } cases[] = {
        {"short.d64", std::string(174847, '\0'), nullptr},
        {"long.d64", std::string(174849, '\0'), nullptr},
        {"empty.d64", "", nullptr},
        {"v1.g64", g64_v1, "Import GCR: Unknown GCR image version 1."},
        {"garbled.p64", p64_garbled, "Could not read P64 disk image stream."},
        {"text.d81", std::string(1000, 'a'), nullptr},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        write_file(path, c.contents);
        LogCapture log;
        // The attach front end lends a pulse record to the probe.
        init_layer();
        // Done by hand and not with open_image(), because the pulse record has to be in place
        // before the open.
        image_ptr image(disk_image_new());
        disk_image_media_create(image.get());
        disk_image_name_set(image.get(), path.c_str());
        p64_image_t *p64 = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
        p64_image_init(p64);
        image->p64 = p64;
        EXPECT_EQ(disk_image_open(image.get()), -1) << c.name;
        // The test owns the record. The image is destroyed at the end of the loop body, after the
        // record is freed, so the pointer is taken out first.
        image->p64 = nullptr;
        p64_image_destroy(p64);
        lib_free(p64);
        std::string text = log.text();
        EXPECT_NE(text.find("Unknown disk image `" + path + "'."), std::string::npos) << text;
        if (c.message != nullptr) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
    }
    LogCapture log;
    EXPECT_FALSE(open_image(dir));
    EXPECT_NE(log.text().find("Cannot open directory `" + dir + "' as an image."),
              std::string::npos);
    EXPECT_FALSE(open_image(dir + "/none.d64"));
    EXPECT_NE(log.text().find("Cannot open file `" + dir + "/none.d64'."), std::string::npos);
}

// Files filled with zeros show that size and name are enough here, with no signature in the
// contents. The two files of 829440 bytes differ in their extension alone: one is a D81 of 81
// tracks with 40 sectors each, the other a D1M.
TEST(DiskImageProbe, SizeAndNameDecideTheType)
{
    std::string dir = make_temp_dir("size");
    // Error info adds one byte for each block, so 175531 is 174848 + 683. D64 tracks above 35 have
    // 17 sectors: 42 tracks are 683 + 7 * 17 = 802 blocks, and 802 * 257 = 206114. The D90 size is
    // 153 tracks of 128 sectors.
    struct {
        const char *name;
        size_t size;
        int type;
        unsigned int tracks;
        int error_info_len;
    } cases[] = {
        {"a.d64", 174848, DISK_IMAGE_TYPE_D64, 35, 0},
        {"b.d64", 175531, DISK_IMAGE_TYPE_D64, 35, 683},
        {"c.d64", 196608, DISK_IMAGE_TYPE_D64, 40, 0},
        {"d.d64", 206114, DISK_IMAGE_TYPE_D64, 42, 802},
        {"e.d71", 351062, DISK_IMAGE_TYPE_D71, 70, 1366},
        {"f.d81", 829440, DISK_IMAGE_TYPE_D81, 81, 0},
        {"f.d1m", 829440, DISK_IMAGE_TYPE_D1M, 13, 0},
        {"g.d81", 822400, DISK_IMAGE_TYPE_D81, 80, 3200},
        {"h.img", 5013504, DISK_IMAGE_TYPE_D90, 152, 0},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        write_file(path, std::string(c.size, '\0'));
        image_ptr image = open_image(path);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->type, c.type) << c.name;
        EXPECT_EQ(image->tracks, c.tracks) << c.name;
        EXPECT_EQ(image->media->error_info_len, c.error_info_len) << c.name;
    }
}

// Builds a D64 with error info by hand, gives sectors 0 to 14 of track 18 a code each, and checks
// both the result of a read and whether the data arrives.
TEST(DiskImage, ErrorInfoCodesOfSectorImages)
{
    std::string path = make_temp_dir("errinfo") + "/e.d64";
    std::string img = okra_test::read_file(
        (cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_D64), path));
    for (size_t i = 0; i < img.size(); i++) {
        img[i] = (char)0x33;
    }
    // One byte for each of the 683 blocks; 1 reads as a good sector, and so does 0, as the last
    // two cases show.
    std::string info(683, '\x01');
    // Block of track 18 sector s is 357 + s.
    const struct {
        unsigned int sector;
        uint8_t code;
        int result;
        // This does not follow from the result: code 5 gives 23 and still delivers the bytes,
        // while code 6 gives 0 and leaves the buffer alone.
        bool data;
    } cases[] = {
        {0, 2, 20, false}, {1, 3, 21, false}, {2, 4, 22, false}, {3, 5, 23, true},
        {4, 6, 0, false},  {5, 7, 25, true},  {6, 8, 26, true},  {7, 9, 27, false},
        {8, 10, 28, false}, {9, 11, 29, false}, {10, 15, 74, false}, {11, 16, 24, false},
        {12, 17, 0, false}, {13, 0, 0, true}, {14, 1, 0, true},
    };
    for (const auto &c : cases) {
        info[357 + c.sector] = (char)c.code;
    }
    write_file(path, img + info);
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    for (const auto &c : cases) {
        uint8_t buf[256];
        // 0xEE differs from the 0x33 that fills the image, so the first byte tells whether the
        // read stored anything.
        std::memset(buf, 0xEE, sizeof buf);
        disk_addr_t a = {18, c.sector};
        EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), c.result) << "code " << (int)c.code;
        EXPECT_EQ(buf[0], c.data ? 0x33 : 0xEE) << "code " << (int)c.code;
    }
    // A write makes the sector good, in memory and in the file.
    disk_addr_t a = {18, 1};
    uint8_t buf[256] = {};
    ASSERT_EQ(disk_image_write_sector(image.get(), buf, &a), 0);
    EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
    // The info byte of block 358 lies behind the 174848 bytes of sector data. It has to have gone
    // from 3 to 1 while the image is still open, so the layer may not put this off until the
    // close.
    EXPECT_EQ((uint8_t)read_file(path)[174848 + 358], 1);
}

// Blocks count from 0. Negative results keep the causes apart: -1 for an unknown type, -2 for a
// track out of range and -3 for a sector out of range, which also serves for a DHD address too
// large for an int.
TEST(DiskImage, BlockNumbersOfEveryType)
{
    // No file is opened for this: the check has to work from the type, tracks and sectors set in
    // the loop.
    disk_image_t image = {};
    // A D64 is not held to the 35 tracks of the image: 40/16 gives 683 + 4 * 17 + 16 = 767, and
    // track 43 is refused. DHD tracks hold 65536 sectors, so 32768/65535 is 32767 * 65536 + 65535,
    // the largest 32 bit int, and track 32769 would overflow it.
    struct {
        int type;
        unsigned int tracks, sectors, track, sector;
        int block;
    } cases[] = {
        {DISK_IMAGE_TYPE_D64, 35, 0, 35, 16, 682},
        {DISK_IMAGE_TYPE_D64, 35, 0, 0, 0, -2},
        {DISK_IMAGE_TYPE_D64, 35, 0, 40, 16, 767},
        {DISK_IMAGE_TYPE_D64, 35, 0, 43, 0, -2},
        {DISK_IMAGE_TYPE_D64, 35, 0, 1, 21, -3},
        {DISK_IMAGE_TYPE_G64, 35, 0, 36, 0, -2},
        {DISK_IMAGE_TYPE_D71, 70, 0, 36, 0, 683},
        {DISK_IMAGE_TYPE_D67, 35, 0, 18, 19, 357 + 19},
        {DISK_IMAGE_TYPE_D67, 35, 0, 35, 16, 689},
        {DISK_IMAGE_TYPE_D81, 80, 0, 40, 39, 39 * 40 + 39},
        {DISK_IMAGE_TYPE_D81, 80, 0, 1, 40, -3},
        {DISK_IMAGE_TYPE_D80, 77, 0, 77, 22, 2082},
        {DISK_IMAGE_TYPE_D82, 154, 0, 78, 0, 2083},
        {DISK_IMAGE_TYPE_D1M, 13, 0, 13, 168, -3},
        {DISK_IMAGE_TYPE_D4M, 51, 0, 51, 159, 50 * 256 + 159},
        {DISK_IMAGE_TYPE_DHD, 65535, 0, 2, 5, 65536 + 5},
        {DISK_IMAGE_TYPE_DHD, 65535, 0, 32768, 65535, 0x7FFFFFFF},
        {DISK_IMAGE_TYPE_DHD, 65535, 0, 32769, 0, -3},
        {DISK_IMAGE_TYPE_D90, 152, 192, 0, 0, 0},
        {DISK_IMAGE_TYPE_D90, 152, 192, 2, 191, 2 * 192 + 191},
        {DISK_IMAGE_TYPE_D90, 152, 128, 152, 128, -3},
        {0, 35, 0, 1, 0, -1},
    };
    for (const auto &c : cases) {
        image.type = c.type;
        image.tracks = c.tracks;
        image.sectors = c.sectors;
        EXPECT_EQ(disk_image_check_sector(&image, c.track, c.sector), c.block)
            << c.type << " " << c.track << "/" << c.sector;
    }
}

// Adds up the sectors of all tracks and compares the sum with the blocks of a new image. A D67 has
// 20 sectors on tracks 18 to 24 where a D64 has 19, hence seven blocks more.
TEST(DiskImage, GeometryTablesCountTheBlocks)
{
    struct {
        int type;
        unsigned int tracks, blocks;
    } cases[] = {
        {DISK_IMAGE_TYPE_D64, 35, 683},
        {DISK_IMAGE_TYPE_D67, 35, 690},
        {DISK_IMAGE_TYPE_D80, 77, 2083},
    };
    for (const auto &c : cases) {
        unsigned int sum = 0;
        for (unsigned int t = 1; t <= c.tracks; t++) {
            sum += disk_image_sector_per_track((unsigned int)c.type, t);
        }
        EXPECT_EQ(sum, c.blocks) << c.type;
    }
    EXPECT_EQ(disk_image_raw_track_size(DISK_IMAGE_TYPE_D82, 78), 11538u);
    EXPECT_EQ(disk_image_gap_size(DISK_IMAGE_TYPE_D67, 20), 4u);
    // The per-track tables do not describe a D81: they give 0 sectors, although
    // disk_image_check_sector() accepts its sectors 0 to 39. A loop bounded by this count would
    // skip a D81 silently.
    EXPECT_EQ(disk_image_sector_per_track(DISK_IMAGE_TYPE_D81, 1), 0u);
    EXPECT_EQ(disk_image_raw_track_size(DISK_IMAGE_TYPE_D81, 1), 1u);
}

// The DOS count and the probed count can differ: a new G64 or P64 probes with 42 tracks but has 35
// for DOS, while the D64 of 768 blocks has 40 for both.
TEST(DiskImage, DosTrackCountComesFromTheImage)
{
    std::string dir = make_temp_dir("dos");
    write_file(dir + "/forty.d64", std::string(196608, '\0'));
    ASSERT_EQ(cbmimage_create_image((dir + "/g.g64").c_str(), DISK_IMAGE_TYPE_G64), 0);
    ASSERT_EQ(cbmimage_create_image((dir + "/p.p64").c_str(), DISK_IMAGE_TYPE_P64), 0);
    // The temporary image_ptr lives until the end of the full expression, so the raw pointer is
    // valid for the call and the image closes right after it.
    EXPECT_EQ(disk_image_dos_tracks(open_image(dir + "/forty.d64").get()), 40u);
    EXPECT_EQ(disk_image_dos_tracks(open_image(dir + "/g.g64").get()), 35u);
    EXPECT_EQ(disk_image_dos_tracks(open_image(dir + "/p.p64").get()), 35u);
}

// An outside tool writes the same disk as D64 and as G64 in one run. This holds the layer's GCR
// decoder against an encoder that is not its own, sector by sector.
TEST(DiskImage, Cc1541G64HoldsTheBytesOfItsD64)
{
    std::string dir = make_temp_dir("cc1541");
    write_file(dir + "/a.prg", patterned(9000));
    write_file(dir + "/b.prg", patterned(300));
    // quote() escapes nothing, so the directory name may not contain a single quote. At 254 data
    // bytes a sector the first program takes 36 sectors, more than one track can hold.
    ASSERT_EQ(run("cd " + quote(dir) + " && cc1541 -n okra -i 64 -w a.prg -w b.prg -g t.g64 "
                  "t.d64"),
              0);
    image_ptr d64 = open_image(dir + "/t.d64", 1);
    image_ptr g64 = open_image(dir + "/t.g64", 1);
    ASSERT_TRUE(d64);
    ASSERT_TRUE(g64);
    EXPECT_EQ(g64->type, DISK_IMAGE_TYPE_G64);
    for (unsigned int t = 1; t <= 35; t++) {
        for (unsigned int s = 0; s < disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
            disk_addr_t a = {t, s};
            uint8_t want[256], got[256];
            ASSERT_EQ(disk_image_read_sector(d64.get(), want, &a), 0);
            ASSERT_EQ(disk_image_read_sector(g64.get(), got, &a), 0) << t << "/" << s;
            ASSERT_EQ(0, std::memcmp(want, got, 256)) << t << "/" << s;
        }
    }
}

TEST(DiskImage, G64HalfTracks)
{
    std::string path = make_temp_dir("half") + "/h.g64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_G64), 0);
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    gcr_track_t raw;
    // A new image does not store half track 3, so the reader supplies one of the zone's size
    // filled with 0x55. The buffer belongs to the caller, who releases it with lib_free.
    ASSERT_EQ(fsimage_gcr_read_half_track(image.get(), 3, &raw), 0);
    EXPECT_EQ(raw.size, 7692u);
    EXPECT_EQ(raw.data[0], 0x55);
    EXPECT_EQ(raw.data[7691], 0x55);
    lib_free(raw.data);

    // A new half track goes to the end of the file; the next write stays in place.
    const size_t size = std::filesystem::file_size(path);
    std::vector<uint8_t> track(6250, 0x5A);
    gcr_track_t t72 = {track.data(), 6250};
    // Half track 72 is track 36. Its offset entry is 0 in a new image, so the write takes a fresh
    // slot of 7930 bytes and enters the offset in the table.
    ASSERT_EQ(disk_image_write_half_track(image.get(), 72, &t72), 0);
    EXPECT_EQ(std::filesystem::file_size(path), size + 7930);
    // The length stays 6250, so the vector keeps its storage and t72 still points at the bytes.
    track.assign(6250, 0xA5);
    ASSERT_EQ(disk_image_write_half_track(image.get(), 72, &t72), 0);
    EXPECT_EQ(std::filesystem::file_size(path), size + 7930);
    ASSERT_EQ(fsimage_gcr_read_half_track(image.get(), 72, &raw), 0);
    EXPECT_EQ(raw.size, 6250u);
    EXPECT_EQ(raw.data[100], 0xA5);
    lib_free(raw.data);
    std::string img = read_file(path);
    EXPECT_EQ((uint8_t)img[4 * 72 + 4 + 4 * 84], 0);  // speed zone of track 36
    // The offset must be the file size from before the first write, 278234. That is below 2^24, so
    // three of the four bytes hold all of it.
    EXPECT_EQ((uint32_t)(uint8_t)img[4 * 72 + 4] | ((uint32_t)(uint8_t)img[4 * 72 + 5] << 8)
                  | ((uint32_t)(uint8_t)img[4 * 72 + 6] << 16),
              size);

    std::string text;
    int results[3];
    {
        LogCapture log;
        // A slot is two length bytes and at most 7928 bytes of data, so 7929 is the first length
        // that does not fit.
        std::vector<uint8_t> big(7929, 0x55);
        gcr_track_t too_long = {big.data(), 7929};
        results[0] = disk_image_write_half_track(image.get(), 4, &too_long);
        results[1] = disk_image_write_half_track(image.get(), 85, &t72);
        disk_addr_t a = {43, 0};  // the header has 84 half tracks: 42 tracks
        uint8_t buf[256];
        results[2] = disk_image_read_sector(image.get(), buf, &a);
        text = log.text();
    }
    for (int r : results) {
        EXPECT_EQ(r, -1);
    }
    EXPECT_NE(text.find("Track too long for image."), std::string::npos);
    EXPECT_NE(text.find("Attempt to write beyond extension limit of disk image."),
              std::string::npos);
    EXPECT_NE(text.find("Track 43 out of bounds.  Cannot read GCR track."), std::string::npos);
}

// A half track a G71 does not store reads as an unformatted track of its
// zone's size; the second side (tracks 43 on) repeats the zones of the first.
TEST(DiskImage, G71HalfTracksNotStoredHaveTheirZonesSize)
{
    std::string path = make_temp_dir("half71") + "/h.g71";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_G71), 0);
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    // Half tracks of the second side lie 84 above those of the first: 121 stands for 37, which
    // belongs to track 18, and 147 for 63, which belongs to track 31. Both tracks are the first of
    // their zones.
    const struct {
        unsigned int half_track, size;
    } cases[] = {{3, 7692}, {87, 7692}, {121, 7142}, {147, 6250}};
    for (const auto &c : cases) {
        gcr_track_t raw;
        ASSERT_EQ(fsimage_gcr_read_half_track(image.get(), c.half_track, &raw), 0) << c.half_track;
        EXPECT_EQ(raw.size, c.size) << c.half_track;
        EXPECT_EQ(raw.data[c.size - 1], 0x55) << c.half_track;
        lib_free(raw.data);
    }
}

// A track slot begins with its length in two bytes, low byte first, and the slot of track 1 is at
// 684. The open accepts these files; the length is refused when the track is read.
TEST(DiskImage, G64TrackLengthFieldIsChecked)
{
    std::string path = make_temp_dir("len") + "/l.g64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_G64), 0);
    std::string img = read_file(path);
    // Both ends of the range: 0, and 7929 (0x1EF9, stored as F9 1E), one more than a slot can
    // hold.
    for (unsigned int len : {0u, 7929u}) {
        img[684] = (char)(len & 0xFF);
        img[685] = (char)(len >> 8);
        write_file(path, img);
        image_ptr image = open_image(path);
        ASSERT_TRUE(image);
        LogCapture log;
        disk_addr_t a = {1, 0};
        uint8_t buf[256];
        EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), -1);
        EXPECT_NE(log.text().find("Track field length " + std::to_string(len)
                                  + " is not supported."),
                  std::string::npos);
    }
}

// A sector write changes the image in memory and reads see it at once, but the file keeps its old
// bytes until the close. The close then writes the image anew, and what lay behind the old one
// must not survive.
TEST(DiskImage, P64SectorsStayInMemoryUntilClose)
{
    std::string path = make_temp_dir("p64") + "/p.p64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_P64), 0);
    // A tail behind the image that the header's body size leaves out.
    write_file(path, read_file(path) + std::string(5000, 'z'));
    const std::string before = read_file(path);
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    auto data = sector_bytes(17, 20);
    disk_addr_t a = {17, 20};
    ASSERT_EQ(disk_image_write_sector(image.get(), data.data(), &a), 0);
    uint8_t buf[256];
    ASSERT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), data);
    EXPECT_EQ(read_file(path), before);
    a.track = 43;
    EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), -1);
    a.track = 36;  // unformatted
    // Track 36 is within range but carries no data, so the read gives the DOS error 21 and not the
    // -1 of a track outside the image.
    EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), 21);
    ASSERT_EQ(close_image(image), 0);
    // The old tail is gone and the sector is in the file.
    std::string after = read_file(path);
    EXPECT_EQ(after.find("zzzz"), std::string::npos);
    image = open_image(path);
    ASSERT_TRUE(image);
    a.track = 17;
    ASSERT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), data);
}

// The P64 back end keeps to the half tracks below 85 of side 0: half track
// 84 (track 42) is read and written, 85 and above are refused by name.
TEST(DiskImage, P64HalfTracksEndBefore85)
{
    std::string path = make_temp_dir("p64half") + "/h.p64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_P64), 0);
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    std::vector<uint8_t> bytes(7000, 0x55);
    const gcr_track_t track = {bytes.data(), (unsigned int)bytes.size()};
    struct Case {
        unsigned int half_track;
        int result;
    } cases[] = {{2, 0}, {84, 0}, {85, -1}, {86, -1}, {200, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.half_track);
        LogCapture log;
        gcr_track_t raw;
        // raw starts uninitialised, so the read has to set raw.data on failure too: the pointer is
        // tested and handed to lib_free in either case.
        EXPECT_EQ(fsimage_p64_read_half_track(image.get(), c.half_track, &raw), c.result);
        EXPECT_EQ(raw.data != nullptr, c.result == 0);
        lib_free(raw.data);
        EXPECT_EQ(fsimage_p64_write_half_track(image.get(), c.half_track, &track), c.result);
        const std::string n = std::to_string(c.half_track);
        const std::string text = log.text();
        // Compares presence with failure, so an accepted half track must not log the message
        // either.
        EXPECT_EQ(text.find("Half track " + n + " out of bounds.  Cannot read P64 track.") != std::string::npos,
                  c.result < 0) << text;
        EXPECT_EQ(text.find("Half track " + n + " out of bounds.  Cannot write P64 track.") != std::string::npos,
                  c.result < 0) << text;
    }
    ASSERT_EQ(close_image(image), 0);
}

// Loading a 35 track sector image builds a GCR surface. Whether it gets a second side depends on
// the type of the drive at image->unit, not on the file. With unit 0 there is one side, even
// though a 1571 is present.
TEST(DiskImage, SurfaceOfSectorImageFollowsTheAttachingUnit)
{
    drive_unit_contexts_new();
    std::string path = make_temp_dir("surface") + "/s.d64";
    write_file(path, patterned(174848));
    struct {
        unsigned int unit;
        int type8, type9;
        bool second_side;
    } cases[] = {
        {9, 1541, 1571, true},
        {9, 1571, 1541, false},
        {8, 1571, 1541, true},
        {0, 1541, 1571, false},
    };
    for (const auto &c : cases) {
        // Index 0 is unit 8 and index 1 is unit 9. The types must be set before
        // disk_image_read_image(), which chooses the number of sides by them.
        drive_unit_context[0]->type = c.type8;
        drive_unit_context[1]->type = c.type9;
        image_ptr image = open_image(path, 1);
        ASSERT_TRUE(image);
        image->unit = c.unit;
        image->gcr = gcr_image_new();
        ASSERT_EQ(disk_image_read_image(image.get()), 0);
        // tracks[0] is track 1, half track 2, so index 100 is half track 102, beyond the 84 of the
        // first side.
        EXPECT_EQ(image->gcr->tracks[100].data != nullptr, c.second_side) << c.unit;
        // Every sector decodes from the surface with the file's bytes.
        for (unsigned int t : {1u, 18u, 35u}) {
            disk_addr_t a = {t, 3};
            uint8_t buf[256];
            ASSERT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
            int block = disk_image_check_sector(image.get(), t, 3);
            EXPECT_EQ(0, std::memcmp(buf, patterned(174848).data() + block * 256, 256));
        }
        // Track 1 starts rotated by the skew rule.
        const unsigned int used = 21 * (9 + 8 + 10 + 335);
        // used is 21 * 362 = 7602 and the skew is 7692 * 100 / 270 = 2848, so the offset is (7602
        // - 8 + 2848) % 7692 = 2750. The first 0xFF must be there; adding 7691 below steps back
        // one byte without going under zero.
        const unsigned int offset = (used - 8 + 7692 * 100 / 270) % 7692;
        EXPECT_EQ(image->gcr->tracks[0].data[offset], 0xFF);
        EXPECT_NE(image->gcr->tracks[0].data[(offset + 7691) % 7692], 0xFF);
        // The track buffers are released before the record that points to them, and image->gcr is
        // cleared before the image is destroyed at the end of the loop body.
        for (auto &slot : image->gcr->tracks) {
            lib_free(slot.data);
        }
        gcr_image_destroy(image->gcr);
        image->gcr = nullptr;
    }
    // The unit contexts are global to the process, so the types of the last case are not left in
    // place for later tests.
    drive_unit_context[0]->type = 1542;
    drive_unit_context[1]->type = 0;
}

// Writes a raw track behind the last one of a D64 with error info. The layer has to split it into
// sectors, extend the image by a track and keep the error info behind the sector data.
TEST(DiskImage, TrueDriveFormattingBeyondTheEndGrowsTheImage)
{
    std::string path = make_temp_dir("grow") + "/g.d64";
    write_file(path, std::string(174848, '\0') + std::string(683, '\x01'));
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    // Track 36 as a drive formats it.
    std::vector<uint8_t> track(6250, 0x55);
    // 17 sectors of 363 bytes take 6171 of the 6250 bytes; the rest of the track stays at 0x55.
    const unsigned int pitch = 9 + 9 + 10 + 335;
    for (unsigned int s = 0; s < 17; s++) {
        auto data = sector_bytes(36, s);
        const uint8_t header[4] = {(uint8_t)s, 36, 0xA0, 0xA0};
        // Sector 4 is encoded with error code 4 and the others with 1. The code has to come
        // through the write and the reopening, since reading 36/4 at the end must give 22.
        gcr_encode_sector(data.data(), track.data() + s * pitch, header, 9, 5, s == 4 ? 4 : 1);
    }
    gcr_track_t raw = {track.data(), 6250};
    ASSERT_EQ(disk_image_write_half_track(image.get(), 72, &raw), 0);
    EXPECT_EQ(image->tracks, 36u);
    // 683 + 17 = 700 blocks with one info byte each: 700 * 257 = 179900.
    EXPECT_EQ(std::filesystem::file_size(path), 179900u);
    ASSERT_EQ(close_image(image), 0);
    image = open_image(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->tracks, 36u);
    uint8_t buf[256];
    disk_addr_t a = {36, 16};
    ASSERT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), sector_bytes(36, 16));
    a.sector = 4;
    EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), 22);
}

}  // namespace

namespace {

using namespace diskimage_test;
using okra_test::LogCapture;
using okra_test::make_temp_dir;
using okra_test::read_file;
using okra_test::write_file;

// A DHD needs more than a suitable size: the signature must be in its boot block, the length may
// not be one byte over, and a cartridge header at the start rules it out.
TEST(DiskImageProbe, CmdHdImagesByTheirBootBlock)
{
    std::string dir = make_temp_dir("dhd");
    std::string signed_block(73728, '\0');
    const char sig[16] = {'C', 'M', 'D', ' ', 'H', 'D', ' ', ' ',
                          '\x8D', '\x03', '\x88', '\x8E', '\x02', '\x88', '\xEA', '\x60'};
    // The signature fills the last 16 bytes of the 512 byte block at 1024, from offset 1520.
    signed_block.replace(1024 + 512 - 16, 16, sig, 16);
    // The copy keeps the signature, so the cartridge header has to win over an otherwise
    // acceptable image.
    std::string crt = signed_block;
    crt.replace(0, 16, "C64 CARTRIDGE   ");
    struct {
        const char *name;
        std::string contents;
        bool accepted;
        const char *message;
    } cases[] = {
        {"hd.dhd", signed_block, true, "DHD disk image recognised: "},
        {"plain.dhd", std::string(73728, '\0'), false, nullptr},
        {"odd.dhd", signed_block + "x", false, nullptr},
        {"cart.dhd", crt, false, "trying to attach a CRT file as DHD image, aborting."},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        write_file(path, c.contents);
        std::string text;
        bool opened;
        {
            LogCapture log;
            image_ptr image = open_image(path);
            opened = image != nullptr;
            if (opened) {
                EXPECT_EQ(image->type, DISK_IMAGE_TYPE_DHD);
                disk_addr_t a = {2, 8};  // block 65544: the file grows
                uint8_t buf[256];
                std::memset(buf, 0x42, sizeof buf);
                // Track 2 starts at block 65536, so this sector ends at 65545 * 256 = 16779520
                // bytes, far behind the 73728 bytes the file starts with.
                EXPECT_EQ(disk_image_write_sector(image.get(), buf, &a), 0);
                std::memset(buf, 0, sizeof buf);
                EXPECT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
                EXPECT_EQ(buf[255], 0x42);
            }
            text = log.text();
        }
        EXPECT_EQ(opened, c.accepted) << c.name;
        if (c.message != nullptr) {
            EXPECT_NE(text.find(c.message), std::string::npos) << c.name << text;
        }
    }
}

// Forces the write-back on close to fail and expects the error in the result and in the log, with
// the file left as it was.
TEST(DiskImage, FailedP64WriteBackIsReported)
{
    std::string path = make_temp_dir("p64fail") + "/f.p64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_P64), 0);
    const std::string before = read_file(path);
    // The file is open for reading only, while the record says it may be written.
    image_ptr image = open_image(path, 1);
    ASSERT_TRUE(image);
    auto *p64 = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
    p64_image_init(p64);
    image->p64 = p64;
    // Makes the close attempt the write-back although the file was opened for reading only, so the
    // write itself has to fail.
    image->read_only = 0;
    image->media->p64_dirty = 1;  // its surface changed: it must go back
    std::string text;
    {
        LogCapture log;
        // close_image() destroys the image even when the close fails, so the pulse record has no
        // user left when it is released below.
        EXPECT_EQ(close_image(image), -1);
        text = log.text();
    }
    EXPECT_NE(text.find("Could not write P64 disk image."), std::string::npos) << text;
    EXPECT_EQ(read_file(path), before);
    p64_image_destroy(p64);
    lib_free(p64);
}

}  // namespace

namespace {

using namespace diskimage_test;
using okra_test::make_temp_dir;

// Opens a compressed D64 under its .gz name, changes a sector and closes. The file must still be a
// gzip archive, and the sector must be found in it on the next open.
TEST(DiskImage, GzippedImageIsWrittenBackCompressed)
{
    std::string dir = make_temp_dir("gz");
    std::string path = dir + "/z.d64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_D64), 0);
    // gzip replaces z.d64 with z.d64.gz, which is the path used from here on.
    ASSERT_EQ(run("gzip -9 " + quote(path)), 0);
    path += ".gz";
    uint8_t data[256];
    std::memset(data, 0x77, sizeof data);
    disk_addr_t a = {18, 0};
    {
        image_ptr image = open_image(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->type, DISK_IMAGE_TYPE_D64);
        ASSERT_EQ(disk_image_write_sector(image.get(), data, &a), 0);
        ASSERT_EQ(close_image(image), 0);
    }
    // Checks the archive itself: a plain D64 written back under this name could still satisfy the
    // read below, but not this test.
    ASSERT_EQ(run("gzip -t " + quote(path)), 0);
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    uint8_t buf[256] = {};
    ASSERT_EQ(disk_image_read_sector(image.get(), buf, &a), 0);
    EXPECT_EQ(0, std::memcmp(buf, data, 256));
}

}  // namespace
