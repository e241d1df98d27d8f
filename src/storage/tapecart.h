// The tapecart, a tape-port device.
#pragma once

void tapecart_resources_shutdown(void);
