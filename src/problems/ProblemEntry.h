#pragma once

#include <QString>

// One problem of LeetCode's problem list, in the order of the API's answer.
struct ProblemEntry
{
    int frontendId = 0;
    QString title;
    QString slug;
    bool paidOnly = false;
};
