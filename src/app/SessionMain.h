#pragma once

// The session itself: process preparation, command line, configuration, the main window and its
// event loop. Returns the process exit code.
int runSession(int argc, char **argv);
