// ROM-set file helpers shared with the tests and the fuzz target.
#pragma once

#include <cstdio>
#include <string>

// One whole line without its LF or CR LF; false at the end of the file.
bool romset_read_line(FILE *f, std::string &line);
// Parses archive text into the archive in memory; -1 on a parse error (the
// sets before it stay). first_name (may be NULL) gets the first set's name.
int romset_archive_parse(FILE *f, std::string *first_name);
// Writes text to a temporary file beside filename and renames it over it.
int romset_write_file_atomic(const char *filename, const std::string &text);
