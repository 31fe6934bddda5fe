#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QScrollArea;

// The dark two-row chrome over the top of the web view: action buttons above, a scrollable strip
// of tracker views below. Shown while the pointer is at the top edge or over it, or from the
// keyboard (SessionToolbar).
class ToolbarOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit ToolbarOverlay(QWidget *parent);

    QPushButton *addButton(const QString &text);
    void addSeparator();
    void addStretch();
    QPushButton *addViewButton(const QString &text);

    QHBoxLayout *actionRow = nullptr;
    QHBoxLayout *viewRow = nullptr;
    QScrollArea *viewScroller = nullptr;

    // The object name of the dividers (a screen reader hears them as separators).
    static constexpr const char *separatorName = "toolbarSeparator";

    static QString styleSheetText();
    // The ring around the focused control of the toolbar and the info panel.
    static QColor focusRingColor();
    // What a screen reader calls a button labelled "← Back": "Back".
    static QString spokenName(const QString &label);
    // Sets the label and the name read for it together.
    static void setButtonText(QPushButton *button, const QString &text);
    // (view id, label) of the tracker application, in button order.
    static const QList<QPair<QString, QString>> &trackerViews();
    static QString switchViewScript(const QString &viewId);
    // The pointer (in view coordinates) is at the top seven pixel rows of the view, or over the
    // visible toolbar, edges included.
    static bool revealWanted(const QPoint &pointer, int viewWidth, bool toolbarVisible,
                             const QRect &toolbarGeometry);
};
