/*
 * Tests the toolbar, the focus overlay and the sign-in dialog on their own, without a main window.
 * Toolbar tests read the widget tree, the layouts and rendered pixels. Where the countdown
 * matters, overlay tests stop the one-second timer and call tick() by hand, so minutes pass at
 * once; page time is moved by a ManualClock that has to exist before the overlay. The sign-in
 * dialog blocks its caller, so those tests arrange the user's actions through whenDialogShows()
 * first and read the outputs afterwards. A method ending in _data fills the table for the test of
 * the same name, which runs once per row.
 */
#include "browser/SignInDialog.h"
#include "browser/ToolbarOverlay.h"
#include "focus/FocusOverlay.h"
#include "ManualClock.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <QVBoxLayout>

#include <functional>

namespace {

// Runs `act` on the sign-in dialog once it is the active modal widget.
void whenDialogShows(const std::function<void(SignInDialog *)> &act)
{
    // Created without a parent and left running, because the caller still has to enter the
    // blocking call that opens the dialog. Until then activeModalWidget() gives no sign-in dialog
    // and a timeout does nothing.
    auto *timer = new QTimer();
    timer->setInterval(20);
    // `act` is captured by copy: the caller's function object is a temporary that is gone when the
    // timeout fires. With the timer as context object the connection ends with the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (auto *dialog = qobject_cast<SignInDialog *>(QApplication::activeModalWidget())) {
            // Stopped before `act` runs, so that events handled inside `act` can't start it a
            // second time. The timer is still emitting here, hence deleteLater() and not delete.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Looks for one clearly green pixel; smoothed letter edges may miss the limits. QRect::bottom()
// and right() are the last row and column inside, so the loops include them. A pixel of (90, 200,
// 120) counts, as 200 > 150 and 200 > 160; a grey (200, 200, 200) fails on 200 > 260.
bool hasGreenText(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 40)
                return true;
        }
    }
    return false;
}

QImage renderedOverlay(FocusOverlay &overlay)
{
    // The white ground stays wherever the overlay paints nothing. DrawChildren without
    // DrawWindowBackground keeps render() from filling it first, so callers can test for white
    // beside the badge.
    QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// Has no fields, so the tests share no state through it. A test declares the parent widget before
// its child: locals are destroyed in reverse, and the child must be gone before the parent would
// delete it too.
class FocusWidgetsTest : public QObject
{
    Q_OBJECT
private slots:
    void toolbarTree();
    void toolbarRowsKeepOrder();
    void toolbarSpokenNames_data();
    void toolbarSpokenNames();
    void toolbarPaintsItsBackground();
    void toolbarLowerRowScrolls();
    void overlayConstruction();
    void overlayOneMinuteExample();
    void overlayPauseAndSkip();
    void overlayPageTimer();
    void overlayBadgeGeometry();
    void overlayPaintsBadgeOnly();
    void overlayBadgeShowsEachChange_data();
    void overlayBadgeShowsEachChange();
    void signInTexts_data();
    void signInTexts();
    void signInReturnsTypedTexts();
    void signInCancelKeepsOutputs_data();
    void signInCancelKeepsOutputs();
    void signInEmptyFieldsAreAnAnswer();
};

// Pins the tree that the other toolbar tests build on: two rows without margin or spacing in 88
// fixed pixels. The scroller takes 38 of them, which leaves 88 - 38 = 50 for the action row.
void FocusWidgetsTest::toolbarTree()
{
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    QCOMPARE(toolbar.height(), 88);
    QCOMPARE(toolbar.minimumHeight(), 88);
    QCOMPARE(toolbar.maximumHeight(), 88);
    const QString styleSheet = QStringLiteral(
        "ToolbarOverlay { background-color: rgb(18, 18, 20); }QPushButton { color: #eee; background: "
        "transparent; border: 2px solid transparent; border-radius: 5px; padding: 4px 10px; font-size: 13px; "
        "outline: none; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 30); }QPushButton:pressed { background: "
        "rgba(255, 255, 255, 55); }QPushButton:focus { border-color: #4da3ff; }QScrollArea { border: none; "
        "background: transparent; }QScrollArea QWidget { background: transparent; }QScrollBar:horizontal { "
        "height: 6px; background: transparent; }QScrollBar::handle:horizontal { background: "
        "rgba(255,255,255,60); border-radius: 3px; }");
    QCOMPARE(toolbar.styleSheet(), styleSheet);

    auto *column = qobject_cast<QVBoxLayout *>(toolbar.layout());
    QVERIFY(column);
    QCOMPARE(column->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(column->spacing(), 0);
    QCOMPARE(column->count(), 2);
    QWidget *actions = column->itemAt(0)->widget();
    // The null check has to come first: a cast of a null pointer gives null, and the negated cast
    // alone would let a missing widget pass.
    QVERIFY(actions && !qobject_cast<QScrollArea *>(actions));
    QCOMPARE(actions->layout(), toolbar.actionRow);
    QCOMPARE(toolbar.actionRow->contentsMargins(), QMargins(10, 4, 10, 2));
    QCOMPARE(toolbar.actionRow->spacing(), 2);

    auto *scroller = qobject_cast<QScrollArea *>(column->itemAt(1)->widget());
    QVERIFY(scroller);
    QCOMPARE(scroller->parent(), &toolbar);
    QVERIFY(scroller->widgetResizable());
    QCOMPARE(scroller->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(scroller->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(scroller->maximumHeight(), 38);
    QCOMPARE(scroller->minimumHeight(), 38);
    QCOMPARE(scroller->widget()->layout(), toolbar.viewRow);
    QCOMPARE(toolbar.viewRow->contentsMargins(), QMargins(10, 2, 10, 4));
    QCOMPARE(toolbar.viewRow->spacing(), 2);
    QCOMPARE(toolbar.viewRow->count(), 1);
    QVERIFY(toolbar.viewRow->itemAt(0)->spacerItem());
}

// Action items land in call order. View buttons do too, but in front of the spacer that the row
// holds from the start: after two of them it reads button, button, spacer, which keeps them to the
// left.
void FocusWidgetsTest::toolbarRowsKeepOrder()
{
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    QPushButton *first = toolbar.addButton(QStringLiteral("A"));
    toolbar.addSeparator();
    toolbar.addStretch();
    QPushButton *last = toolbar.addButton(QStringLiteral("B"));
    QVERIFY(toolbar.isAncestorOf(first));
    QCOMPARE(first->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(toolbar.actionRow->count(), 4);
    QCOMPARE(toolbar.actionRow->itemAt(0)->widget(), first);
    auto *line = qobject_cast<QFrame *>(toolbar.actionRow->itemAt(1)->widget());
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::VLine);
    QCOMPARE(line->objectName(), QLatin1String(ToolbarOverlay::separatorName));
    QCOMPARE(line->styleSheet(), QStringLiteral("color: rgba(255, 255, 255, 50); margin: 8px 6px;"));
    QVERIFY(toolbar.actionRow->itemAt(2)->spacerItem());
    QCOMPARE(toolbar.actionRow->stretch(2), 0);
    QCOMPARE(toolbar.actionRow->itemAt(3)->widget(), last);

    QPushButton *v1 = toolbar.addViewButton(QStringLiteral("Today"));
    QPushButton *v2 = toolbar.addViewButton(QStringLiteral("Tracker"));
    QCOMPARE(v1->parent(), toolbar.viewScroller->widget());
    QCOMPARE(v1->styleSheet(), QStringLiteral("font-size: 12px; padding: 3px 8px;"));
    QCOMPARE(v1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(toolbar.viewRow->count(), 3);
    QCOMPARE(toolbar.viewRow->itemAt(0)->widget(), v1);
    QCOMPARE(toolbar.viewRow->itemAt(1)->widget(), v2);
    QVERIFY(toolbar.viewRow->itemAt(2)->spacerItem());
}

// The spoken name drops a leading symbol and the space after it. The last two rows set the limits:
// a label that starts with a word keeps it, even when the word is the single letter of "A Tour",
// which has the same shape as a symbol and a space.
void FocusWidgetsTest::toolbarSpokenNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("arrow") << QStringLiteral("\u2190 Back") << QStringLiteral("Back");
    // This symbol takes two UTF-16 units in a QString, so a rule that cuts one unit and a space
    // would leave half of it behind.
    QTest::newRow("symbol outside the basic plane")
        << QStringLiteral("\U0001F4AC ChatGPT") << QStringLiteral("ChatGPT");
    QTest::newRow("several words") << QStringLiteral("\u21BB Check for updates")
                                   << QStringLiteral("Check for updates");
    QTest::newRow("no symbol") << QStringLiteral("Interview Analytics")
                               << QStringLiteral("Interview Analytics");
    QTest::newRow("short first word") << QStringLiteral("A Tour") << QStringLiteral("A Tour");
}

void FocusWidgetsTest::toolbarSpokenNames()
{
    QFETCH(QString, label);
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    QCOMPARE(toolbar.accessibleName(), QStringLiteral("Toolbar"));
    QPushButton *action = toolbar.addButton(label);
    QPushButton *view = toolbar.addViewButton(label);
    QCOMPARE(action->text(), label);
    QTEST(action->accessibleName(), "name");
    QTEST(view->accessibleName(), "name");
    ToolbarOverlay::setButtonText(action, QStringLiteral("\u25B6 Resume"));
    QCOMPARE(action->accessibleName(), QStringLiteral("Resume"));
}

// Reads rendered pixels because a QWidget subclass can carry a background in its style sheet and
// still not paint it. (300, 80) lies inside the 88-pixel toolbar and must be near rgb(18, 18, 20);
// (300, 150) lies below it, on the white parent.
void FocusWidgetsTest::toolbarPaintsItsBackground()
{
    QWidget parent;
    parent.resize(600, 200);
    parent.setStyleSheet(QStringLiteral("background: white;"));
    ToolbarOverlay toolbar(&parent);
    toolbar.setGeometry(0, 0, 600, 88);
    toolbar.addButton(QStringLiteral("x"));
    const QImage image = parent.grab().toImage();
    const QColor inside = image.pixelColor(300, 80);
    QVERIFY2(inside.red() < 40 && inside.green() < 40 && inside.blue() < 40, qPrintable(inside.name()));
    const QColor below = image.pixelColor(300, 150);
    QVERIFY(below.red() > 200);
}

// Puts the tracker views into 300 pixels so that they overflow. A maximum above 0 means the
// content is wider than the viewport, and the bar's 6 pixels come from the style sheet that
// toolbarTree() pins.
void FocusWidgetsTest::toolbarLowerRowScrolls()
{
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    for (const auto &view : ToolbarOverlay::trackerViews())
        toolbar.addViewButton(view.second);
    toolbar.setGeometry(0, 0, 300, 88);
    parent.resize(300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QScrollBar *bar = toolbar.viewScroller->horizontalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->height(), 6);
}

// The countdown runs from construction on, with no start call, so tests that tick by hand must
// stop tickTimer first. Mouse events pass through to what lies below the overlay.
void FocusWidgetsTest::overlayConstruction()
{
    QWidget parent;
    FocusOverlay overlay(50, 10, &parent);
    QVERIFY(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(overlay.testAttribute(Qt::WA_NoSystemBackground));
    QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(overlay.tickTimer->isActive());
    QCOMPARE(overlay.tickTimer->interval(), 1000);
    QVERIFY(!overlay.tickTimer->isSingleShot());
    QCOMPARE(overlay.tickTimer->parent(), &overlay);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  50:00"));
    QVERIFY(!overlay.isPaused());
    QVERIFY(!overlay.isOnBreak());
}

// One minute takes 61 ticks: 60 bring 01:00 down to 00:00 without a switch, and the next one
// changes phase and shows the full time of the new one. The signal's argument is true on entering
// a break and false on entering focus.
void FocusWidgetsTest::overlayOneMinuteExample()
{
    QWidget parent;
    FocusOverlay overlay(1, 1, &parent);
    overlay.tickTimer->stop();
    QSignalSpy spy(&overlay, &FocusOverlay::phaseChanged);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  01:00"));
    for (int i = 0; i < 60; ++i)
        overlay.tick();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  00:00"));
    QCOMPARE(spy.count(), 0);
    overlay.tick();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Break  01:00"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    for (int i = 0; i < 61; ++i)
        overlay.tick();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  01:00"));
}

// 25 minutes are 1500 seconds, so one tick leaves 1499, shown as 24:59, and the 30 ticks during
// the pause take nothing off. Skipping while paused changes the phase but keeps the pause; ticks
// count again after the second togglePause().
void FocusWidgetsTest::overlayPauseAndSkip()
{
    QWidget parent;
    FocusOverlay overlay(25, 10, &parent);
    overlay.tickTimer->stop();
    QSignalSpy spy(&overlay, &FocusOverlay::phaseChanged);
    overlay.tick();
    overlay.togglePause();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  24:59 (paused)"));
    for (int i = 0; i < 30; ++i)
        overlay.tick();
    QCOMPARE(overlay.remaining(), qint64(1499));
    overlay.skipPhase();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(overlay.isPaused());
    QCOMPARE(overlay.firstLine(), QStringLiteral("Break  10:00 (paused)"));
    overlay.togglePause();
    overlay.tick();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Break  09:59"));
    overlay.skipPhase();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  25:00"));
}

void FocusWidgetsTest::overlayPageTimer()
{
    ManualClock clock;
    // Starts the clock away from zero. Page time must count from the overlay's construction;
    // counted from the clock's zero, 1000 seconds would show as 16:40.
    clock.advanceMs(1000000);
    QWidget parent;
    FocusOverlay overlay(50, 10, &parent);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:00"));
    // Fractions of a second are cut off: 61999 ms give 01:01. The next step brings the total to
    // exactly 3600000 ms, where the hours field appears.
    clock.advanceMs(61999);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 01:01"));
    clock.advanceMs(3600000 - 61999);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 1:00:00"));
    overlay.resetPageTimer();
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:00"));
    clock.advanceMs(999);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:00"));
    clock.advanceMs(1);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:01"));
}

void FocusWidgetsTest::overlayBadgeGeometry()
{
    // Holds the page line still, so that the text measured here is the text badgeRect() measures.
    ManualClock clock;
    QWidget parent;
    FocusOverlay overlay(50, 10, &parent);
    overlay.resize(1000, 700);

    QFont bold = overlay.font();
    bold.setPixelSize(14);
    bold.setWeight(QFont::Bold);
    const QFontMetrics metrics(bold);
    QFont small = bold;
    small.setPixelSize(11);
    small.setWeight(QFont::Normal);

    // The page line is the longer one: it sizes the badge in the bold 14-pixel font.
    const QString first = overlay.firstLine();
    const QString second = overlay.secondLine();
    QVERIFY(metrics.horizontalAdvance(second) > metrics.horizontalAdvance(first));
    // 12 pixels of padding on either side, 16 to the window's top and right. With a text of 200
    // pixels w is 224 and the badge starts at 1000 - 224 - 16 = 760.
    const int w = metrics.horizontalAdvance(second) + 24;
    // Makes sure the two fonts differ in width here; otherwise the comparison below could not tell
    // which one sized the badge.
    QVERIFY(w != QFontMetrics(small).horizontalAdvance(second) + 24);
    QCOMPARE(overlay.badgeRect(), QRect(1000 - w - 16, 16, w, 52));

    // A paused first line outgrows it.
    overlay.togglePause();
    const QString longFirst = overlay.firstLine();
    QVERIFY(metrics.horizontalAdvance(longFirst) > metrics.horizontalAdvance(second));
    QCOMPARE(overlay.badgeRect().width(), metrics.horizontalAdvance(longFirst) + 24);
    QCOMPARE(overlay.badgeRect().right(), 1000 - 16 - 1);
}

void FocusWidgetsTest::overlayPaintsBadgeOnly()
{
    QWidget parent;
    FocusOverlay overlay(1, 1, &parent);
    overlay.tickTimer->stop();
    overlay.resize(500, 300);
    QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRect badge = overlay.badgeRect();
    QCOMPARE(image.pixelColor(10, 10).alpha(), 0);
    QCOMPARE(image.pixelColor(250, 200).alpha(), 0);
    // Three pixels in and halfway down lies within the 12-pixel padding, so the sample hits the
    // fill and no letter.
    const QColor fill = image.pixelColor(badge.left() + 3, badge.center().y());
    // Opaque, so the page never shows through the badge's text.
    QVERIFY2(fill.alpha() == 255, qPrintable(QString::number(fill.alpha())));
    QVERIFY(fill.red() < 40);
    // Rounded corner: the very corner pixel stays see-through.
    QVERIFY(image.pixelColor(badge.topLeft()).alpha() < 100);
    const QRect firstLineArea = badge.adjusted(12, 6, -12, -26);
    QVERIFY(!hasGreenText(image, firstLineArea));

    overlay.skipPhase();
    image.fill(Qt::transparent);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QVERIFY(hasGreenText(image, overlay.badgeRect().adjusted(12, 6, -12, -26)));
    QVERIFY(!hasGreenText(image, overlay.badgeRect().adjusted(12, 26, -12, -6)));
}

void FocusWidgetsTest::overlayBadgeShowsEachChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a second passes") << "second";
    QTest::newRow("a second on the page alone") << "page";
    QTest::newRow("the minutes turn") << "minute";
    QTest::newRow("paused") << "pause";
    QTest::newRow("next phase") << "phase";
    QTest::newRow("another font") << "font";
    QTest::newRow("wider window") << "resize";
}

// The badge drawn before the change must not be what is shown after it: the overlay that painted
// before shows exactly what a new overlay in the same state shows.
void FocusWidgetsTest::overlayBadgeShowsEachChange()
{
    QFETCH(QString, change);
    ManualClock clock;
    const auto apply = [&change](FocusOverlay &overlay) {
        if (change == QLatin1String("pause")) {
            overlay.togglePause();
        } else if (change == QLatin1String("phase")) {
            overlay.skipPhase();
        } else if (change == QLatin1String("font")) {
            QFont italic = overlay.font();
            italic.setItalic(true);
            // Spacing widens the text whether or not the font has an italic face, so the badge has
            // to be measured again and not just redrawn.
            italic.setLetterSpacing(QFont::AbsoluteSpacing, 2);
            overlay.setFont(italic);
        } else if (change == QLatin1String("resize")) {
            overlay.resize(620, 300);
        } else if (change == QLatin1String("page")) {
            // The countdown's tick has not come yet.
            overlay.update();
        } else {
            overlay.tick();
        }
    };
    QWidget parent;
    // Two overlays go through the same changes, but just one of them has painted before. If it
    // kept anything from the old badge, its picture would differ from the other's at the end.
    FocusOverlay painted(50, 10, &parent);
    FocusOverlay fresh(50, 10, &parent);
    for (FocusOverlay *overlay : {&painted, &fresh}) {
        overlay->tickTimer->stop();
        overlay->resize(500, 300);
    }
    const QImage before = renderedOverlay(painted);

    // Only the rows about time let it pass: the others change one thing alone.
    if (change == QLatin1String("second") || change == QLatin1String("page"))
        clock.advanceMs(1000);
    else if (change == QLatin1String("minute"))
        clock.advanceMs(60000);
    for (FocusOverlay *overlay : {&painted, &fresh}) {
        // 59 ticks here and one in apply() make 60, so both lines turn a minute: 50:00 becomes
        // 49:00 while the clock moves on by 60000 ms.
        if (change == QLatin1String("minute")) {
            for (int i = 0; i < 59; ++i)
                overlay->tick();
        }
        apply(*overlay);
    }
    const QImage after = renderedOverlay(painted);
    QVERIFY(after != before);
    // Where the geometry says, and nowhere else.
    const QRect badge = painted.badgeRect();
    QCOMPARE(after.pixelColor(badge.left() + 3, badge.center().y()).alpha(), 255);
    QVERIFY(after.pixelColor(badge.left() + 3, badge.center().y()).red() < 120);
    QCOMPARE(after.pixelColor(badge.left() - 2, badge.center().y()), QColor(Qt::white));
    QCOMPARE(after.pixelColor(badge.right() + 2, badge.center().y()), QColor(Qt::white));
    QCOMPARE(fresh.firstLine(), painted.firstLine());
    QCOMPARE(fresh.secondLine(), painted.secondLine());
    QCOMPARE(renderedOverlay(fresh), after);
}

void FocusWidgetsTest::signInTexts_data()
{
    QTest::addColumn<QString>("realm");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("no realm") << QString() << "This site requires a login:";
    QTest::newRow("realm") << "Corp Portal"
                           << "Corp Portal requires a login:";
    // Tags and a "%1" in the realm must come through as they are: the name is neither rendered as
    // markup nor used as a format.
    QTest::newRow("markup realm") << "<b>x</b> %1"
                                  << "<b>x</b> %1 requires a login:";
}

void FocusWidgetsTest::signInTexts()
{
    QFETCH(QString, realm);
    QWidget parent;
    SignInDialog dialog(&parent, realm);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sign in"));
    QVERIFY(dialog.isModal());
    QTEST(dialog.promptLabel->text(), "prompt");
    QCOMPARE(dialog.promptLabel->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.passwordField->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.userField->echoMode(), QLineEdit::Normal);

    auto *form = qobject_cast<QFormLayout *>(dialog.layout());
    QVERIFY(form);
    QCOMPARE(form->rowCount(), 4);
    QCOMPARE(form->itemAt(0, QFormLayout::SpanningRole)->widget(), dialog.promptLabel);
    auto *userLabel = qobject_cast<QLabel *>(form->itemAt(1, QFormLayout::LabelRole)->widget());
    auto *passwordLabel = qobject_cast<QLabel *>(form->itemAt(2, QFormLayout::LabelRole)->widget());
    QVERIFY(userLabel && passwordLabel);
    QCOMPARE(userLabel->text(), QStringLiteral("Username:"));
    QCOMPARE(passwordLabel->text(), QStringLiteral("Password:"));
    QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), dialog.userField);
    QCOMPARE(form->itemAt(2, QFormLayout::FieldRole)->widget(), dialog.passwordField);
    QCOMPARE(dialog.userField->accessibleName(), QStringLiteral("Username"));
    QCOMPARE(dialog.passwordField->accessibleName(), QStringLiteral("Password"));
    auto *buttons = qobject_cast<QDialogButtonBox *>(form->itemAt(3, QFormLayout::SpanningRole)->widget());
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // What is typed into the password field is not what is drawn.
    dialog.passwordField->setText(QStringLiteral("hunter2"));
    QCOMPARE(dialog.passwordField->displayText() == QStringLiteral("hunter2"), false);
}

// The actions are arranged first because showSignInDialog() returns when the dialog closes. Blanks
// around the texts must survive, Return in the password field confirms, and the starting values
// "old" prove that both outputs are written.
void FocusWidgetsTest::signInReturnsTypedTexts()
{
    QWidget parent;
    whenDialogShows([](SignInDialog *dialog) {
        QTest::keyClicks(dialog->userField, QStringLiteral(" alice "));
        QTest::keyClicks(dialog->passwordField, QStringLiteral("p a55 "));
        QTest::keyClick(dialog->passwordField, Qt::Key_Return);
    });
    QString user = QStringLiteral("old");
    QString password = QStringLiteral("old");
    QVERIFY(showSignInDialog(&parent, QStringLiteral("Realm"), &user, &password));
    QCOMPARE(user, QStringLiteral(" alice "));
    QCOMPARE(password, QStringLiteral("p a55 "));
}

void FocusWidgetsTest::signInCancelKeepsOutputs_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "cancel";
    QTest::newRow("escape") << "escape";
    QTest::newRow("close") << "close";
}

// Three ways to leave without an answer. The fields are filled first, so the test would notice
// typed text reaching the outputs; the result is false and both keep "before".
void FocusWidgetsTest::signInCancelKeepsOutputs()
{
    QFETCH(QString, how);
    QWidget parent;
    whenDialogShows([how](SignInDialog *dialog) {
        dialog->userField->setText(QStringLiteral("typed"));
        dialog->passwordField->setText(QStringLiteral("typed"));
        if (how == QLatin1String("cancel"))
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    });
    QString user = QStringLiteral("before");
    QString password = QStringLiteral("before");
    QVERIFY(!showSignInDialog(&parent, QString(), &user, &password));
    QCOMPARE(user, QStringLiteral("before"));
    QCOMPARE(password, QStringLiteral("before"));
}

// Confirming empty fields is an answer, not a cancel: the result is true and the outputs change
// from "x" and "y" to empty.
void FocusWidgetsTest::signInEmptyFieldsAreAnAnswer()
{
    QWidget parent;
    whenDialogShows([](SignInDialog *dialog) {
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    QString user = QStringLiteral("x");
    QString password = QStringLiteral("y");
    QVERIFY(showSignInDialog(&parent, QString(), &user, &password));
    QVERIFY(user.isEmpty());
    QVERIFY(password.isEmpty());
}

// The class has Q_OBJECT in a source file, so its generated code is included below, after the
// class is complete.
QTEST_MAIN(FocusWidgetsTest)
#include "tst_focuswidgets.moc"
