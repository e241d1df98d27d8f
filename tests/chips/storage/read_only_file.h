// The storage chip tests' way to make an image file unwritable for this
// process, root included.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace storage_test {

// Makes a file unwritable for this process: the mode, and for root the
// immutable attribute; undone at the end of the test. ok tells whether it
// worked.
struct ReadOnly {
    std::string path;
    bool immutable = false;
    bool ok = false;
    explicit ReadOnly(const std::string &p) : path(p)
    {
        chmod(path.c_str(), 0444);
        ok = writable() == false;
        if (!ok && system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0) {
            immutable = true;
            ok = writable() == false;
        }
    }
    ~ReadOnly()
    {
        if (immutable && system(("chattr -i '" + path + "' 2>/dev/null").c_str()) != 0) {
            ADD_FAILURE() << "chattr -i failed";
        }
        chmod(path.c_str(), 0644);
    }
    bool writable() const
    {
        FILE *f = fopen(path.c_str(), "rb+");
        if (f) {
            fclose(f);
        }
        return f != nullptr;
    }
};

}  // namespace storage_test
