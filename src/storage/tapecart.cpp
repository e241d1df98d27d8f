// The tapecart. Nothing registered yet.
#include "storage/tapecart.h"

void tapecart_resources_shutdown(void)
{
}
