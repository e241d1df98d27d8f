/*
 * Checks the SHA-1 and CRC-32 routines against published values and at their edges. SHA-1 is run
 * in one call and in pieces, which have to agree around block borders. CRC-32 is run on buffers
 * and on files, including names and file types that can't be read as plain files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "framework/core/crc32.h"
#include "framework/core/sha1.h"
#include "support/test_support.h"

namespace {

std::string hex_digest(const std::string &data)
{
    char out[SHA1_HEX_DIGEST_SIZE];
    sha1_hex_digest(out, data.data(), data.size());
    // The digest text ends with a terminator, so the buffer converts directly to a string.
    return out;
}

TEST(Sha1, FipsTestVectors)
{
    EXPECT_EQ(hex_digest(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex_digest("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(hex_digest(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, IncrementalUpdatesMatchOneCall)
{
    // pieces that straddle the 64-byte block and the 56-byte padding limit
    std::string data(200, '\0');
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<char>(i * 7 + 3);
    }
    // Padding adds one byte and an 8-byte length: 55 + 9 = 64 just fits a block, while 56 needs
    // another. 119 and 120 are the same border one block on.
    for (size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
        uint8_t whole[SHA1_DIGEST_SIZE];
        uint8_t pieces[SHA1_DIGEST_SIZE];
        sha1_digest(whole, data.data(), len);
        sha1_state_t st;
        sha1_init(&st);
        for (size_t pos = 0; pos < len; pos += 13) {
            // The last piece is shorter: 55 bytes go in as four times 13 and then 3.
            sha1_update(&st, data.data() + pos, std::min<size_t>(13, len - pos));
        }
        sha1_final(pieces, &st);
        EXPECT_EQ(memcmp(whole, pieces, sizeof whole), 0) << "length " << len;
    }
}

TEST(Crc32, CheckValueAndEmptyBuffer)
{
    EXPECT_EQ(crc32_buf("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_buf("", 0), 0u);
    EXPECT_EQ(crc32_buf("a", 1), 0xE8B7BE43u);
}

TEST(Crc32, Files)
{
    std::string dir = okra_test::make_temp_dir("crc");
    okra_test::write_file(dir + "/check", "123456789");
    okra_test::write_file(dir + "/empty", "");
    EXPECT_EQ(crc32_file((dir + "/check").c_str()), 0xCBF43926u);
    EXPECT_EQ(crc32_file((dir + "/empty").c_str()), 0u);
    // A file that can't be read gives 0, the same as an empty one, so callers can't tell them
    // apart by the result.
    EXPECT_EQ(crc32_file((dir + "/missing").c_str()), 0u);
    EXPECT_EQ(crc32_file(""), 0u);
    EXPECT_EQ(crc32_file(nullptr), 0u);
}

TEST(Crc32, SpecialFilesGiveZeroWithoutWaiting)
{
    std::string dir = okra_test::make_temp_dir("crc");
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading can block until a writer comes, so the call runs in its own
    // thread and the test waits with a limit.
    auto crc = std::async(std::launch::async, [&] { return crc32_file(fifo.c_str()); });
    if (crc.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "crc32_file waits for a writer on a FIFO";
        // Opening the write end releases a stuck reader; otherwise the get below would hang. The
        // non-blocking flag keeps this open from waiting itself.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // let it go on
        close(fd);
    }
    EXPECT_EQ(crc.get(), 0u);
    EXPECT_EQ(crc32_file(dir.c_str()), 0u);
}

}  // namespace
