// The whole program playing a tune-like BASIC program (three voices, pulse
// width, ring modulation, sync, noise, a filter sweep, gate on and off),
// recorded to a WAV file per CSID sampling method and SID model, against the
// files the same run recorded before the sound paths were reworked for speed:
// every sample of every method stays as it was. The fast method clocks the
// chip in steps between the points where the sound is brought up to date, so
// its two files were recorded again when the interrupt sequence got one bus
// access per cycle (which moves such points by a cycle); the other methods
// clock every cycle and kept theirs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/test_support.h"

namespace {

const char *const tune =
    "10 s=54272:pokes+24,31:pokes+23,243:pokes+5,9:pokes+6,160:pokes+12,34\\n"
    "20 pokes+13,200:pokes+19,0:pokes+20,240:pokes+3,8:pokes+10,4:pokes+2,128\\n"
    "30 fori=0to40:pokes+1,10+i:pokes+4,65:pokes+8,40-i/2:pokes+11,21:pokes+22,i*6\\n"
    "40 pokes+15,i*5:pokes+18,129:pokes+4,64:pokes+11,36:pokes+18,128:pokes+9,i*3\\n"
    "50 pokes+24,31-(iand16):next:pokes+11,67:pokes+4,0\\n"
    "run\\n";

struct Case {
    const char *method, *model;
    uint64_t hash;
};

class SoundRecorded : public ::testing::TestWithParam<Case> {};

}  // namespace

// At normal speed: in warp the sound core computes the samples but records
// none.
TEST_P(SoundRecorded, WavMatchesTheRecordedRun)
{
    const Case &c = GetParam();
    std::string wav = okra_test::make_temp_dir("wavrec") + "/tune.wav";
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-seed", "1", "-directory", okra_test::testdata("roms"), "-limitcycles",
         "6000000", "-sounddev", "dummy", "-soundrate", "44100", "-csidsamp", c.method, "-sidmodel",
         c.model, "-soundrecdev", "wav", "-soundrecarg", wav, "-keybuf", tune});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::string data = okra_test::read_file(wav);
    EXPECT_GT(data.size(), 44u + 2u * 44100u * 5u);
    EXPECT_EQ(okra_test::fnv1a(data), c.hash);
}

INSTANTIATE_TEST_SUITE_P(MethodsAndModels, SoundRecorded,
                         ::testing::Values(
                             Case{"0", "0", 14601406946857723507uLL},
                             Case{"0", "1", 17863317248931684099uLL},
                             Case{"1", "0", 6497781926788703380uLL},
                             Case{"1", "1", 13615918918373698250uLL},
                             Case{"2", "0", 2974456634232126503uLL},
                             Case{"2", "1", 4018176800314804137uLL},
                             Case{"3", "0", 12407010868717884825uLL},
                             Case{"3", "1", 2763794807037411636uLL}));
