// Pieces of the host layer shared between its own source files.
#pragma once

#include <string>

// Cache releases run by archdep_shutdown().
void archdep_paths_shutdown(void);
void archdep_program_shutdown(void);

// The temporary directory: TMPDIR (cut to 1011 characters) or "/tmp".
std::string archdep_tmp_dir(void);
void archdep_record_ui_thread(void);
