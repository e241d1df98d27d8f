// The IEEE-488 drives on the bus.
#include "drive/ieeedrive.h"

#include "drive/drive.h"

void ieeedrive_parallel_set_atn(int state, unsigned int unit)
{
    // No IEEE-488 drive model is wired yet: the 1541 family and the 1581
    // have no IEEE-488 port and never see the edge.
    (void)state;
    (void)unit;
}
