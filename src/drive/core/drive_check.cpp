// Per-model drive features.
#include "drive/core/drive_check.h"

#include <initializer_list>

#include "c64/bus/c64bus.h"
#include "drive/core/drive.h"
#include "drive/core/driverom.h"
#include "drive/ieee/ieeedrive.h"

namespace {

// Linear search over the list; an empty list or an unlisted type, DRIVE_TYPE_NONE included, gives
// false.
bool one_of(int type, std::initializer_list<int> types)
{
    for (int t : types) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// The 1541 family and the 1570/1571 family.
bool cbm_1541(int type)
{
    return one_of(type, {DRIVE_TYPE_1540, DRIVE_TYPE_1541, DRIVE_TYPE_1542});
}

bool cbm_1571(int type)
{
    return one_of(type, {DRIVE_TYPE_1570, DRIVE_TYPE_1571, DRIVE_TYPE_1573});
}

// The models the serial bus serves.
bool iec_type(int type)
{
    return cbm_1541(type) || cbm_1571(type)
           || one_of(type, {DRIVE_TYPE_1581, DRIVE_TYPE_2000, DRIVE_TYPE_4000, DRIVE_TYPE_CMDHD});
}

}  // namespace

bool drive_check_dual(int type)
{
    // The 1001 is left out: it shares the 8050's home track below but counts as a single drive.
    return one_of(type, {DRIVE_TYPE_2040, DRIVE_TYPE_3040, DRIVE_TYPE_4040, DRIVE_TYPE_8050,
                         DRIVE_TYPE_8250});
}

bool drive_check_rtc(int type)
{
    return one_of(type, {DRIVE_TYPE_2000, DRIVE_TYPE_4000, DRIVE_TYPE_CMDHD});
}

bool drive_check_expansion2000(int type)
{
    return cbm_1541(type);
}

bool drive_check_expansion4000(int type)
{
    return cbm_1541(type) || cbm_1571(type);
}

bool drive_check_expansion6000(int type)
{
    return cbm_1541(type) || cbm_1571(type);
}

// The 32 KB ROM of the 1570/1571 family occupies $8000 to $FFFF, so only the 1541 family has room
// for RAM here.
bool drive_check_expansion8000(int type)
{
    return cbm_1541(type);
}

bool drive_check_expansionA000(int type)
{
    return cbm_1541(type);
}

bool drive_check_extend_policy(int type)
{
    return cbm_1541(type) || cbm_1571(type) || one_of(type, {DRIVE_TYPE_1551, DRIVE_TYPE_2031});
}

bool drive_check_idle_method(int type)
{
    return cbm_1541(type) || cbm_1571(type) || one_of(type, {DRIVE_TYPE_1551, DRIVE_TYPE_2031});
}

bool drive_check_parallel_cable(int type)
{
    return cbm_1541(type) || cbm_1571(type);
}

// The result is in half tracks, twice the track number: 36 is track 18, 76 is track 38 and 152 is
// track 76. Unlisted types, DRIVE_TYPE_NONE included, get 36.
int drive_home_half_track(int type)
{
    if (one_of(type, {DRIVE_TYPE_1001, DRIVE_TYPE_8050, DRIVE_TYPE_8250})) {
        return 76;
    }
    return type == DRIVE_TYPE_9000 ? 152 : 36;
}

bool drive_check_dolphindos3(int type)
{
    return cbm_1541(type);
}

bool drive_check_profdos(int type)
{
    return cbm_1571(type);
}

bool drive_check_stardos(int type)
{
    return cbm_1541(type);
}

bool drive_check_supercard(int type)
{
    return cbm_1541(type) || cbm_1571(type);
}

// buses is a bit set: 1 serial, 2 IEEE-488, 4 the 1551's own bus. With buses 3, a 1541 and a 2031
// pass but a 1551 fails.
bool drive_check_bus(int type, int buses)
{
    // An empty unit needs no bus, so it passes even when buses is 0.
    if (type == DRIVE_TYPE_NONE) {
        return true;
    }
    if (iec_type(type)) {
        return (buses & 1) != 0;
    }
    // The sign test comes first because a negative type would turn into a large unsigned number in
    // the cast.
    if (type > 0 && ieeedrive_is_ieee((unsigned int)type)) {
        return (buses & 2) != 0;
    }
    return type == DRIVE_TYPE_1551 && (buses & 4) != 0;
}

bool drive_check_type(int type, unsigned int dnr)
{
    (void)dnr;  // every unit of this machine takes the same models
    // The ROM lookup runs last, once the bus fits and the type is known not to be negative.
    return drive_check_bus(type, machine_available_buses()) && type >= 0
           && drive_rom_type_available((unsigned int)type);
}
