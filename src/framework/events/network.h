// Network play: two instances coupled over TCP run the same machine. Until
// it exists the instance is always idle (mode 0) and never connected.
#pragma once

int network_resources_init(void);
int network_cmdline_options_init(void);
void network_shutdown(void);

int network_get_mode(void);
bool network_connected(void);
void network_event_record(unsigned int type, void *data, unsigned int size);
// Sends a disk attach of the unit's drive 0 to the peer.
void network_attach_image(unsigned int unit, const char *path);
// Called once per frame to exchange the frame's events with the peer.
void network_hook(void);
void network_suspend(void);
// Control operations.
int network_start_server(void);
int network_connect_client(void);
void network_disconnect(void);
// Time-outs for a half-moved frame and a silent peer (test builds shorten it).
void network_set_timeout_ms(int ms);
// Test builds: each connection is shut after this side has sent that many
// frames (the snapshot and the settings count), as if the peer had vanished
// there; 0 never.
void network_set_test_cut(int frames);
