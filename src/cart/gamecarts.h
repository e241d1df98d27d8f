// The smaller bank-switching game cartridges: Fun Play, Super Games, C64
// Games System, Dinamic and Magic Desk 16K. Each module keeps its own file;
// they share this header of entry points.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

#define GAMECART_ENTRIES(prefix)                                   \
    int prefix##_bin_attach(const char *filename, uint8_t *rawcart); \
    int prefix##_crt_attach(FILE *fd, uint8_t *rawcart);           \
    void prefix##_attach_setup(const uint8_t *rawcart);            \
    void prefix##_config_init(void);                               \
    void prefix##_detach(void);                                    \
    int prefix##_snapshot_write_module(struct snapshot_s *s);      \
    int prefix##_snapshot_read_module(struct snapshot_s *s);       \
    int prefix##_dump(void);

GAMECART_ENTRIES(funplay)
GAMECART_ENTRIES(supergames)
GAMECART_ENTRIES(c64gs)
GAMECART_ENTRIES(dinamic)
GAMECART_ENTRIES(magicdesk16)

#undef GAMECART_ENTRIES

// Silverrock 128 and RGCD, with RGCD's setting, options and reset.
#define GAMECART_ENTRIES2(prefix)                                  \
    int prefix##_bin_attach(const char *filename, uint8_t *rawcart); \
    void prefix##_attach_setup(const uint8_t *rawcart);            \
    void prefix##_config_init(void);                               \
    void prefix##_detach(void);                                    \
    int prefix##_snapshot_write_module(struct snapshot_s *s);      \
    int prefix##_snapshot_read_module(struct snapshot_s *s);       \
    int prefix##_dump(void);

GAMECART_ENTRIES2(silverrock)
GAMECART_ENTRIES2(rgcd)

#undef GAMECART_ENTRIES2

int silverrock_crt_attach(FILE *fd, uint8_t *rawcart);
int rgcd_crt_attach(FILE *fd, uint8_t *rawcart, int subtype);
void rgcd_reset(void);
int rgcd_resources_init(void);
int rgcd_cmdline_options_init(void);
