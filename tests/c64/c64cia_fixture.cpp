/*
 * Puts both CIAs and the glue logic on a new bare main CPU for each test and takes them down
 * afterwards. The glue applies banks through a function pointer, which SetUp aims at a recorder
 * and TearDown restores.
 */
#include "c64cia_fixture.h"

#include "c64/bus/c64cia.h"
#include "c64/bus/c64glue.h"
#include "c64/bus/c64glue_internal.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/settings/resources.h"

std::vector<int> C64CiaFixture::banks;

namespace {

void record_bank(int bank)
{
    C64CiaFixture::banks.push_back(bank);
}

}  // namespace

void C64CiaFixture::SetUp()
{
    cpu.emplace();

    resources_init("C64");
    ASSERT_EQ(c64_glue_resources_init(), 0);
    c64_glue_apply_bank = record_bank;
    c64_glue_init();

    cia1_setup_context();
    cia2_setup_context();
    cia1_init(cia1);
    cia2_init(cia2);
    ciacore_reset(cia1);
    ciacore_reset(cia2);
    // Drops banks recorded during set-up, so a test sees only its own.
    banks.clear();
}

void C64CiaFixture::TearDown()
{
    ciacore_shutdown(cia1);
    ciacore_shutdown(cia2);
    cia1 = nullptr;
    cia2 = nullptr;
    c64_glue_apply_bank = c64_glue_apply_bank_default;
    cpu.reset();
}

void C64CiaFixture::run(uint64_t cycles)
{
    cpu->run(cycles);
}
