// The program's credits, shown by the start-up banner and the about box.
#pragma once

// Team members, ended by NULL.
extern const char *const credits_team_members[];
