// Temporary weak stand-ins for services of other modules that are not there yet.

__attribute__((weak)) const char *machine_get_name(void)
{
    return "C64";
}
