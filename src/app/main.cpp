#include "app/CheckConfigCommand.h"
#include "app/platform/SessionProcess.h"
#include "app/SessionMain.h"
#include "app/Supervisor.h"

int main(int argc, char *argv[])
{
    // A configuration check needs neither a display nor a session.
    if (checkConfigRequested(argc, argv))
        return runCheckConfig(argc, argv);
    // The first process supervises; the session runs in the child it starts.
    if (sessionprocess::isSessionChild())
        return runSession(argc, argv);
    return runSupervisor(argc, argv);
}
