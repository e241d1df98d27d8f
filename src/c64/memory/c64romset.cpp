// ROM sets of the 64: the settings that choose its ROM images and those of
// the drives it can drive, handed to the ROM-set files and archive.
#include <cstddef>

#include "framework/machine/machine.h"
#include "framework/settings/romset.h"

namespace {

const char *machine_romset_resources_list[] = {
    "ChargenName",  "KernalName",   "BasicName",    "DosName1540",  "DosName1541",
    "DosName1541ii", "DosName1570", "DosName1571",  "DosName1581",  "DosName2000",
    "DosName4000",  "DosName2031",  "DosName2040",  "DosName3040",  "DosName4040",
    "DosName1001",  "DosName9000",  nullptr};

}  // namespace

void machine_romset_init(void)
{
}

const char **machine_romset_resources(void)
{
    return machine_romset_resources_list;
}

int machine_romset_file_load(const char *filename)
{
    return romset_file_load(filename);
}

int machine_romset_file_save(const char *filename)
{
    return romset_file_save(filename, machine_romset_resources_list);
}

char *machine_romset_file_list(void)
{
    return romset_file_list(machine_romset_resources_list);
}

int machine_romset_archive_item_create(const char *romset_name)
{
    romset_archive_item_create(romset_name, machine_romset_resources_list);
    return 0;
}

