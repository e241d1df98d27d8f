// Disk images for the tests, made at test time with cc1541 from the assembled
// fixtures.
#pragma once

#include <string>

namespace disk_fixture {

// Runs a shell command line; true when it exits with 0.
bool run(const std::string &command);

// A D64 named "TEST DISK" with ID "AB": "PROG" (the assembled program),
// "LOCKED" (a locked PRG) and "OPEN" (a SEQ file that was never closed).
// `work` is a directory for the files cc1541 reads.
bool make_listing_disk(const std::string &image, const std::string &work);

}  // namespace disk_fixture
