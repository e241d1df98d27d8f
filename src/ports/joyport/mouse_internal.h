// State of the mouse core and the mouse devices, shared by their files.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/host/archdep.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/mouse.h"

struct mouse_core_t {
    // Handed over by the UI thread: motion not yet turned into whole units
    // (under `motion_lock`), the host tick of the latest motion.
    std::mutex motion_lock;
    float acc_x = 0.0f;
    float acc_y = 0.0f;
    // all host motion so far (x right, y down), for the toolkit's tests
    float total_x = 0.0f;
    float total_y = 0.0f;
    std::atomic<uint32_t> latest_motion_time{0};
    // Saved in the core block.
    uint16_t target_x = 0, target_y = 0;
    int32_t emu_x = 0, emu_y = 0;     // low 16 bits significant
    int dir_x = 0, dir_y = 0;         // y: +1 means emulated y decreases
    int min_interval = 512;
    uint32_t processed_time = 0;      // 0: no motion processed yet
    float cycles_per_tick = 0.0f;
    uint64_t next_x = 0, next_y = 0;
    uint64_t interval_x = 0, interval_y = 0;
    // Not saved: follows the motion at once.
    uint16_t host_x = 0, host_y = 0;
    // Settings and selection.
    int enabled = 0;                  // "Mouse"
    int smart_rtc_save = 0;           // "SmartMouseRTCSave"
    std::atomic<int> type{3};  // read by the button callbacks (UI thread)
};

extern mouse_core_t mouse_core;

// The core block as read from a snapshot, checked, not yet applied.
struct mouse_core_block_t {
    uint16_t target_x, target_y;
    int32_t emu_x, emu_y;
    int32_t dir_x, dir_y;
    int32_t min_interval;
    uint32_t processed_time;
    double cycles_per_tick;
    uint32_t next_x, next_y, interval_x, interval_y;
};
int mouse_core_block_read(snapshot_module_t *m, mouse_core_block_t *b);
void mouse_core_block_commit(const mouse_core_block_t &b);
// A clock saved as its low 32 bits, back to the 64-bit clock nearest `now`.
uint64_t mouse_extend_clock(uint32_t low, uint64_t now);
// Opens a module of the family, refusing a newer version (error 24).
snapshot_module_t *mouse_module_open(snapshot_t *s, const char *name, uint8_t major,
                                     uint8_t minor);
// Closes `m` and answers -1 (for the error paths).
int mouse_module_fail(snapshot_module_t *m);

// The host tick clock (microseconds); tests replace it.
extern tick_t (*mouse_tick_now)(void);

// Host buttons, set from the UI thread.
extern std::atomic<uint8_t> mouse_1351_buttons;  // left bit 4, right bit 0, middle bit 1
extern std::atomic<uint8_t> neos_buttons;        // left bit 4
extern std::atomic<int> neos_right_button;
extern std::atomic<uint8_t> quadrature_buttons;  // left bit 4
extern std::atomic<int> micromys_pending_notches;  // +2 per notch up, -2 down

void mouse_set_bit(std::atomic<uint8_t> &byte, uint8_t bit, int pressed);

// Registration of the devices with the control ports.
int mouse_1351_register(void);
int mouse_neos_register(void);
int mouse_quadrature_register(void);
// NEOS: the host position's halves when the mouse was last enabled.
void mouse_neos_capture_origin(void);
void mouse_neos_init(long clock_rate);
void mouse_neos_set_clock_rate(long clock_rate);
void mouse_quadrature_init(void);
void mouse_smart_shutdown(void);
