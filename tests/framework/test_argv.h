// Test helper: an argument vector as main() gets it, for the option parsers
// and for starting the program: the program name, the arguments, then NULL.
#pragma once

#include <string>
#include <vector>

namespace okra_test {

class TestArgv {
public:
    void set(const std::string &program, std::vector<std::string> args)
    {
        strings_ = std::move(args);
        strings_.insert(strings_.begin(), program);
        pointers_.clear();
        for (std::string &s : strings_) {
            pointers_.push_back(s.data());
        }
        pointers_.push_back(nullptr);
    }

    int argc() const { return (int)strings_.size(); }
    char **argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char *> pointers_;
};

}  // namespace okra_test
