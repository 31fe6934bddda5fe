#pragma once

// `--check-config [--config PATH]`: judges the configuration without a display or a session.
bool checkConfigRequested(int argc, char *argv[]);
int runCheckConfig(int argc, char *argv[]);
