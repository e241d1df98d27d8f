// The RAM Expansion Unit.
#pragma once

// The $FF00 trigger (mode -1): starts a transfer armed for a $FF00 write.
int reu_dma(int mode);
