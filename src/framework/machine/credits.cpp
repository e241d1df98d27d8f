/*
 * Holds the team's names as a constant array that readers walk until the closing nullptr.
 */
#include "framework/machine/credits.h"

const char *const credits_team_members[] = {
    "Ada Lindqvist",
    "Bram Okonkwo",
    "Chiara Valdes",
    "Dmitri Harju",
    "Elif Karaca",
    "Femi Adeyemi",
    "Greta Sorensen",
    "Hiro Tanabe",
    "Ines Moreau",
    "Jonas Brandt",
    nullptr,
};
