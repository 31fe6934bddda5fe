#pragma once

// `--hash-proctor-code`: reads a code from standard input (not echoed on a terminal) and prints
// the string `proctorCode` takes. No display, no configuration, no session.
bool hashProctorCodeRequested(int argc, char *argv[]);
int runHashProctorCode();
