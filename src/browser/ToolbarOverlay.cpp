/*
 * Lays out two rows of buttons over a web view and supplies the helpers that decide when to show
 * them and what a view button runs. The constructor creates both rows without buttons, and callers
 * then fill them through the add functions, so buttons appear in the order of the calls. The
 * static functions keep no widget state: they turn a view id into page script, or a pointer
 * position into a yes or no, and leave acting on it to the caller.
 */
#include "browser/ToolbarOverlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

ToolbarOverlay::ToolbarOverlay(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(88);
    // A plain QWidget subclass paints its style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(styleSheetText());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *actions = new QWidget(this);
    actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(10, 4, 10, 2);
    actionRow->setSpacing(2);
    column->addWidget(actions);

    viewScroller = new QScrollArea(this);
    viewScroller->setWidgetResizable(true);
    viewScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip takes 38 of the fixed 88 pixels, which leaves 50 for the action row; a change to
    // one height shifts the other row.
    viewScroller->setFixedHeight(38);
    auto *views = new QWidget(viewScroller);
    viewRow = new QHBoxLayout(views);
    viewRow->setContentsMargins(10, 2, 10, 4);
    viewRow->setSpacing(2);
    // This stretch stays the last item of the row and pushes the view buttons to the left.
    // addViewButton() counts on it being there.
    viewRow->addStretch();
    // The strip already has its layout at this point; a layout given to it after setWidget() could
    // leave the strip invisible.
    viewScroller->setWidget(views);
    column->addWidget(viewScroller);
}

QPushButton *ToolbarOverlay::addButton(const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setCursor(Qt::PointingHandCursor);
    actionRow->addWidget(button);
    return button;
}

void ToolbarOverlay::addSeparator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 50); margin: 8px 6px;"));
    actionRow->addWidget(line);
}

void ToolbarOverlay::addStretch()
{
    actionRow->addStretch(0);
}

QPushButton *ToolbarOverlay::addViewButton(const QString &text)
{
    auto *button = new QPushButton(text, viewScroller->widget());
    button->setCursor(Qt::PointingHandCursor);
    // The button's own sheet wins over the overlay's for font size and padding, while colour,
    // hover and pressed looks still come from styleSheetText().
    button->setStyleSheet(QStringLiteral("font-size: 12px; padding: 5px 10px;"));
    // Inserts just before the trailing stretch. With no buttons yet the count is 1 and the index
    // 0; with two buttons the count is 3 and the index 2, after both of them.
    viewRow->insertWidget(viewRow->count() - 1, button);
    return button;
}

QString ToolbarOverlay::styleSheetText()
{
    return QStringLiteral(
        "ToolbarOverlay { background-color: rgba(18, 18, 20, 235); }"
        "QPushButton { color: #eee; background: transparent; border: none;   padding: 6px 12px; font-size: "
        "13px; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 30); border-radius: 5px; }"
        "QPushButton:pressed { background: rgba(255, 255, 255, 55); border-radius: 5px; }"
        "QScrollArea { border: none; background: transparent; }"
        "QScrollArea QWidget { background: transparent; }"
        "QScrollBar:horizontal { height: 6px; background: transparent; }"
        "QScrollBar::handle:horizontal { background: rgba(255,255,255,60); border-radius: 3px; }");
}

const QList<QPair<QString, QString>> &ToolbarOverlay::trackerViews()
{
    static const QList<QPair<QString, QString>> views = {
        {QStringLiteral("dashboard"), QStringLiteral("Today")},
        {QStringLiteral("tracker"), QStringLiteral("Tracker")},
        {QStringLiteral("practice"), QStringLiteral("Practice")},
        {QStringLiteral("exam"), QStringLiteral("Exam")},
        {QStringLiteral("profile"), QStringLiteral("Profile")},
        {QStringLiteral("analytics"), QStringLiteral("Interview Analytics")},
        {QStringLiteral("revision"), QStringLiteral("Revision")},
        {QStringLiteral("mostasked"), QStringLiteral("Most Asked")},
        {QStringLiteral("studyplan"), QStringLiteral("Study Plan")},
        {QStringLiteral("dsaplaybook"), QStringLiteral("Playbook")},
        {QStringLiteral("notes"), QStringLiteral("Notes")},
        {QStringLiteral("interview"), QStringLiteral("Interview")},
        {QStringLiteral("systemdesign"), QStringLiteral("System Design")},
        {QStringLiteral("learn"), QStringLiteral("Learn")},
        {QStringLiteral("puzzles"), QStringLiteral("Puzzles")},
        {QStringLiteral("spotify"), QStringLiteral("Spotify")},
        {QStringLiteral("codeforces"), QStringLiteral("Codeforces")},
        {QStringLiteral("map"), QStringLiteral("Map")},
    };
    return views;
}

QString ToolbarOverlay::switchViewScript(const QString &viewId)
{
    // The guard before && makes the script do nothing on a page that does not define __trackerNav,
    // instead of raising a script error there.
    return QStringLiteral("window.__trackerNav && window.__trackerNav.switchView('%1');").arg(viewId);
}

bool ToolbarOverlay::revealWanted(const QPoint &pointer, int viewWidth, bool toolbarVisible,
                                  const QRect &toolbarGeometry)
{
    // The right edge is exclusive: in a view 1000 pixels wide, x = 999 counts and x = 1000 does
    // not.
    const bool atTopEdge =
        pointer.x() >= 0 && pointer.x() < viewWidth && pointer.y() >= 0 && pointer.y() <= 6;
    // A hidden widget keeps its geometry, so visibility has to be tested as well. Otherwise a
    // pointer at y = 60 would bring back an 88-pixel toolbar that is not on screen.
    const bool overToolbar = toolbarVisible && toolbarGeometry.contains(pointer);
    return atTopEdge || overToolbar;
}
