// A snapshot taken while the SID plays, read into a fresh program: what the
// restored machine records is, sample for sample, what the machine that took
// the snapshot went on to record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Voice 1 sawtooth with a slow attack through the resonant low-pass, voice 3
// noise beside the filter: the envelope, the filter charges, the noise
// register and the sampling phase are all in motion at the snapshot.
const char TONE[] =
    "poke54295,241:poke54294,40:poke54296,31:poke54277,153:poke54278,138\\n"
    "poke54287,40:poke54291,0:poke54292,240:poke54290,129\\n"
    "poke54272,69:poke54273,29:poke54276,33\\n";

const char END_CYCLES[] = "4000000";

std::vector<std::string> machine_args(const std::vector<std::string> &extra, const std::string &wav)
{
    std::vector<std::string> a{"-console", "-default", "-directory", okra_test::testdata("roms"),
                               "-seed", "7", "-limitcycles", END_CYCLES, "-sounddev", "dummy",
                               "-soundrecdev", "wav", "-soundrecarg", wav};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// The 16-bit samples (channels interleaved) of a WAV file the program wrote (header of 44 bytes).
std::vector<int16_t> samples(const std::string &path)
{
    std::string d = okra_test::read_file(path);
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < d.size(); i += 2) {
        out.push_back(int16_t(uint16_t(uint8_t(d[i]) | (uint8_t(d[i + 1]) << 8))));
    }
    return out;
}

// Where `tail` starts inside `whole`, when it continues `whole` up to the end
// of either (both runs stop at the same clock; each leaves less than one
// fragment of its buffer unwritten); -1 when no offset or several fit.
long continuation(const std::vector<int16_t> &whole, const std::vector<int16_t> &tail)
{
    const long fragment = 512;
    long expected = long(whole.size()) - long(tail.size());
    long found = -1;
    for (long p = std::max(0L, expected - fragment); p <= expected + fragment; ++p) {
        size_t n = std::min(whole.size() - size_t(p), tail.size());
        if (std::equal(tail.begin(), tail.begin() + long(n), whole.begin() + p)) {
            if (found >= 0) {
                return -1;
            }
            found = p;
        }
    }
    return found;
}

}  // namespace

TEST(SoundRestore, RestoredMachineRecordsTheSamplesOfTheUnbrokenRun)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"resampling, 8580", {}},
        {"fast steps, 8580 write pipeline", {"-csidsamp", "0"}},
        {"interpolating, 6581", {"-csidsamp", "1", "-sidmodel", "0"}},
        {"two SIDs, stereo", {"-sidextra", "1", "-sid2address", "0xd420"}},
    };
    struct Files {
        std::string snap, whole, rest;
    };
    std::vector<Files> files;
    std::vector<std::future<okra_test::RunResult>> runs;
    // The machine that takes the snapshot mid-tone and records on unbroken.
    for (const Case &c : cases) {
        std::string dir = okra_test::make_temp_dir("restore");
        files.push_back({dir + "/s.vsf", dir + "/whole.wav", dir + "/rest.wav"});
        std::vector<std::string> extra = c.args;
        extra.insert(extra.end(), {"-keybuf", TONE, "-testdump", "165", files.back().snap});
        runs.push_back(std::async(std::launch::async, okra_test::run_okra,
                                  machine_args(extra, files.back().whole),
                                  std::vector<std::string>{}, 120));
    }
    std::vector<okra_test::RunResult> firsts;
    for (auto &r : runs) {
        firsts.push_back(r.get());
    }
    runs.clear();
    // A recording runs at normal speed; on a badly overloaded host the sound
    // core may give up its device. Such a run is made once more on its own.
    for (size_t i = 0; i < files.size(); ++i) {
        if (samples(files[i].whole).empty() || !okra_test::file_exists(files[i].snap)) {
            std::vector<std::string> extra = cases[i].args;
            extra.insert(extra.end(), {"-keybuf", TONE, "-testdump", "165", files[i].snap});
            firsts[i] = okra_test::run_okra(machine_args(extra, files[i].whole), {}, 120);
        }
    }
    // A fresh program reads it early on and records the rest.
    for (size_t i = 0; i < files.size(); ++i) {
        std::vector<std::string> extra = cases[i].args;
        extra.insert(extra.end(), {"-testundump", "3", files[i].snap});
        runs.push_back(std::async(std::launch::async, okra_test::run_okra,
                                  machine_args(extra, files[i].rest), std::vector<std::string>{}, 120));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        okra_test::RunResult r = runs[i].get();
        EXPECT_EQ(r.out.find("reading the snapshot"), std::string::npos) << r.out;
        std::vector<int16_t> whole = samples(files[i].whole);
        std::vector<int16_t> rest = samples(files[i].rest);
        // About 0.75 s after the snapshot at 48000 Hz, and the tone sounds.
        ASSERT_GT(rest.size(), 30000u) << r.out;
        ASSERT_GT(whole.size(), rest.size() + 100000u) << firsts[i].out << firsts[i].err;
        EXPECT_GT(*std::max_element(rest.begin(), rest.end()), 2000);
        long at = continuation(whole, rest);
        EXPECT_GE(at, 0) << "the restored run departs from the unbroken one";
    }
}

TEST(SoundRestore, SnapshotWithoutTheChipExtrasLoadsAndABadOneIsRefused)
{
    std::string dir = okra_test::make_temp_dir("restore");
    std::string snap = dir + "/s.vsf";
    okra_test::run_okra(machine_args({"-keybuf", TONE, "-testdump", "165", snap}, dir + "/w.wav"));
    std::string data = okra_test::read_file(snap);
    const std::string name("SIDEXTRA\0\0\0\0\0\0\0\0", 16);
    size_t at = data.find(name);
    ASSERT_NE(at, std::string::npos);
    size_t size = size_t(uint8_t(data[at + 18])) | size_t(uint8_t(data[at + 19])) << 8
                  | size_t(uint8_t(data[at + 20])) << 16;
    ASSERT_LT(at + size, data.size());
    std::string old = data;
    old.erase(at, size);  // as written before the module existed
    std::string bad = data;
    bad[at + 22] = 9;  // nine SIDs
    okra_test::write_file(dir + "/old.vsf", old);
    okra_test::write_file(dir + "/bad.vsf", bad);

    auto old_run = std::async(std::launch::async, okra_test::run_okra,
                              machine_args({"-testundump", "3", dir + "/old.vsf"}, dir + "/old.wav"),
                              std::vector<std::string>{}, 120);
    okra_test::RunResult b = okra_test::run_okra(
        machine_args({"-testundump", "3", dir + "/bad.vsf"}, dir + "/bad.wav"));
    okra_test::RunResult o = old_run.get();
    EXPECT_EQ(o.out.find("reading the snapshot"), std::string::npos) << o.out;
    std::vector<int16_t> rest = samples(dir + "/old.wav");
    ASSERT_GT(rest.size(), 30000u);
    EXPECT_GT(*std::max_element(rest.begin(), rest.end()), 2000);
    EXPECT_NE(b.out.find("failed (error 25)"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("not loaded; the machine is unchanged."), std::string::npos);
}

TEST(SoundRestore, SidValuesTheSettingsRefuseFailTheLoad)
{
    std::string dir = okra_test::make_temp_dir("refused");
    std::string snap = dir + "/s.vsf";
    const std::vector<std::string> base{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                        "-sounddev", "dummy", "-warp", "-sidextra", "1", "-sid2address",
                                        "0xd420", "-limitcycles", "400000"};
    std::vector<std::string> dump = base;
    dump.insert(dump.end(), {"-testdump", "10", snap});
    okra_test::run_okra(dump);
    std::string data = okra_test::read_file(snap);
    // the body of a module starts after its name, version and size
    auto body = [&](const char *name) {
        size_t at = data.find(std::string(name) + std::string(16 - std::strlen(name), '\0'));
        EXPECT_NE(at, std::string::npos) << name;
        return at + 22;
    };
    struct Case {
        const char *what;
        const char *module;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"eight extra SIDs", "SID", 0, 8},
        {"SID model 7", "SID", 3, 7},
        {"second SID at $D000", "SID2", 1, 0xd0},
    };
    auto load = [&](const std::string &bytes) {
        okra_test::write_file(dir + "/load.vsf", bytes);
        std::vector<std::string> args = base;
        args.insert(args.end(), {"-testundump", "3", dir + "/load.vsf"});
        return okra_test::run_okra(args).out;
    };
    std::string out = load(data);
    EXPECT_EQ(out.find("reading the snapshot"), std::string::npos) << out;
    for (const Case &c : cases) {
        std::string bad = data;
        bad[body(c.module) + c.offset] = char(c.value);
        out = load(bad);
        EXPECT_NE(out.find("failed (error 25)"), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find("not loaded; the machine is unchanged."), std::string::npos) << c.what;
    }
}

// With sound off there is no chip to take the state of the snapshot's SIDs:
// reading it is as normal as writing it, and leaves no trace in the output.
TEST(SoundRestore, ASnapshotReadWithSoundOffLoadsQuietly)
{
    std::string dir = okra_test::make_temp_dir("restore");
    std::string snap = dir + "/s.vsf";
    std::vector<std::string> base{"-console", "-default", "-directory", okra_test::testdata("roms"), "+sound",
                                  "-limitcycles", "1500000"};
    std::vector<std::string> dump = base;
    dump.insert(dump.end(), {"-testdump", "20", snap});
    okra_test::RunResult w = okra_test::run_okra(dump);
    ASSERT_TRUE(okra_test::file_exists(snap)) << w.out << w.err;
    std::vector<std::string> undump = base;
    undump.insert(undump.end(), {"-testundump", "3", snap});
    okra_test::RunResult r = okra_test::run_okra(undump);
    EXPECT_EQ(r.status, 1) << "the cycle limit\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("reading the snapshot"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find("sound_get_psid"), std::string::npos) << r.err;
}
