// How the monitor window shows PETSCII and screen codes: with a Commodore
// font (kind 1 "C64 Pro", 2 "PET Me", 3 "PET Me 64/128") as the font's
// private-use glyphs, else (kind 0) as ASCII; and how a selection of such
// glyphs is copied back as ASCII.
#pragma once

#include <cstdint>
#include <string>

std::string uimon_map_petscii(int font_kind, uint8_t b, bool upper_set);
std::string uimon_map_scrcode(int font_kind, uint8_t b, bool upper_set);
// The selected text as ASCII for a terminal font of this family.
std::string uimon_copy_as_ascii(const std::string &family, const std::string &utf8);
// The font kind of a font description's text form (0 for no Commodore font).
int uimon_font_kind(const std::string &font_text);
