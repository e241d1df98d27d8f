// The 14 C64 models and the "-model" option.
#include "c64/machine/c64model.h"

#include <cstring>

#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia.h"
#include "c64/memory/c64rom.h"
#include "framework/settings/resources.h"
#include "ports/userport/userport.h"
#include "sound/sid.h"
#include "storage/tape/tapeport.h"

#include "c64/keyboard/keyboard.h"

namespace {

// Translates between a model number and the machine settings behind it, in both directions. Each
// table row holds one model's values: applying a model writes its row to the settings and the
// device switches, while detection reads the settings back and searches for a row that agrees. The
// command-line handler turns an alias into a row number and applies it. The settings themselves
// are the record of the current model; only the CIA2 presence flag is kept here.
struct model_info_t {
    const char *name;
    int video;
    int mains_60hz;
    int cia;
    int sid;
    int board;
    int iec_reset;
    int tape;
    int iec;
    int userport;
    int keyboard;
    int cia2;
    const char *chargen;
    int kernal;
};

const char *const CHARGEN = "chargen-901225-01.bin";

// The row position is the C64MODEL_ number, so the order must follow the header. Rows must also
// differ in a field that c64model_get compares, or the later one is never reported: rows 0 and 2
// differ only in kernal, 3 against 2.
const model_info_t models[C64MODEL_NUM] = {
    {"C64 PAL", 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, CHARGEN, 3},
    {"C64C PAL", 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, CHARGEN, 3},
    {"C64 old PAL", 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, CHARGEN, 2},
    {"C64 NTSC", 2, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, CHARGEN, 3},
    {"C64C NTSC", 2, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, CHARGEN, 3},
    {"C64 old NTSC", 3, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, CHARGEN, 1},
    {"Drean", 4, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, CHARGEN, 3},
    {"C64 SX PAL", 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, CHARGEN, 67},
    {"C64 SX NTSC", 2, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, CHARGEN, 67},
    {"Japanese", 2, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, "chargen-906143-02.bin", 0},
    {"C64 GS", 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, CHARGEN, 39},
    {"PET64 PAL", 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, CHARGEN, 100},
    {"PET64 NTSC", 2, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, CHARGEN, 100},
    {"MAX Machine", 2, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, CHARGEN, -2},
};

struct model_name_t {
    const char *name;
    int model;
};

const model_name_t model_names[] = {
    {"c64", 0}, {"breadbox", 0}, {"pal", 0},
    {"c64c", 1}, {"c64new", 1}, {"newpal", 1},
    {"c64old", 2}, {"oldpal", 2},
    {"ntsc", 3}, {"c64ntsc", 3},
    {"c64cntsc", 4}, {"newntsc", 4}, {"c64newntsc", 4},
    {"oldntsc", 5}, {"c64oldntsc", 5},
    {"paln", 6}, {"drean", 6},
    {"sx64", 7}, {"sx64pal", 7},
    {"sx64ntsc", 8},
    {"pet64", 11}, {"pet64pal", 11},
    {"pet64ntsc", 12},
    {"max", 13}, {"ultimax", 13},
    {"gs", 10}, {"c64gs", 10},
    {"jap", 9}, {"c64jap", 9},
};

int cia2_present_flag = 1;

// Values 1 and 2 count as one class, which the rows write as sid 1.
bool is_new_sid(int sid_model)
{
    return sid_model == 1 || sid_model == 2;
}

}  // namespace

// Returns the first row that agrees. Mains frequency, ports, keyboard and CIA2 presence are not
// compared, so changing them leaves the reported model as it is.
int c64model_get(void)
{
    int video = 0;
    int sid_model = 0;
    int cia1 = 0;
    int cia2 = 0;
    int board = 0;
    int iec_reset = 0;
    int kernal = 0;
    const char *chargen = nullptr;
    if (resources_get_int("MachineVideoStandard", &video) < 0
        || resources_get_int("SidModel", &sid_model) < 0
        || resources_get_int("CIA1Model", &cia1) < 0 || resources_get_int("CIA2Model", &cia2) < 0
        || resources_get_int("BoardType", &board) < 0
        || resources_get_int("IECReset", &iec_reset) < 0
        || resources_get_int("KernalRev", &kernal) < 0
        || resources_get_string("ChargenName", &chargen) < 0) {
        return -1;
    }
    // A row has one cia value for both chips, so a mixed pair cannot match.
    if (cia1 != cia2) {
        return C64MODEL_UNKNOWN;
    }
    for (int i = 0; i < C64MODEL_NUM; ++i) {
        const model_info_t &m = models[i];
        if (m.video == video && (cia1 == 1) == (m.cia == 1)
            && is_new_sid(sid_model) == (m.sid == 1) && m.board == board
            && m.iec_reset == iec_reset && chargen != nullptr
            && std::strcmp(chargen, m.chargen) == 0 && m.kernal == kernal) {
            return i;
        }
    }
    return C64MODEL_UNKNOWN;
}

void c64model_set(int model)
{
    // A match of the compared settings is enough to return here, and the device switches below
    // then stay untouched.
    if (model < 0 || model >= C64MODEL_NUM || model == c64model_get()) {
        return;
    }
    const model_info_t &m = models[model];
    resources_set_int("MachineVideoStandard", m.video);
    // mains_60hz matters only for video 1 and 4: row 0 gives 50, row 7 gives 60, and row 3 gives
    // 60 although its flag is 0.
    bool pal = m.video == 1 || m.video == 4;
    resources_set_int("MachinePowerFrequency", pal ? (m.mains_60hz ? 60 : 50) : 60);
    resources_set_int("CIA1Model", m.cia);
    resources_set_int("CIA2Model", m.cia);
    resources_set_int("BoardType", m.board);
    resources_set_int("IECReset", m.iec_reset);
    resources_set_string("ChargenName", m.chargen);
    resources_set_int("KernalRev", m.kernal);

    int engine = 0;
    int sid_model = 0;
    // The SID is replaced only when its class differs, keeping the engine: with model 2 set,
    // choosing row 1 leaves it at 2.
    if (resources_get_int("SidEngine", &engine) == 0 && resources_get_int("SidModel", &sid_model) == 0
        && (m.sid == 1) != is_new_sid(sid_model)) {
        sid_set_engine_model(engine, m.sid);
    }

    userport_enable(m.userport);
    c64keyboard_set_present(m.keyboard);
    iecbus_set_present(m.iec);
    tapeport_set_present(m.tape);
    cia2_present_flag = m.cia2;
    c64_cia2_set_present(m.cia2);
}

int model_option(const char *param, void *extra_param)
{
    (void)extra_param;
    if (param == nullptr) {
        return -1;
    }
    // Whole names are compared, case included, so "paln" selects 6 and not the 0 of "pal".
    for (const model_name_t &n : model_names) {
        if (std::strcmp(param, n.name) == 0) {
            c64model_set(n.model);
            return 0;
        }
    }
    return -1;
}

const char *c64model_name(int model)
{
    // The range check lets the -1 and 99 of c64model_get be passed in directly.
    return (model >= 0 && model < C64MODEL_NUM) ? models[model].name : "Unknown";
}

int c64model_cia2_present(void)
{
    return cia2_present_flag;
}
