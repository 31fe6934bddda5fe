#pragma once

// The program's first process: runs the session as a child, logs and restarts it when it crashes,
// and passes the session's own exit code on. Never brings up the web engine.
int runSupervisor(int argc, char **argv);
