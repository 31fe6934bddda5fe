#pragma once

#include "problems/ProblemEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

// LeetCode's problem-list document: only "stat_status_pairs" → "stat" and "paid_only" are read.
// `ok` tells whether at least one entry was retained.
QList<ProblemEntry> parseProblemList(const QByteArray &bytes, bool *ok);

// Indices into `problems` of the entries the search text matches, in list order, at most `limit`.
// A query matches a problem whose number is exactly the query, or whose title contains it.
QList<int> matchingProblems(const QList<ProblemEntry> &problems, const QString &searchText, int limit);

// "%1. %2", or "%1. %2 (premium)" for a paid-only problem.
QString problemItemText(const ProblemEntry &entry);
