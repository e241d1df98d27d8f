// The host keyboard. Without a toolkit there are no key names to map yet.
#include "ui/kbd.h"

void kbd_host_init(void)
{
}

int kbd_keyval_from_name(const char *name)
{
    (void)name;
    return -1;
}

const char *kbd_keyval_name(int keyval)
{
    (void)keyval;
    return nullptr;
}
