#pragma once

#include <QByteArray>

// The demo's LeetCode-format problem list ("stat_status_pairs", newest first), the same bytes on
// every call and every run.
QByteArray demoProblemListJson();
int demoProblemCount();
