#pragma once

// `--help`, `--version` and `--check-machine`: what an operator runs from a terminal, over SSH
// too. They answer on the console with no display and no session bus: a core application only.
bool consoleCommandRequested(int argc, char *argv[]);
int runConsoleCommand(int argc, char *argv[]);
