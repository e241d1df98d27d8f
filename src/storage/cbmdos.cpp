// Commodore DOS helpers. Least bodies until the parsers land.
#include "storage/cbmdos.h"

// Gives one fixed answer per function, whatever the input: both parsers return 34, no name matches
// or has wildcards, the new slot is null, and filling or freeing leaves the arguments untouched.
const char *cbmdos_error_message(int) { return "UNKNOWN ERROR NUMBER"; }
const char *cbmdos_file_type_name(unsigned int) { return "???"; }
int cbmdos_name_has_wildcards(const uint8_t *, unsigned int) { return 0; }
int cbmdos_name_matches(const uint8_t *, const uint8_t *) { return 0; }
uint8_t *cbmdos_name_slot_new(const uint8_t *, unsigned int) { return nullptr; }
void cbmdos_name_slot_fill(uint8_t *, const uint8_t *, unsigned int) {}
int cbmdos_parse_file_name(cbmdos_file_spec_t *) { return 34; }
void cbmdos_file_spec_free(cbmdos_file_spec_t *) {}
int cbmdos_parse_command(cbmdos_command_t *) { return 34; }
