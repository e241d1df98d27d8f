// The render threads of the video canvases.
#pragma once

// Asks every render thread to stop and joins each.
void render_thread_shutdown_and_join_all(void);
