// Render threads. None is started without a toolkit window.
#include "ui/renderthread.h"

void render_thread_shutdown_and_join_all(void)
{
}
