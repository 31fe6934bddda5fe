#pragma once

#include <QByteArray>

// A LeetCode-format problem list ("stat_status_pairs" with every field the real API sends) of
// `count` entries, newest first; the same bytes for the same count.
QByteArray problemListJson(int count);
