#include "DemoServer.h"

// Update description and installer.
void addUpdateRoutes(DemoServer &) {}
