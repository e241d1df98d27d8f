// Temporary stand-ins for functions of modules that do not exist yet.
#include <cstdarg>
#include <cstdio>

__attribute__((weak)) int monitor_out(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vprintf(format, ap);
    va_end(ap);
    return n;
}
