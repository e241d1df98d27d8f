// The UI's data: resource file, fonts and accelerators.
#pragma once

int uidata_init(void);
void uidata_shutdown(void);
