// Commodore text for the Commodore fonts: PETSCII or screen codes into UTF-8
// of the fonts' private-use code points (U+E000 to U+E3FF). Each result is a
// new string of three bytes per input byte (free with lib_free).
#pragma once

char *okra_gtk3_petscii_to_utf8_c64pro(const unsigned char *text, int reverse, int lower);
char *okra_gtk3_petscii_to_utf8_c64pro_upper(const unsigned char *text, int reverse);
char *okra_gtk3_scrcode_to_utf8_c64pro(const unsigned char *text, int reverse, int lower);
char *okra_gtk3_scrcode_to_utf8_c64pro_upper(const unsigned char *text, int reverse);
char *okra_gtk3_petscii_to_utf8_petme(const unsigned char *text, int reverse, int lower);
char *okra_gtk3_petscii_to_utf8_petme_upper(const unsigned char *text, int reverse);
char *okra_gtk3_scrcode_to_utf8_petme(const unsigned char *text, int reverse, int lower);
char *okra_gtk3_scrcode_to_utf8_petme_upper(const unsigned char *text, int reverse);
char *okra_gtk3_petscii_to_utf8_petme64(const unsigned char *text, int reverse, int lower);
char *okra_gtk3_petscii_to_utf8_petme64_upper(const unsigned char *text, int reverse);
char *okra_gtk3_scrcode_to_utf8_petme64(const unsigned char *text, int reverse, int lower);
char *okra_gtk3_scrcode_to_utf8_petme64_upper(const unsigned char *text, int reverse);
