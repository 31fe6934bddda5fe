#include "browser/ToolbarOverlay.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

ToolbarOverlay::ToolbarOverlay(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(88);
    // A plain QWidget subclass paints its style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(styleSheetText());
    setAccessibleName(QStringLiteral("Toolbar"));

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
    viewScroller->setFixedHeight(38);
    viewScroller->setAccessibleName(QStringLiteral("Tracker views"));
    // Tab goes from button to button; the strip itself is no stop.
    viewScroller->setFocusPolicy(Qt::NoFocus);
    viewScroller->horizontalScrollBar()->setAccessibleName(QStringLiteral("Scroll tracker views"));
    auto *views = new QWidget(viewScroller);
    viewRow = new QHBoxLayout(views);
    viewRow->setContentsMargins(10, 2, 10, 4);
    viewRow->setSpacing(2);
    viewRow->addStretch();
    viewScroller->setWidget(views);
    column->addWidget(viewScroller);

    // Space presses the focused button, as everywhere; Return and Enter do it too here, as on a
    // page's links, which is what the candidate is used to.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *press =
            new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(press, &QShortcut::activated, this, [this] {
            auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
            if (button && isAncestorOf(button))
                button->animateClick();
        });
    }
}

QString ToolbarOverlay::spokenName(const QString &label)
{
    // The leading symbol is decoration; a screen reader says the word after it.
    const int space = int(label.indexOf(QLatin1Char(' ')));
    const bool symbolFirst = !label.isEmpty() && !label.at(0).isLetterOrNumber();
    return symbolFirst && space > 0 && space < 3 ? label.mid(space + 1) : label;
}

void ToolbarOverlay::setButtonText(QPushButton *button, const QString &text)
{
    button->setText(text);
    button->setAccessibleName(spokenName(text));
}

QPushButton *ToolbarOverlay::addButton(const QString &text)
{
    auto *button = new QPushButton(this);
    setButtonText(button, text);
    button->setCursor(Qt::PointingHandCursor);
    actionRow->addWidget(button);
    return button;
}

void ToolbarOverlay::addSeparator()
{
    auto *line = new QFrame(this);
    line->setObjectName(QLatin1String(separatorName));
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
    auto *button = new QPushButton(viewScroller->widget());
    setButtonText(button, text);
    button->setCursor(Qt::PointingHandCursor);
    // The 2 px ring border of the toolbar's sheet is part of the size.
    button->setStyleSheet(QStringLiteral("font-size: 12px; padding: 3px 8px;"));
    viewRow->insertWidget(viewRow->count() - 1, button);
    return button;
}

QString ToolbarOverlay::styleSheetText()
{
    // Opaque, so the page never shows through the labels. Every button keeps a transparent 2 px
    // border that turns into the focus ring, so moving the focus shifts nothing; the ring replaces
    // the style's dotted focus outline.
    return QStringLiteral(
               "ToolbarOverlay { background-color: rgb(18, 18, 20); }"
               "QPushButton { color: #eee; background: transparent; border: 2px solid transparent; "
               "border-radius: 5px; padding: 4px 10px; font-size: 13px; outline: none; }"
               "QPushButton:hover { background: rgba(255, 255, 255, 30); }"
               "QPushButton:pressed { background: rgba(255, 255, 255, 55); }"
               "QPushButton:focus { border-color: %1; }"
               "QScrollArea { border: none; background: transparent; }"
               "QScrollArea QWidget { background: transparent; }"
               "QScrollBar:horizontal { height: 6px; background: transparent; }"
               "QScrollBar::handle:horizontal { background: rgba(255,255,255,60); border-radius: 3px; }")
        .arg(focusRingColor().name());
}

QColor ToolbarOverlay::focusRingColor()
{
    // 7:1 against the toolbar's and the info panel's dark backgrounds.
    return QColor(0x4d, 0xa3, 0xff);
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
