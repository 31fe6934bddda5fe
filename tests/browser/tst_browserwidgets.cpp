/*
 * Pins down the look and behaviour of the toolbar and the sign-in dialog by building them off
 * screen and reading back their layouts, texts and pixels. Toolbar tests put a fresh
 * ToolbarOverlay on a throwaway parent and inspect its two rows. Dialog tests either construct
 * SignInDialog directly or go through showSignInDialog, which does not return until the dialog is
 * closed. For that second path whenDialogShows has to be called first: it arms a timer that fires
 * inside the dialog's own event loop and plays the user. Qt Test runs each _data slot before the
 * slot it is named after and repeats that test for every row.
 */
#include "browser/SignInDialog.h"
#include "browser/ToolbarOverlay.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <QVBoxLayout>

#include <functional>

namespace {

// Runs `act` on the sign-in dialog once it is the active modal widget.
void whenDialogShows(const std::function<void(SignInDialog *)> &act)
{
    // The dialog does not exist yet when this runs, so the timer polls for it every 20 ms. It
    // lives on the heap because the function returns long before the first tick that finds a
    // dialog.
    auto *timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        // The cast gives null both when nothing is modal and when the modal widget is of another
        // type; such a tick does nothing and the next one tries again.
        if (auto *dialog = qobject_cast<SignInDialog *>(QApplication::activeModalWidget())) {
            // Stopped before `act` runs: should `act` process events, another tick would find the
            // same dialog and act on it twice. The deletion is deferred because the timer is still
            // emitting the signal that led here.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

} // namespace

// The toolbar's and the sign-in dialog's widgets, built and painted off screen.
class BrowserWidgetsTest : public QObject
{
    Q_OBJECT
private slots:
    void toolbarTree();
    void toolbarRowsKeepOrder();
    void toolbarSpokenNames_data();
    void toolbarSpokenNames();
    void toolbarPaintsItsBackground();
    void toolbarLowerRowScrolls();
    void signInTexts_data();
    void signInTexts();
    void signInReturnsTypedTexts();
    void signInCancelKeepsOutputs_data();
    void signInCancelKeepsOutputs();
    void signInEmptyFieldsAreAnAnswer();
};

void BrowserWidgetsTest::toolbarTree()
{
    // The parent is declared first so that the toolbar is destroyed first and leaves its parent's
    // child list. In the other order the parent would delete a child that lives on the stack.
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    QCOMPARE(toolbar.height(), 88);
    // Equal minimum and maximum make the height fixed, so no layout can stretch or squeeze the
    // toolbar.
    QCOMPARE(toolbar.minimumHeight(), 88);
    QCOMPARE(toolbar.maximumHeight(), 88);
    // Compared character by character once the literals are joined, so a change to the toolbar's
    // sheet, even of one space, has to be repeated here.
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
    // Both rows are widgets in the column, so this check makes sure the first is the plain action
    // row and not the scroller.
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
    // With 88 pixels in all, 38 for this row and no margins or spacing in the column, 50 pixels
    // are left for the action row.
    QCOMPARE(scroller->maximumHeight(), 38);
    QCOMPARE(scroller->minimumHeight(), 38);
    QCOMPARE(scroller->widget()->layout(), toolbar.viewRow);
    QCOMPARE(toolbar.viewRow->contentsMargins(), QMargins(10, 2, 10, 4));
    QCOMPARE(toolbar.viewRow->spacing(), 2);
    // An empty view row already holds one item, the trailing spacer that keeps later buttons to
    // the left.
    QCOMPARE(toolbar.viewRow->count(), 1);
    QVERIFY(toolbar.viewRow->itemAt(0)->spacerItem());
}

// The two rows grow differently: the upper one appends whatever is added, the lower one inserts
// each button in front of its trailing spacer. Both must show the buttons in the order of the
// calls.
void BrowserWidgetsTest::toolbarRowsKeepOrder()
{
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    QPushButton *first = toolbar.addButton(QStringLiteral("A"));
    toolbar.addSeparator();
    toolbar.addStretch();
    QPushButton *last = toolbar.addButton(QStringLiteral("B"));
    QVERIFY(toolbar.isAncestorOf(first));
    QCOMPARE(first->cursor().shape(), Qt::PointingHandCursor);
    // Button, separator, stretch and button: each call adds exactly one item, which is what makes
    // the indexes below valid.
    QCOMPARE(toolbar.actionRow->count(), 4);
    QCOMPARE(toolbar.actionRow->itemAt(0)->widget(), first);
    auto *line = qobject_cast<QFrame *>(toolbar.actionRow->itemAt(1)->widget());
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::VLine);
    QCOMPARE(line->objectName(), QLatin1String(ToolbarOverlay::separatorName));
    QCOMPARE(line->styleSheet(), QStringLiteral("color: rgba(255, 255, 255, 50); margin: 8px 6px;"));
    QVERIFY(toolbar.actionRow->itemAt(2)->spacerItem());
    // A factor of 0 still gives an expanding spacer; it takes the free width as long as nothing
    // else in the row has a factor above 0.
    QCOMPARE(toolbar.actionRow->stretch(2), 0);
    QCOMPARE(toolbar.actionRow->itemAt(3)->widget(), last);

    QPushButton *v1 = toolbar.addViewButton(QStringLiteral("Today"));
    QPushButton *v2 = toolbar.addViewButton(QStringLiteral("Tracker"));
    // View buttons belong to the scroller's content widget, not to the toolbar itself; otherwise
    // they would not move when the row scrolls.
    QCOMPARE(v1->parent(), toolbar.viewScroller->widget());
    QCOMPARE(v1->styleSheet(), QStringLiteral("font-size: 12px; padding: 3px 8px;"));
    QCOMPARE(v1->cursor().shape(), Qt::PointingHandCursor);
    // Two buttons and the spacer, which has moved from index 0 to index 2.
    QCOMPARE(toolbar.viewRow->count(), 3);
    QCOMPARE(toolbar.viewRow->itemAt(0)->widget(), v1);
    QCOMPARE(toolbar.viewRow->itemAt(1)->widget(), v2);
    QVERIFY(toolbar.viewRow->itemAt(2)->spacerItem());
}

// The spoken name is the label without its leading symbol and the blank after it. The last two
// rows guard the other side: a label that begins with a word keeps it, even when that word is a
// single letter as in "A Tour".
void BrowserWidgetsTest::toolbarSpokenNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("arrow") << QStringLiteral("\u2190 Back") << QStringLiteral("Back");
    // This character takes two UTF-16 units in a QString, so looking at the first QChar alone
    // would see half a surrogate pair.
    QTest::newRow("symbol outside the basic plane")
        << QStringLiteral("\U0001F4AC ChatGPT") << QStringLiteral("ChatGPT");
    QTest::newRow("several words") << QStringLiteral("\u21BB Check for updates")
                                   << QStringLiteral("Check for updates");
    QTest::newRow("no symbol") << QStringLiteral("Interview Analytics")
                               << QStringLiteral("Interview Analytics");
    QTest::newRow("short first word") << QStringLiteral("A Tour") << QStringLiteral("A Tour");
}

void BrowserWidgetsTest::toolbarSpokenNames()
{
    QFETCH(QString, label);
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    QCOMPARE(toolbar.accessibleName(), QStringLiteral("Toolbar"));
    QPushButton *action = toolbar.addButton(label);
    QPushButton *view = toolbar.addViewButton(label);
    QCOMPARE(action->text(), label);
    // QTEST compares with the "name" column of the current row, which is why that column is not
    // fetched above.
    QTEST(action->accessibleName(), "name");
    QTEST(view->accessibleName(), "name");
    // A new text has to renew the spoken name too; in the "arrow" row the button would otherwise
    // still be announced as "Back" while showing "Resume".
    ToolbarOverlay::setButtonText(action, QStringLiteral("\u25B6 Resume"));
    QCOMPARE(action->accessibleName(), QStringLiteral("Resume"));
}

// A QWidget subclass does not draw its style sheet's background unless it takes steps to do so,
// and the white parent would then show through. This test looks at real pixels because the style
// sheet's text cannot reveal that.
void BrowserWidgetsTest::toolbarPaintsItsBackground()
{
    QWidget parent;
    parent.resize(600, 200);
    parent.setStyleSheet(QStringLiteral("background: white;"));
    ToolbarOverlay toolbar(&parent);
    toolbar.setGeometry(0, 0, 600, 88);
    toolbar.addButton(QStringLiteral("x"));
    // grab() renders the parent with its children into a pixmap, so no window has to appear.
    const QImage image = parent.grab().toImage();
    // Row 80 lies in the lower, empty part of the 88 pixel toolbar, away from the button. The
    // limit of 40 leaves room around the expected 18, 18, 20. Row 150 is below the toolbar and
    // must still be the parent's white.
    const QColor inside = image.pixelColor(300, 80);
    QVERIFY2(inside.red() < 40 && inside.green() < 40 && inside.blue() < 40, qPrintable(inside.name()));
    const QColor below = image.pixelColor(300, 150);
    QVERIFY(below.red() > 200);
}

void BrowserWidgetsTest::toolbarLowerRowScrolls()
{
    QWidget parent;
    ToolbarOverlay toolbar(&parent);
    for (const auto &view : ToolbarOverlay::trackerViews())
        toolbar.addViewButton(view.second);
    // Too narrow for all the tracker views side by side, which is what forces the scroll bar to
    // appear.
    toolbar.setGeometry(0, 0, 300, 88);
    parent.resize(300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QScrollBar *bar = toolbar.viewScroller->horizontalScrollBar();
    // The bar shows up only after the layout has been worked out in the event loop, so this
    // retries instead of checking once.
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    // The height comes from the QScrollBar rule in the toolbar's style sheet.
    QCOMPARE(bar->height(), 6);
}

void BrowserWidgetsTest::signInTexts_data()
{
    QTest::addColumn<QString>("realm");
    QTest::addColumn<QString>("prompt");
    // A null realm selects the general wording instead of an empty name before "requires".
    QTest::newRow("no realm") << QString() << "This site requires a login:";
    QTest::newRow("realm") << "Corp Portal"
                           << "Corp Portal requires a login:";
    // The realm must appear letter for letter: tags are not markup here and its %1 is not a
    // placeholder to be filled.
    QTest::newRow("markup realm") << "<b>x</b> %1"
                                  << "<b>x</b> %1 requires a login:";
}

void BrowserWidgetsTest::signInTexts()
{
    QFETCH(QString, realm);
    QWidget parent;
    SignInDialog dialog(&parent, realm);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sign in"));
    QVERIFY(dialog.isModal());
    QTEST(dialog.promptLabel->text(), "prompt");
    // text() returns the same string whatever the format, so the format needs its own check: with
    // QLabel's default, the realm <b>x</b> would be drawn as a bold x.
    QCOMPARE(dialog.promptLabel->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.passwordField->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.userField->echoMode(), QLineEdit::Normal);

    auto *form = qobject_cast<QFormLayout *>(dialog.layout());
    QVERIFY(form);
    // Prompt, user name, password and buttons; the first and last span both columns.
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

void BrowserWidgetsTest::signInReturnsTypedTexts()
{
    QWidget parent;
    whenDialogShows([](SignInDialog *dialog) {
        // The blanks at the ends and in the middle are deliberate: what was typed has to come back
        // untrimmed.
        QTest::keyClicks(dialog->userField, QStringLiteral(" alice "));
        QTest::keyClicks(dialog->passwordField, QStringLiteral("p a55 "));
        // Return in the password field must accept the dialog, just as a click on OK does.
        QTest::keyClick(dialog->passwordField, Qt::Key_Return);
    });
    // Starting from other values shows that both outputs are really written.
    QString user = QStringLiteral("old");
    QString password = QStringLiteral("old");
    QVERIFY(showSignInDialog(&parent, QStringLiteral("Realm"), &user, &password));
    QCOMPARE(user, QStringLiteral(" alice "));
    QCOMPARE(password, QStringLiteral("p a55 "));
}

void BrowserWidgetsTest::signInCancelKeepsOutputs_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "cancel";
    QTest::newRow("escape") << "escape";
    QTest::newRow("close") << "close";
}

// However the dialog is dismissed, showSignInDialog returns false and leaves the caller's strings
// alone.
void BrowserWidgetsTest::signInCancelKeepsOutputs()
{
    QFETCH(QString, how);
    QWidget parent;
    whenDialogShows([how](SignInDialog *dialog) {
        // Both fields are filled first, so an output copied in spite of the cancel would read
        // "typed" instead of "before".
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

// OK with nothing typed returns true and empties both outputs. A caller therefore has to tell an
// answer from a cancel by the return value, not by whether the strings are empty.
void BrowserWidgetsTest::signInEmptyFieldsAreAnAnswer()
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

// Widgets need the QApplication that this macro creates. The moc output is included after it
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(BrowserWidgetsTest)
#include "tst_browserwidgets.moc"
