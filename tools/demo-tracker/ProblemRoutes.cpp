#include "DemoServer.h"

// LeetCode-format problem list, problem pages and the tracker's problem API.
void addProblemRoutes(DemoServer &) {}
