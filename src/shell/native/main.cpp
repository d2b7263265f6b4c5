// The game's entry: everything happens in the shell.
#include "shell/launch.h"

int main(int argc, char** argv) { return RunGameFromCommandLine(argc, argv); }
