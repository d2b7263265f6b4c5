// The game's command line: the options, then the whole program.
#pragma once

#include <cstdint>

// Returns the exit code: the program's, or 2 for a bad option or a file that cannot be read
// or written (after one line on stderr); 0 after --help.
int32_t RunGameFromCommandLine(int argc, char** argv);
