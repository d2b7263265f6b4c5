// The game's entry: everything happens in the shell.
#include "shell/shell.h"

int main() { return RunGame(); }
