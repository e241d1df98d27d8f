// Compressed file access: gzip through zlib and back, archives through tar,
// refused member names, missing archivers, Zipcode sectors.

#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/files/zfile.h"
#include "support/test_support.h"

namespace {

using okra_test::file_exists;
using okra_test::make_temp_dir;
using okra_test::read_file;
using okra_test::write_file;

// The assertions return from this helper alone, so a failure is recorded while the calling test
// runs on. The result of gzclose is checked too, because zlib writes out its last pending data
// there and a full disk may show only at that point.
void write_gzip(const std::string &path, const std::string &data)
{
    gzFile gz = gzopen(path.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, data.data(), static_cast<unsigned>(data.size())),
              static_cast<int>(data.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
}

// An open failure comes back as a marker string, which makes the caller's comparison fail with a
// readable text. gzread passes data without a gzip header through as it is, so a match here does
// not prove that the file is compressed; a caller who needs that must also look at the raw bytes.
std::string read_gzip(const std::string &path)
{
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr) {
        return "<cannot open>";
    }
    std::string out;
    char buf[512];
    int n;
    // gzread gives 0 at the end and a negative number on an error. Both end the loop, so damaged
    // data shows as a string that is too short.
    while ((n = gzread(gz, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    gzclose(gz);
    return out;
}

// Reads from the current position, not from the start, and leaves the stream open and at its end.
// The caller still has to close it, and has to seek before using it again.
std::string read_stream(FILE *fp)
{
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
        out.append(buf, n);
    }
    return out;
}

// Some bytes that are not text, so that a copy is told from a decompression.
std::string image_bytes(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        // Seed 3 gives 3, 10, 17 and so on. As 7 is odd, the pattern goes through all 256 values
        // before it repeats, so lost or shifted bytes change the result.
        s[i] = static_cast<char>((i * 7 + seed) & 0xff);
    }
    return s;
}

// Takes numbers instead of a literal because the contents contain zero bytes, at which a string
// built from a plain literal would end.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) {
        s += static_cast<char>(b);
    }
    return s;
}

// Runs tar (always present on the host) to build an archive of files in dir.
void make_tar(const std::string &archive, const std::string &dir,
              const std::vector<std::string> &members)
{
    // The "--" ends tar's options, so that a member such as "-xf.d64" is packed as a file name.
    // Because of -C the members are stored without the path of dir.
    std::vector<std::string> args = { "tar", "-cf", archive, "-C", dir, "--" };
    args.insert(args.end(), members.begin(), members.end());
    std::vector<char *> argv;
    // The pointers refer to the strings inside args, so args must be complete before this loop and
    // must not grow or change until the spawn has returned.
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ASSERT_EQ(archdep_spawn("tar", argv.data(), nullptr, nullptr), 0);
}

// The shell takes the first argument after the command string as $0. The name is therefore never
// part of the shell text and needs no quoting.
bool program_exists(const char *name)
{
    char *argv[] = { const_cast<char *>("sh"), const_cast<char *>("-c"),
                     const_cast<char *>("command -v \"$0\" >/dev/null"), const_cast<char *>(name),
                     nullptr };
    return archdep_spawn("sh", argv, nullptr, nullptr) == 0;
}

// Each test gets its own TMPDIR, so that leftover temporary files show.
class ZfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("zfile");
        tmp_ = make_temp_dir("ztmp");
        const char *old = getenv("TMPDIR");
        // An unset variable and an empty one are different states. The flag keeps them apart, so
        // that TearDown can remove the variable rather than leave it empty.
        had_tmpdir_ = old != nullptr;
        old_tmpdir_ = old != nullptr ? old : "";
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override
    {
        if (had_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    // Counts what lies in the test's own TMPDIR at this moment, subdirectories included. Names
    // starting with a single dot are not listed and so not counted.
    int temp_files_left()
    {
        archdep_dir_t *d = archdep_opendir(tmp_.c_str(), ARCHDEP_OPENDIR_NO_DOTFILES);
        int n = archdep_readdir_num_entries(d) - 2;  // "." and ".."
        archdep_closedir(d);
        return n;
    }
    std::string dir_;
    std::string tmp_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

// Upper and lower case suffixes, and names with and without an inner .d64, must all lead to zlib.
// The temporary count goes from 1 while the stream is open to 0 after zfile_fclose, so the
// unpacked copy lives exactly as long as the stream.
TEST_F(ZfileTest, GzipNamesAreReadThroughZlib)
{
    const std::string plain = image_bytes(174848, 3);
    for (const char *name : { "disk.d6z", "DISK.D6Z", "disk.d64.gz", "disk.z", "a.z" }) {
        SCOPED_TRACE(name);
        std::string path = dir_ + "/" + name;
        write_gzip(path, plain);
        FILE *fp = zfile_fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(read_stream(fp), plain);
        EXPECT_EQ(temp_files_left(), 1);  // unpacked copy
        EXPECT_EQ(zfile_fclose(fp), 0);
        EXPECT_EQ(temp_files_left(), 0);
    }
    // zlib hands plain data through unchanged
    write_file(dir_ + "/plain.gz", "not compressed");
    FILE *fp = zfile_fopen((dir_ + "/plain.gz").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), "not compressed");
    EXPECT_EQ(zfile_fclose(fp), 0);
}

// The write goes to the unpacked copy, and zfile_fclose packs that copy back over the original. A
// stream opened for writing therefore has to be closed through this layer, or the change never
// reaches the .gz file.
TEST_F(ZfileTest, GzipWrittenIsCompressedBackWithoutBackup)
{
    std::string path = dir_ + "/disk.d64.gz";
    write_gzip(path, image_bytes(4096, 1));
    FILE *fp = zfile_fopen(path.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(fseek(fp, 100, SEEK_SET), 0);
    ASSERT_EQ(fwrite("XYZ", 1, 3, fp), 3u);
    EXPECT_EQ(zfile_fclose(fp), 0);

    std::string expected = image_bytes(4096, 1);
    expected.replace(100, 3, "XYZ");
    EXPECT_EQ(read_gzip(path), expected);
    // read_gzip would return the same text for an uncompressed file. Only the raw bytes show that
    // the file was packed again.
    EXPECT_NE(read_file(path), expected);  // stored compressed
    EXPECT_FALSE(file_exists(path + "~"));
    EXPECT_EQ(temp_files_left(), 0);
}

TEST_F(ZfileTest, DamagedGzipFallsBackToThePlainFile)
{
    std::string path = dir_ + "/disk.d64.gz";
    write_gzip(path, image_bytes(20000, 5));
    std::string packed = read_file(path);
    // The first half keeps the gzip header but loses the end of the data and the trailer, so zlib
    // starts well and fails later. The expected result is these raw packed bytes, not the part
    // that could still be unpacked.
    std::string truncated = packed.substr(0, packed.size() / 2);
    write_file(path, truncated);
    FILE *fp = zfile_fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), truncated);  // not a silently short image
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_EQ(temp_files_left(), 0);
}

// A file that unpacks to more than the temporary directory takes is not
// opened at all: the short copy is removed and the open fails.
TEST_F(ZfileTest, ShortWriteOfTheUnpackedCopyFailsTheOpen)
{
    std::string path = dir_ + "/big.d64.gz";
    // One MiB of zeros packs to far less than the 64 KiB limit set below, so it is the unpacked
    // copy that runs into the limit.
    write_gzip(path, std::string(1 << 20, '\0'));
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, which lets an ordinary user raise the
    // soft one again afterwards.
    small.rlim_cur = 64 * 1024;
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with EFBIG instead and the error path can run.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    FILE *fp = zfile_fopen(path.c_str(), "rb");
    // errno is saved first, since the two restoring calls may change it. Limit and handler are put
    // back before any check, so that neither a failure message nor a later test runs under the
    // small limit.
    int err = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(temp_files_left(), 0);
    if (fp != nullptr) {
        zfile_fclose(fp);
    }
}

// Opening with "r+b" must not create a missing file, and an empty or null name gives a null stream
// instead of a crash.
TEST_F(ZfileTest, WriteModeNeedsAnExistingWritableFile)
{
    std::string path = dir_ + "/new.d64";
    errno = 0;
    EXPECT_EQ(zfile_fopen(path.c_str(), "r+b"), nullptr);
    EXPECT_FALSE(file_exists(path));  // never created
    EXPECT_EQ(zfile_fopen("", "rb"), nullptr);
    EXPECT_EQ(zfile_fopen(nullptr, "rb"), nullptr);
}

TEST_F(ZfileTest, TarMemberIsExtracted)
{
    std::string src = make_temp_dir("tarsrc");
    write_file(src + "/readme.txt", "text");
    write_file(src + "/game.d64", image_bytes(1000, 9));
    std::string archive = dir_ + "/games.tar";
    // The text file comes first in the archive, so taking simply the first member would return
    // "text". The member has to be chosen by its name.
    make_tar(archive, src, { "readme.txt", "game.d64" });

    FILE *fp = zfile_fopen(archive.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), image_bytes(1000, 9));
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_EQ(temp_files_left(), 0);

    // brackets in a member name are no pattern to tar
    write_file(src + "/game[1].d64", "bracketed");
    std::string brackets = dir_ + "/brackets.tar";
    make_tar(brackets, src, { "game[1].d64" });
    fp = zfile_fopen(brackets.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), "bracketed");
    EXPECT_EQ(zfile_fclose(fp), 0);

    // a packed member cannot be written
    errno = 0;
    EXPECT_EQ(zfile_fopen(archive.c_str(), "r+b"), nullptr);
    EXPECT_EQ(errno, EACCES);
}

// Handed to tar as an argument, "-xf.d64" would read as options. It stands first in both.tar and
// has an image suffix, so a search by suffix alone would pick it; the expected result is the next
// usable member.
TEST_F(ZfileTest, MemberNameStartingWithDashIsNeverUsed)
{
    std::string src = make_temp_dir("tarsrc");
    write_file(src + "/-xf.d64", "evil");
    write_file(src + "/good.d64", "good image");
    std::string both = dir_ + "/both.tar";
    make_tar(both, src, { "-xf.d64", "good.d64" });
    FILE *fp = zfile_fopen(both.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), "good image");
    EXPECT_EQ(zfile_fclose(fp), 0);

    // only a dash member: nothing is extracted, the archive opens as it is
    std::string only = dir_ + "/only.tar";
    make_tar(only, src, { "-xf.d64" });
    fp = zfile_fopen(only.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), read_file(only));
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_EQ(temp_files_left(), 0);
}

TEST_F(ZfileTest, MissingArchiverOpensThePlainFile)
{
    // no such programs on this host (or the contents are not theirs anyway)
    for (const char *name : { "disk.zoo", "tape.tzx", "disk.lha" }) {
        SCOPED_TRACE(name);
        std::string path = dir_ + "/" + name;
        // The contents include the name, so a stream that belongs to another file of the loop
        // would be noticed.
        write_file(path, "raw bytes of " + std::string(name));
        FILE *fp = zfile_fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(read_stream(fp), "raw bytes of " + std::string(name));
        EXPECT_EQ(zfile_fclose(fp), 0);
        EXPECT_EQ(temp_files_left(), 0);
    }
}

// The brackets in "disk[2].d64" would be a pattern to unzip, matching "disk2.d64", so extraction
// works only if the member name is quoted.
TEST_F(ZfileTest, ZipMemberIsExtracted)
{
    if (!program_exists("zip") || !program_exists("unzip")) {
        GTEST_SKIP() << "zip/unzip not installed";
    }
    std::string src = make_temp_dir("zipsrc");
    std::string member = src + "/disk[2].d64";
    write_file(member, image_bytes(2000, 6));
    std::string archive = dir_ + "/disk.zip";
    // The -j option stores the member without its directory and -q keeps zip quiet. The array
    // holds pointers into archive and member, which must outlive the spawn.
    char *argv[] = { const_cast<char *>("zip"), const_cast<char *>("-jq"), archive.data(),
                     member.data(), nullptr };
    ASSERT_EQ(archdep_spawn("zip", argv, nullptr, nullptr), 0);
    FILE *fp = zfile_fopen(archive.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), image_bytes(2000, 6));
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_EQ(temp_files_left(), 0);
}

TEST_F(ZfileTest, ZipWithoutImageOpensPlain)
{
    if (!program_exists("zip") || !program_exists("unzip")) {
        GTEST_SKIP() << "zip/unzip not installed";
    }
    std::string src = make_temp_dir("zipsrc");
    write_file(src + "/notes.txt", "hello");
    std::string archive = dir_ + "/notes.zip";
    std::string member = src + "/notes.txt";
    char *argv[] = { const_cast<char *>("zip"), const_cast<char *>("-jq"), archive.data(),
                     member.data(), nullptr };
    ASSERT_EQ(archdep_spawn("zip", argv, nullptr, nullptr), 0);
    FILE *fp = zfile_fopen(archive.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // With no image among the members, the stream gives the bytes of the zip file itself, not the
    // text packed in it.
    EXPECT_EQ(read_stream(fp), read_file(archive));
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_EQ(temp_files_left(), 0);
}

// A close action is tied to an open stream by the name given to zfile_fopen, compared as text.
// "./rel.d64" is the same file but gives -1, as does a name that is not open. ZFILE_DEL takes
// effect at zfile_fclose.
TEST_F(ZfileTest, CloseActionMatchesRelativeNamesAndRemovesSource)
{
    std::string path = dir_ + "/rel.d64";
    write_file(path, "image");
    char *old_cwd = archdep_current_dir();
    ASSERT_EQ(archdep_chdir(dir_.c_str()), 0);
    FILE *fp = zfile_fopen("rel.d64", "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(zfile_close_action("./rel.d64", ZFILE_DEL, nullptr), -1);  // text differs
    EXPECT_EQ(zfile_close_action("rel.d64", ZFILE_DEL, "remove?"), 0);
    EXPECT_EQ(zfile_close_action("other.d64", ZFILE_DEL, nullptr), -1);
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_FALSE(file_exists(path));
    // The working directory belongs to the whole process, so it is put back for later tests. This
    // comes after the close, while the relative name still leads to the file.
    ASSERT_EQ(archdep_chdir(old_cwd), 0);
    lib_free(old_cwd);
}

TEST_F(ZfileTest, StreamNotOpenedThroughTheLayerIsJustClosed)
{
    write_file(dir_ + "/x", "x");
    FILE *fp = fopen((dir_ + "/x").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(zfile_fclose(fp), 0);
}

// The target comes first here and the source second, the reverse of zfile_compress_bzip2 below. A
// missing source and a target in a missing directory both give -1.
TEST_F(ZfileTest, CompressGzipRoundTrip)
{
    std::string plain = dir_ + "/plain";
    std::string packed = dir_ + "/packed.gz";
    write_file(plain, image_bytes(1000, 2));  // not a multiple of the block size
    EXPECT_EQ(zfile_compress_gzip(packed.c_str(), plain.c_str()), 0);
    EXPECT_EQ(read_gzip(packed), image_bytes(1000, 2));
    EXPECT_EQ(zfile_compress_gzip(packed.c_str(), (dir_ + "/missing").c_str()), -1);
    EXPECT_EQ(zfile_compress_gzip((dir_ + "/no/dir.gz").c_str(), plain.c_str()), -1);
}

TEST_F(ZfileTest, Bzip2WrittenIsCompressedBack)
{
    if (!program_exists("bzip2")) {
        GTEST_SKIP() << "bzip2 not installed";
    }
    std::string plain = dir_ + "/plain";
    std::string packed = dir_ + "/disk.d64.bz2";
    write_file(plain, image_bytes(3000, 4));
    // The source comes first and the target second, unlike in zfile_compress_gzip.
    ASSERT_EQ(zfile_compress_bzip2(plain.c_str(), packed.c_str()), 0);
    FILE *fp = zfile_fopen(packed.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), image_bytes(3000, 4));
    // The reading above left the position at 3000, so without this seek "NEW" would be appended
    // instead of replacing the first three bytes.
    ASSERT_EQ(fseek(fp, 0, SEEK_SET), 0);
    ASSERT_EQ(fwrite("NEW", 1, 3, fp), 3u);
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_FALSE(file_exists(packed + "~"));

    fp = zfile_fopen(packed.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::string expected = image_bytes(3000, 4);
    expected.replace(0, 3, "NEW");
    EXPECT_EQ(read_stream(fp), expected);
    EXPECT_EQ(zfile_fclose(fp), 0);
    EXPECT_EQ(temp_files_left(), 0);
}

// A Zipcode part: 4 header bytes, then sectors of track 1 (here: filled ones).
std::string zipcode_part(const std::vector<int> &sectors)
{
    std::string s(4, '\0');
    for (int sector : sectors) {
        // Each sector takes three bytes: the track byte with 0x40 added for a filled sector, the
        // sector number, and the one value that fills it. Twenty sectors give 4 + 60 = 64 bytes.
        s += static_cast<char>(0x41);
        s += static_cast<char>(sector);
        s += static_cast<char>(0x00);
    }
    return s;
}

TEST_F(ZfileTest, ZipcodeAndLynxPacksAreRecognised)
{
    std::vector<int> distinct;
    for (int i = 0; i < 20; i++) {
        // 11 and 21 have no common factor, so the numbers 0, 11, 1, 12, 2 and so on do not repeat.
        // Twenty of the 21 values appear and 10 is left out.
        distinct.push_back((i * 11) % 21);
    }
    std::vector<int> repeated = distinct;
    // Entry 19 changes from 20 to 12, the value of entry 3. The length stays the same, so the
    // repeated sector number is the only difference.
    repeated[19] = repeated[3];

    struct Case {
        const char *name;
        std::string contents;
        bool packed;
    } cases[] = {
        { "1!game", zipcode_part(distinct), true },
        { "1!again", zipcode_part(repeated), false },  // a sector number twice
        { "6!game", zipcode_part(distinct), false },   // not a part number
        { "game.lnx", bytes({ 1, 8, 0x0b, 0x08, 0x0a, 0, 0x97, 0, 0, 0, 13 }) + " 1  *LYNX XV\r",
          true },
        { "zero.lnx", bytes({ 1, 8, 0x0b, 0x08, 0, 0, 0, 13 }) + " 0  *LYNX\r", false },
        { "cut.lnx", bytes({ 1, 8, 0x0b, 0, 0 }), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_ + "/" + c.name;
        write_file(path, c.contents);
        errno = 0;
        // Opening for writing shows whether a file was recognised, even where no unpacking tool is
        // installed: a recognised pack is refused with EACCES, while other contents open as a
        // plain file.
        FILE *fp = zfile_fopen(path.c_str(), "r+b");
        if (c.packed) {
            // a packed image cannot be written back
            EXPECT_EQ(fp, nullptr);
            EXPECT_EQ(errno, EACCES);
        } else {
            ASSERT_NE(fp, nullptr);
            EXPECT_EQ(zfile_fclose(fp), 0);
        }
        // reading works either way: without the unpacking tool the file opens as it is
        fp = zfile_fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        // With the tool installed the stream may hold an unpacked image, so the raw contents are
        // compared only without it.
        if (!program_exists("dsktool")) {
            EXPECT_EQ(read_stream(fp), c.contents);
        }
        EXPECT_EQ(zfile_fclose(fp), 0);
        EXPECT_EQ(temp_files_left(), 0);
    }
}

// Zipcode sectors: track byte, sector byte, then the packed data.
TEST(ZfileZipcode, ReadSector)
{
    // The low bits of the first byte are the track; 0x40 marks a filled sector and 0x80 a
    // run-length one. There a length and a marker byte follow, and marker, count, value stand for
    // a run. In "rle", six packed bytes give A, BB, C, D. "Exactly full" gives 255 + 1 = 256
    // bytes, while 2 + 255 and 255 + 2 are one too many and give -3.
    struct Case {
        const char *what;
        std::string input;
        int result;
        int sector;
        int first;  // buffer[0] after a good read, -1 not checked
        int last;   // buffer[255]
    } cases[] = {
        { "stored", std::string("\x01\x05", 2) + std::string(255, 'a') + "z", 0, 5, 'a', 'z' },
        { "stored short", std::string("\x01\x05", 2) + "abc", -5, 5, -1, -1 },
        { "filled", std::string("\x41\x07\x99", 3), 0, 7, 0x99, 0x99 },
        { "filled missing", std::string("\x41\x07", 2), -4, 7, -1, -1 },
        { "other track", std::string("\x02\x05", 2), -1, 5, -1, -1 },
        { "empty", "", -1, -1, -1, -1 },
        { "rle", bytes({ 0x81, 3, 6, 0xfe, 'A', 0xfe, 2, 'B', 'C', 'D' }), 0, 3, 'A', 0 },
        { "rle no header", bytes({ 0x81, 3, 6 }), -2, 3, -1, -1 },
        { "rle zero length", bytes({ 0x81, 3, 0, 0xfe }), 0, 3, -1, -1 },
        { "rle truncated", bytes({ 0x81, 3, 6, 0xfe, 'A', 'B' }), -3, 3, -1, -1 },
        { "rle run cut off", bytes({ 0x81, 3, 3, 0xfe, 0xfe }), 1, 3, -1, -1 },
        { "rle exactly full", bytes({ 0x81, 3, 4, 0xfe, 0xfe, 255, 'X', 'Y' }), 0, 3, 'X', 'Y' },
        { "rle run overflows", bytes({ 0x81, 3, 5, 0xfe, 'A', 'A', 0xfe, 255, 'B' }), -3, 3, -1,
          -1 },
        { "rle byte overflows", bytes({ 0x81, 3, 5, 0xfe, 0xfe, 255, 'X', 'Y', 'Z' }), -3, 3, -1,
          -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        fwrite(c.input.data(), 1, c.input.size(), fp);
        // A stream must be repositioned between writing and reading; here this also returns it to
        // the first byte.
        rewind(fp);
        uint8_t buf[256] = {};
        // The sector number is stored even when the data after it is bad or the track is another
        // one. Only the empty input leaves this -1 in place.
        int sector = -1;
        EXPECT_EQ(zfile_zipcode_read_sector(fp, 1, &sector, buf), c.result);
        EXPECT_EQ(sector, c.sector);
        if (c.first >= 0) {
            EXPECT_EQ(buf[0], c.first);
        }
        if (c.last >= 0) {
            EXPECT_EQ(buf[255], c.last);
        }
        fclose(fp);
    }
}

}  // namespace
