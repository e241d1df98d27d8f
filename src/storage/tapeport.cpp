// The tape port. No device is plugged in yet, so the lines go nowhere.
#include "storage/tapeport.h"

namespace {

// The present flag is the only state here. The line calls drop their arguments, and the init calls
// return 0 so that start-up can go on.
int tapeport_present = 0;

}  // namespace

int tapeport_resources_init(int amount)
{
    (void)amount;
    return 0;
}

int tapeport_cmdline_options_init(void)
{
    return 0;
}

void tapeport_resources_shutdown(void)
{
}

void tapeport_powerup(void)
{
}

void tapeport_set_present(int flag)
{
    tapeport_present = flag != 0;
}

void tapeport_set_motor(int port, int flag)
{
    (void)port;
    (void)flag;
}

void tapeport_toggle_write_bit(int port, int write_bit)
{
    (void)port;
    (void)write_bit;
}

void tapeport_set_sense_out(int port, int sense)
{
    (void)port;
    (void)sense;
}

// Success without creating a module: the snapshot simply gets no tape port data, and reading one
// leaves it untouched.
int tapeport_snapshot_write_module(struct snapshot_s *s, int save_image)
{
    (void)s;
    (void)save_image;
    return 0;
}

int tapeport_snapshot_read_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}
