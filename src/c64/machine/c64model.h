// C64 models: named bundles of the settings that describe one variant of the
// 64 (video standard, mains, CIAs, SID, board, IEC reset, ROMs, ports).
#pragma once

#define C64MODEL_C64_PAL 0
#define C64MODEL_C64C_PAL 1
#define C64MODEL_C64_OLD_PAL 2
#define C64MODEL_C64_NTSC 3
#define C64MODEL_C64C_NTSC 4
#define C64MODEL_C64_OLD_NTSC 5
#define C64MODEL_C64_PAL_N 6
#define C64MODEL_C64SX_PAL 7
#define C64MODEL_C64SX_NTSC 8
#define C64MODEL_C64_JAP 9
#define C64MODEL_C64_GS 10
#define C64MODEL_PET64_PAL 11
#define C64MODEL_PET64_NTSC 12
#define C64MODEL_ULTIMAX 13
#define C64MODEL_NUM 14
#define C64MODEL_UNKNOWN 99

// The model the current settings match: 0-13, 99 none, -1 a setting is missing.
int c64model_get(void);
// Applies a model's row (nothing for 99 or the current model).
void c64model_set(int model);
// "-model" handler.
int model_option(const char *param, void *extra_param);
// Display name of a model ("Unknown" for any other number).
const char *c64model_name(int model);
// The CIA2-present flag of the last model set (1 until a model is set).
int c64model_cia2_present(void);
