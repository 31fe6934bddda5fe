#pragma once

// The problem panel's and the palette's widgets, for the tests that read them as the candidate
// does. Both classes name these structs as friends.
#include "problems/InfoOverlay.h"
#include "problems/LeetCodePalette.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

struct InfoOverlayTestAccess
{
    static bool panelOpen(InfoOverlay &o) { return o.panelOpen; }
    static QString currentSlug(InfoOverlay &o) { return o.currentSlug; }
    static QTabWidget *tabs(InfoOverlay &o) { return o.tabs; }
    static QLabel *tab(InfoOverlay &o, int index) { return qobject_cast<QLabel *>(o.tabs->widget(index)); }
    static QPushButton *closeButton(InfoOverlay &o) { return o.closeButton; }
    static QPushButton *resyncButton(InfoOverlay &o) { return o.resyncButton; }
    static QLabel *status(InfoOverlay &o) { return o.statusLabel; }
    static QLabel *similar(InfoOverlay &o) { return o.similarLabel; }
    static QLabel *prerequisites(InfoOverlay &o) { return o.prerequisitesLabel; }
};

struct LeetCodePaletteTestAccess
{
    static QLabel *status(LeetCodePalette &p) { return p.statusLabel; }
    static QLineEdit *search(LeetCodePalette &p) { return p.searchEdit; }
    static QListWidget *list(LeetCodePalette &p) { return p.resultList; }
    static int problemCount(LeetCodePalette &p) { return int(p.problems.size()); }
};
