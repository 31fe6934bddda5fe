#include "app/CheckConfigCommand.h"
#include "app/ConsoleCommands.h"
#include "app/HashProctorCodeCommand.h"
#include "app/platform/SessionProcess.h"
#include "app/SessionMain.h"
#include "app/Supervisor.h"

int main(int argc, char *argv[])
{
    // Neither a configuration check nor hashing a proctor code needs a display or a session.
    if (hashProctorCodeRequested(argc, argv))
        return runHashProctorCode();
    if (checkConfigRequested(argc, argv))
        return runCheckConfig(argc, argv);
    // Nor do help, the version and the machine check: they answer on the terminal.
    if (consoleCommandRequested(argc, argv))
        return runConsoleCommand(argc, argv);
    // The first process supervises; the session runs in the child it starts.
    if (sessionprocess::isSessionChild())
        return runSession(argc, argv);
    return runSupervisor(argc, argv);
}
