// The SID glue of the 64: the sound chip registered with the sound core.
#pragma once

void machine_sid_init(void);
