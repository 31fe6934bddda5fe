/*
 * Runs ExamLock against a demo tracker on loopback and checks when the lock engages, holds and
 * lifts, and what the event log says about it. Tests set the tracker's next answer in
 * server->state, call poll(), wait until the replies are settled, then read the lock and the log.
 * Some use a bare ExamLock whose configuration they can change between polls; others use a whole
 * MainWindow to cover the session's start and end. Modal boxes block the calling test, so whatever
 * answers them must be in place before the call that opens them.
 */
#include "browser/ToolbarOverlay.h"
#include "core/ConfigLoader.h"
#include "core/NetworkRequest.h"
#include "core/SecurityEventLog.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "exam/ExamStatus.h"
#include "exam/ProctorCodeDialog.h"
#include "ManualClock.h"
#include "session/ExamLock.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "session/SessionToolbar.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <deque>

namespace {

// "s3cret" at 600000 rounds.
const QString proctorHash = QStringLiteral(
    "pbkdf2-sha256$600000$yw/3nB5UZQ7Xn71HhZlwVQ==$lXoyWfIlsO7/3PSWE8ovHHPj8X6rWGAcHXwhfHZt1Mc=");
// A recognisable value, so the outage test can search the raw log file for it.
const QString token = QStringLiteral("exam-secret-token");

// Until every poll of this lock has been answered and released.
bool settle(const ExamLock &lock)
{
    // Replies are released with deferred deletion, so those events are sent on each try; otherwise
    // an answered reply could still be listed. The 20 s limit leaves room for the 8 s transfer
    // timeout of the silent tracker.
    return testsupport::waitFor(
        [&lock] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return network::repliesOf(&lock).isEmpty();
        },
        20000);
}

// Answers HTTPS with plain text: the client's TLS handshake fails.
class NoTlsServer : public QTcpServer
{
public:
    NoTlsServer()
    {
        // Port 0 lets the system choose a free port, which the test reads back with serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // The client expects a TLS record and gets readable text, so the failure is a TLS
                // error and not a refused connection.
                socket->write("HTTP/1.0 200 OK\r\n\r\n{}");
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

// Runs each step once its modal window is up, in order.
class ModalScript
{
public:
    using Step = std::function<bool(QWidget *modal)>;
    // A box opened with a nested event loop keeps the test function from returning, but timers
    // still fire inside that loop. The script must therefore be created before the call that opens
    // the box, and it must stay alive until that call returns.
    explicit ModalScript(std::deque<Step> queued) : steps(std::move(queued))
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A step that returns false stays at the front and is tried again 20 ms later; one
            // that returns true is dropped. At most one step runs per tick, which gives the dialog
            // time to react in between.
            if (!steps.empty() && modal && steps.front()(modal))
                steps.pop_front();
        });
        timer.start();
    }
    // Tests check this after the blocking call, because a box that closed early would leave steps
    // that never ran.
    bool done() const { return steps.empty(); }

private:
    std::deque<Step> steps;
    QTimer timer;
};

// Pixels of `area` in `image` much darker than the area's most common colour: drawn text.
int inkIn(const QImage &image, const QRect &area)
{
    // Counts pixels by exact colour. The commonest one is taken as the background, so the result
    // does not depend on a particular theme colour. The area must lie inside the image and be
    // given in the image's own pixels.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    int ink = 0;
    // A pixel counts when its grey value is more than 80 below the background's: on a background
    // of 240, anything under 160. Faint edges of letters are left out, and so is text lighter than
    // its background.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(image.pixel(x, y)) + 80 < qGray(background);
    return ink;
}

QStringList detailsSince(int mark, const QString &type)
{
    QStringList details;
    // The mark is the number of events logged before the part under test, so mid() skips exactly
    // those. Order is kept.
    const QList<QJsonObject> events = testsupport::readLogEvents().mid(mark);
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == type)
            details.append(event.value(QStringLiteral("detail")).toString());
    }
    return details;
}

} // namespace

// The exam lock against a real tracker on loopback: its outages on record, and the proctor's code.
class ExamLockTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void outageLoggedOncePerOutage_data();
    void outageLoggedOncePerOutage();
    void proctorCodeLiftsTheLock();
    void refusalBoxShowsTheProctorButton_data();
    void refusalBoxShowsTheProctorButton();
    void codeFieldShowsNoCode();

    // In the session window.
    void examAnswers_data();
    void examAnswers();
    void examUnreachableKeepsLock();
    void examFirstPollAtStart();
    void examWithoutTokenNeverPolls();
    void endSessionRefusedWhileLocked();

private:
    AppConfig runningExamConfig() const;
    AppConfig lockConfig(bool withCode) const;
    bool lockByTracker(ExamLock &lock);
};

// Gives the lock a token, without which it does not poll. The proctor code is configured as its
// hash, and leaving it out gives a lock that no code can lift.
AppConfig ExamLockTest::lockConfig(bool withCode) const
{
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("examStatusToken"), token);
    if (withCode)
        c.insert(QStringLiteral("proctorCode"), proctorHash);
    return configFrom(c);
}

// Engages the lock the way the program does, through an answered poll. settle() comes first in the
// result because the answer must have been handled before isLocked() means anything.
bool ExamLockTest::lockByTracker(ExamLock &lock)
{
    server->state.insert(QStringLiteral("examActive"), true);
    lock.poll();
    return settle(lock) && lock.isLocked();
}

void ExamLockTest::outageLoggedOncePerOutage_data()
{
    // The first column picks the way to break the tracker. The second is only the start of the
    // logged reason, since the rest may be the parser's or TLS library's own wording.
    QTest::addColumn<QString>("outage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("tracker stopped") << "stopped"
                                     << "network error: Connection refused";
    QTest::newRow("HTTP 500") << "500"
                              << "HTTP 500";
    QTest::newRow("truncated JSON") << "truncated"
                                    << "bad JSON: ";
    QTest::newRow("JSON that is no object") << "array"
                                            << "bad JSON: not an object";
    QTest::newRow("no TLS") << "tls"
                            << "TLS error: ";
    // The transfer timeout runs out (8 s): the polls overlap and are still one outage.
    QTest::newRow("tracker silent") << "stall"
                                    << "timeout: no complete answer in time";
}

// However many polls fail, one line says the tracker went away and one that it came back; the lock
// holds throughout, and neither line carries the token.
void ExamLockTest::outageLoggedOncePerOutage()
{
    QFETCH(QString, outage);
    QFETCH(QString, reason);
    // Not const on purpose: the lock reads this object at each poll, so changing the address here
    // redirects the next poll without building a new lock.
    AppConfig config = lockConfig(false);
    const QUrl trackerUrl = config.examStatusUrl;
    SecurityEventLog log(QStringLiteral("cand"));
    ExamLock lock(config, log);
    QVERIFY(lockByTracker(lock));
    NoTlsServer noTls;

    const auto breakTracker = [&] {
        // This address carries the token in its query, which gives the search of the log file at
        // the end something to catch if the address were ever written out.
        if (outage == QLatin1String("stopped"))
            config.examStatusUrl = QUrl(QStringLiteral("https://localhost:%1/actions/exam-status?key=%2")
                                            .arg(testsupport::closedPort())
                                            .arg(token));
        else if (outage == QLatin1String("tls"))
            config.examStatusUrl =
                QUrl(QStringLiteral("https://localhost:%1/actions/exam-status").arg(noTls.serverPort()));
        else if (outage == QLatin1String("stall"))
            server->state.insert(QStringLiteral("fault:/actions/exam-status"), QStringLiteral("stall"));
        else if (outage == QLatin1String("500"))
            server->state.insert(QStringLiteral("examHttpStatus"), 500);
        else if (outage == QLatin1String("truncated"))
            server->state.insert(QStringLiteral("examBody"),
                                 QStringLiteral(R"({"active":true,"status":"act)"));
        else
            server->state.insert(QStringLiteral("examBody"), QStringLiteral(R"([{"active":false}])"));
    };
    // Puts back the address and replaces the whole server state, so one function undoes every kind
    // of outage. The exam is still running afterwards, so the lock must not lift.
    const auto restoreTracker = [&] {
        config.examStatusUrl = trackerUrl;
        server->state = QJsonObject{{QStringLiteral("examActive"), true}};
    };

    // The second round shows that the "already reported" state is reset by a recovery. The counts
    // run: unavailable 1 and restored 0, then restored 1, then unavailable 2 and restored 1, then
    // restored 2.
    for (int outageNumber = 1; outageNumber <= 2; ++outageNumber) {
        breakTracker();
        // No waiting between these polls, so their failures may arrive together and must still
        // count as one outage.
        lock.poll();
        lock.poll();
        lock.poll();
        QVERIFY(settle(lock));
        QVERIFY(lock.isLocked());
        QVERIFY(lock.trackerUnavailable());
        const QStringList unavailable = testsupport::logDetails(QStringLiteral("exam_status_unavailable"));
        QCOMPARE(unavailable.size(), outageNumber);
        QVERIFY2(unavailable.last().startsWith(reason), qPrintable(unavailable.last()));
        QCOMPARE(testsupport::logCount(QStringLiteral("exam_status_restored")), outageNumber - 1);

        restoreTracker();
        // Two good answers after an outage must give a single restored line.
        lock.poll();
        lock.poll();
        QVERIFY(settle(lock));
        QVERIFY(!lock.trackerUnavailable());
        QCOMPARE(testsupport::logCount(QStringLiteral("exam_status_restored")), outageNumber);
        QCOMPARE(testsupport::logDetails(QStringLiteral("exam_status_restored")).last(), QString());
    }
    QVERIFY(lock.isLocked());
    // The exact list also shows that the lock was engaged once and never released or engaged again
    // during the outages.
    QCOMPARE(testsupport::logTypes(),
             (QStringList{QStringLiteral("exam_lockdown_engaged"), QStringLiteral("exam_status_unavailable"),
                          QStringLiteral("exam_status_restored"), QStringLiteral("exam_status_unavailable"),
                          QStringLiteral("exam_status_restored")}));
    // Searches the raw bytes of the file instead of the parsed details, so the token would be
    // found in any field.
    QFile file(SecurityEventLog::defaultPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(token.toUtf8()));
}

// Wrong codes wait 1 s, then 2 s, on the program's clock, and the wait is still there when the box
// opens again; the right code lifts the lock for good, whatever the tracker says next.
void ExamLockTest::proctorCodeLiftsTheLock()
{
    // The waits between tries follow this clock, so the test moves time in exact steps and need
    // not sleep.
    ManualClock clock;
    const AppConfig config = lockConfig(true);
    SecurityEventLog log(QStringLiteral("cand"));
    ExamLock lock(config, log);
    QVERIFY(lockByTracker(lock));
    // The tracker goes away: the lock holds, and only the code lifts it.
    server->state.insert(QStringLiteral("examHttpStatus"), 503);
    lock.poll();
    QVERIFY(settle(lock));
    QVERIFY(lock.isLocked());
    // Leaves out the events of the setup, which engaged the lock and began an outage.
    const int mark = int(testsupport::readLogEvents().size());

    QWidget window;
    QStringList shown;
    // Null for any other modal window, which is how a step knows that the refusal box is still the
    // one on screen.
    const auto dialogOf = [](QWidget *modal) {
        return qobject_cast<ProctorCodeDialog *>(modal);
    };
    const auto field = [](QWidget *modal) {
        return modal->findChild<QLineEdit *>(QStringLiteral("proctorCodeField"));
    };
    const auto status = [](QWidget *modal) {
        return modal->findChild<QLabel *>(QStringLiteral("proctorCodeStatus"))->text();
    };
    // Builds a step, so the code is captured by value: it has to outlive this call. The step waits
    // until the field is enabled, which means the wait is over, and records the status text before
    // it types.
    const auto typeCode = [&](const QString &code) {
        return [&, code](QWidget *modal) {
            if (!dialogOf(modal) || !field(modal)->isEnabled())
                return false;
            shown.append(status(modal));
            field(modal)->setText(code);
            QTest::keyClick(field(modal), Qt::Key_Return);
            return true;
        };
    };
    // Acts only when the text matches exactly and the field is disabled, then moves the clock.
    // Requiring both proves that no code can be typed while the countdown is shown.
    const auto waitShown = [&](const QString &text, qint64 advanceMs) {
        return [&, text, advanceMs](QWidget *modal) {
            if (!dialogOf(modal) || status(modal) != text || field(modal)->isEnabled())
                return false;
            shown.append(text);
            clock.advanceMs(advanceMs);
            return true;
        };
    };
    {
        // After the first wrong code the wait is 1000 ms. Moving on 999 ms leaves 1 ms, which
        // still reads as 1 s because the rest is rounded up; 1 ms more opens the field for the
        // second code. That one starts a 2 s wait, and the dialog is closed with none of it used
        // up.
        ModalScript script({
            [&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box)
                    return false;
                shown.append(box->windowTitle());
                testsupport::buttonWithText(box, QStringLiteral("Proctor code\u2026"))->click();
                return true;
            },
            typeCode(QStringLiteral("guess-1")),
            waitShown(QStringLiteral("Wrong code. Next try in 1 s."), 999),
            waitShown(QStringLiteral("Wrong code. Next try in 1 s."), 1),
            typeCode(QStringLiteral("guess-2")),
            waitShown(QStringLiteral("Wrong code (2 tries). Next try in 2 s."), 0),
            [&](QWidget *modal) {
                if (!dialogOf(modal))
                    return false;
                dialogOf(modal)->reject();
                return true;
            },
        });
        // True means the action was refused. The call returns only after the box and the code
        // dialog have closed, so the whole script has had its chance by then.
        QVERIFY(lock.refuseWhileLocked(&window));
        QVERIFY(script.done());
    }
    QVERIFY(lock.isLocked());
    QCOMPARE(detailsSince(mark, QStringLiteral("proctor_code_rejected")),
             (QStringList{QStringLiteral("failure 1, next try in 1 s"),
                          QStringLiteral("failure 2, next try in 2 s")}));

    {
        // The new dialog starts with the full 2 s, since the clock stood still after the last
        // wrong code. Two steps of 1000 ms count it down through 1 s to an enabled field. Closing
        // and reopening thus neither shortens the wait nor resets the number of failures.
        ModalScript script({
            waitShown(QStringLiteral("Wrong code (2 tries). Next try in 2 s."), 1000),
            waitShown(QStringLiteral("Wrong code (2 tries). Next try in 1 s."), 1000),
            typeCode(QStringLiteral("s3cret")),
        });
        // True here means that the right code was entered and the lock has been lifted.
        QVERIFY(lock.askForProctorCode(&window));
        QVERIFY(script.done());
    }
    QVERIFY(!lock.isLocked());
    QVERIFY(lock.isOverridden());
    // The empty second entry is the status on first opening, before any wrong code. The two "You
    // can try again" texts were recorded just before the second and the last code were typed.
    QCOMPARE(shown, (QStringList{QStringLiteral("Exam in progress"), QString(),
                                 QStringLiteral("Wrong code. Next try in 1 s."),
                                 QStringLiteral("Wrong code. Next try in 1 s."),
                                 QStringLiteral("Wrong code. You can try again."),
                                 QStringLiteral("Wrong code (2 tries). Next try in 2 s."),
                                 QStringLiteral("Wrong code (2 tries). Next try in 2 s."),
                                 QStringLiteral("Wrong code (2 tries). Next try in 1 s."),
                                 QStringLiteral("Wrong code (2 tries). You can try again.")}));
    // The detail keeps the tracker's condition at the moment of the override, which here is the
    // outage begun by the 503 answer.
    QCOMPARE(detailsSince(mark, QStringLiteral("exam_lock_overridden")),
             QStringList{QStringLiteral("tracker unavailable")});

    // The tracker comes back still saying the exam runs: the override holds.
    server->state = QJsonObject{{QStringLiteral("examActive"), true}};
    lock.poll();
    QVERIFY(settle(lock));
    QVERIFY(!lock.isLocked());
    // No script is running now, so a box opened by mistake would block the test instead of passing
    // unnoticed.
    QVERIFY(!lock.refuseWhileLocked(&window));
    // The good answer ends the outage in the log, but it adds no second engaged event although it
    // says the exam is running.
    QCOMPARE(testsupport::logTypes().mid(mark),
             (QStringList{QStringLiteral("proctor_code_rejected"), QStringLiteral("proctor_code_rejected"),
                          QStringLiteral("exam_lock_overridden"), QStringLiteral("exam_status_restored")}));
    QFile file(SecurityEventLog::defaultPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Neither the right code nor the wrong ones may reach the log, as a wrong try can be close to
    // the real code.
    for (const char *code : {"s3cret", "guess-1", "guess-2"})
        QVERIFY2(!written.contains(code), code);
}

void ExamLockTest::refusalBoxShowsTheProctorButton_data()
{
    QTest::addColumn<bool>("withCode");
    QTest::newRow("code configured") << true;
    QTest::newRow("no code") << false;
}

// The refusal box, as painted: with a configured code a second button that reads "Proctor code…".
void ExamLockTest::refusalBoxShowsTheProctorButton()
{
    QFETCH(bool, withCode);
    const AppConfig config = lockConfig(withCode);
    SecurityEventLog log(QStringLiteral("cand"));
    ExamLock lock(config, log);
    QVERIFY(lockByTracker(lock));
    QWidget window;
    QImage picture;
    QRect okArea, proctorArea;
    QStringList buttons;
    // A single step does it all, because the picture and the button positions must be taken before
    // the click closes the box.
    ModalScript script({[&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || !box->isVisible())
            return false;
        picture = box->grab().toImage();
        const QList<QAbstractButton *> all = box->buttons();
        for (QAbstractButton *button : all) {
            buttons.append(button->text());
            // Button positions are relative to their parent, so they are mapped to the box to
            // match the grabbed picture.
            const QRect area(button->mapTo(box, QPoint(0, 0)), button->size());
            if (button->text() == QLatin1String("OK"))
                okArea = area;
            else
                proctorArea = area;
        }
        box->button(QMessageBox::Ok)->click();
        return true;
    }});
    QVERIFY(lock.refuseWhileLocked(&window));
    QVERIFY(script.done());
    QVERIFY(lock.isLocked());
    // The grabbed image is in device pixels and the widget rectangles in logical ones. At a ratio
    // of 2, a button at (10, 5) sized 40 x 20 covers (20, 10) sized 80 x 40 in the image.
    const qreal ratio = picture.devicePixelRatio();
    const auto scaled = [ratio](const QRect &area) {
        return QRect((QPointF(area.topLeft()) * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize());
    };
    // A button can exist with its text and still be painted blank, so the picture itself is
    // checked for drawn letters.
    QVERIFY(inkIn(picture, scaled(okArea)) > 10);
    if (!withCode) {
        // Without a configured code the box must offer nothing but OK, and the remaining checks
        // have no second button to look at.
        QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
        return;
    }
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.contains(QStringLiteral("Proctor code\u2026")));
    // A button cut off by the edge of the box or hidden under the other one would be no use, so
    // its place is checked as well.
    QVERIFY(picture.rect().contains(scaled(proctorArea)));
    QVERIFY(!proctorArea.intersects(okArea));
    // Its label is drawn, and it is longer than the OK's.
    QVERIFY(inkIn(picture, scaled(proctorArea)) > inkIn(picture, scaled(okArea)));
}

// Typed characters show as bullets: two codes of one length look the same, and nothing like the code.
void ExamLockTest::codeFieldShowsNoCode()
{
    // The dialog asks this callback for its state: 3 failures and 4000 ms left, which must read as
    // 3 tries and 4 s with the field disabled. The fixed answer lets the dialog be tested without
    // an ExamLock.
    ProctorCodeDialog dialog([] { return ProctorCodeDialog::Status{3, 4000}; }, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("proctorCodeField"));
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("proctorCodeStatus"));
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(status->text(), QStringLiteral("Wrong code (3 tries). Next try in 4 s."));
    QVERIFY(!field->isEnabled());
    const QRect statusArea(status->mapTo(&dialog, QPoint(0, 0)), status->size());
    QVERIFY(inkIn(dialog.grab().toImage(), statusArea) > 20);

    // The reported wait has disabled the field. It is enabled by hand so that it is painted as it
    // looks while someone types.
    field->setEnabled(true);
    // Focus is cleared before each grab, because a blinking cursor or a focus frame could make two
    // equal texts look different.
    const auto fieldPicture = [&](const QString &text, QLineEdit::EchoMode mode) {
        field->setEchoMode(mode);
        field->setText(text);
        field->clearFocus();
        return field->grab().toImage();
    };
    // The first comparison pairs two codes of six characters. The last two guard against a false
    // match: plain text and a five-character code must look different, which proves that the
    // pictures show the field's content.
    const QImage secret = fieldPicture(QStringLiteral("s3cret"), QLineEdit::Password);
    QCOMPARE(fieldPicture(QStringLiteral("abcdef"), QLineEdit::Password), secret);
    QVERIFY(fieldPicture(QStringLiteral("s3cret"), QLineEdit::Normal) != secret);
    QVERIFY(fieldPicture(QStringLiteral("s3cre"), QLineEdit::Password) != secret);
}

// An exam runs on the tracker; the session has the token to ask and polls far apart.
AppConfig ExamLockTest::runningExamConfig() const
{
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    // Ten minutes, far longer than a test should take, so the timer adds no polls of its own.
    c.insert(QStringLiteral("examPollIntervalMs"), 600000);
    // Also changes the shared demo server, so calling this is enough to have the exam running; the
    // order with the window's construction is settled by that.
    server->state.insert(QStringLiteral("examActive"), true);
    return configFrom(c);
}

void ExamLockTest::examAnswers_data()
{
    // Each row gives the lock's state before one answer, the answer, and the state and single
    // event expected after it. An empty event means that nothing may be logged.
    QTest::addColumn<bool>("lockedBefore");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("lockedAfter");
    QTest::addColumn<QString>("event");
    // How the event's detail starts (empty: it is empty).
    QTest::addColumn<QString>("detail");

    const QString running = QStringLiteral("{\"active\":true,\"status\":\"active\"}");
    QTest::newRow("unlocked, running") << false << running << 200 << true << "exam_lockdown_engaged"
                                       << "";
    // A running exam needs the boolean true in "active" and exactly "active" in "status". This row
    // and the next two each break one part: the letter case, the missing flag, and a string in
    // place of the boolean. All are valid answers, so no outage is logged.
    QTest::newRow("unlocked, status case")
        << false << "{\"active\":true,\"status\":\"Active\"}" << 200 << false << ""
        << "";
    QTest::newRow("unlocked, status only") << false << "{\"status\":\"active\"}" << 200 << false << ""
                                           << "";
    QTest::newRow("unlocked, string true")
        << false << "{\"active\":\"true\",\"status\":\"active\"}" << 200 << false << ""
        << "";
    QTest::newRow("unlocked, idle") << false << "{\"active\":false,\"status\":\"idle\"}" << 200 << false << ""
                                    << "";
    // The body says the exam is running, but an answer with an error status is not believed and
    // does not engage the lock.
    QTest::newRow("unlocked, http error") << false << running << 500 << false << "exam_status_unavailable"
                                          << "HTTP 500";
    // An empty object is a valid answer that does not say an exam is running, so it releases the
    // lock. Answers that are not JSON objects, in the rows further down, keep it.
    QTest::newRow("locked, empty object") << true << "{}" << 200 << false << "exam_lockdown_released"
                                          << "";
    QTest::newRow("locked, idle") << true << "{\"active\":false,\"status\":\"idle\"}" << 200 << false
                                  << "exam_lockdown_released"
                                  << "";
    QTest::newRow("locked, null") << true << "null" << 200 << true << "exam_status_unavailable"
                                  << "bad JSON: ";
    QTest::newRow("locked, html page")
        << true << "<html><body>Bad gateway</body></html>" << 200 << true << "exam_status_unavailable"
        << "bad JSON: ";
    QTest::newRow("locked, array") << true << "[]" << 200 << true << "exam_status_unavailable"
                                   << "bad JSON: not an object";
    // The same body as in the releasing row above, but with 503: the HTTP status is looked at
    // before the body, so a failing tracker cannot release the lock.
    QTest::newRow("locked, http error") << true << "{}" << 503 << true << "exam_status_unavailable"
                                        << "HTTP 503";
    // An answer that confirms the present state changes nothing and is not logged.
    QTest::newRow("locked, still running") << true << running << 200 << true << ""
                                           << "";
}

void ExamLockTest::examAnswers()
{
    QFETCH(bool, lockedBefore);
    QFETCH(QString, body);
    QFETCH(int, httpStatus);
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));

    // The lock is engaged by a real answer first. The server state is then cleared so that only
    // this row's body and status shape the next one.
    if (lockedBefore) {
        server->state.insert(QStringLiteral("examActive"), true);
        window.examLock().poll();
        QVERIFY(testsupport::settle(window));
        QVERIFY(window.examLock().isLocked());
        server->state = QJsonObject();
    }
    // The mark and the emptied request record leave out that first poll, which is why exactly one
    // event and one request can be expected below.
    const int mark = testsupport::logMark();
    server->recorded = QJsonArray();

    server->state.insert(QStringLiteral("examBody"), body);
    server->state.insert(QStringLiteral("examHttpStatus"), httpStatus);
    window.examLock().poll();
    QVERIFY(testsupport::settle(window));
    // QTEST compares with the column of that name in the current row, so it needs no QFETCH.
    QTEST(window.examLock().isLocked(), "lockedAfter");
    QFETCH(QString, event);
    // Comparing the whole list also catches extra events, such as a release logged next to an
    // outage.
    QCOMPARE(testsupport::typesSince(mark), event.isEmpty() ? QStringList() : QStringList{event});
    QFETCH(QString, detail);
    if (!event.isEmpty()) {
        const QString written = testsupport::eventOf(event).value(QStringLiteral("detail")).toString();
        QVERIFY2(detail.isEmpty() ? written.isEmpty() : written.startsWith(detail), qPrintable(written));
    }

    // The token travels in the Authorization header of a plain GET.
    const QList<QJsonObject> polls = requestsFor(QStringLiteral("/actions/exam-status"));
    QCOMPARE(polls.size(), 1);
    QCOMPARE(polls.first().value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(polls.first().value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer exam-tok"));
}

void ExamLockTest::examUnreachableKeepsLock()
{
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    // The lock alone, with a configuration the test can point elsewhere between polls.
    AppConfig lockConfig = configFrom(c);
    SecurityEventLog log(QStringLiteral("cand"));
    ExamLock lock(lockConfig, log);
    server->state.insert(QStringLiteral("examActive"), true);
    lock.poll();
    QVERIFY(testsupport::settle());
    QVERIFY(lock.isLocked());

    // The lock sees the new address at its next poll because it works on this same configuration
    // object. Nothing listens on the port, so the connection is refused.
    lockConfig.examStatusUrl =
        QUrl(QStringLiteral("https://localhost:%1/actions/exam-status").arg(testsupport::closedPort()));
    lock.poll();
    QVERIFY(testsupport::settle());
    QVERIFY(lock.isLocked());

    // Plain HTTP to another host never gets the token, and changes nothing either.
    lockConfig.examStatusUrl = QUrl(QStringLiteral("http://tracker.example.invalid/actions/exam-status"));
    lock.poll();
    QVERIFY(testsupport::settle());
    QVERIFY(lock.isLocked());
    // The two failures are one outage: said once, with the first one's reason.
    QCOMPARE(testsupport::logTypes(), (QStringList{QStringLiteral("exam_lockdown_engaged"),
                                                   QStringLiteral("exam_status_unavailable")}));
    QCOMPARE(testsupport::logDetails(QStringLiteral("exam_status_unavailable")),
             QStringList{QStringLiteral("network error: Connection refused")});
}

void ExamLockTest::examFirstPollAtStart()
{
    MainWindow window(runningExamConfig(), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(window.examLock().pollTimer().isActive());
    QCOMPARE(window.examLock().pollTimer().interval(), 600000);
    // Locked long before the first interval could have passed.
    QVERIFY(testsupport::waitFor([&] { return window.examLock().isLocked(); }, 20000));
    // Of the 600000 ms interval more than 500000 must be left. The lock therefore came from a poll
    // made at the start and not from the timer.
    QVERIFY(window.examLock().pollTimer().remainingTime() > 500000);

    // With the state cleared the tracker no longer reports an exam. The lock has to lift before
    // the end is requested, or the request would be refused.
    server->state = QJsonObject();
    // Must exist before the session ends, since the end shows a modal box that something has to
    // answer.
    testsupport::ModalAnswerer answerer;
    window.examLock().poll();
    QVERIFY(testsupport::waitFor([&] { return !window.examLock().isLocked(); }, 20000));
    window.sessionEnd().requestEndSession();
}

void ExamLockTest::examWithoutTokenNeverPolls()
{
    QJsonObject c = baseConfig();
    // Turning the lockdown on is not enough: without a token there is nothing to ask with. The
    // tracker has a running exam, so a poll sent by mistake would have an effect.
    c.insert(QStringLiteral("enableExamLockdown"), true);
    server->state.insert(QStringLiteral("examActive"), true);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    window.examLock().poll();
    // Checked right after the call, so a request that was started and not yet answered would still
    // be counted.
    QCOMPARE(testsupport::openRequests(window), 0);
    QVERIFY(testsupport::startSession(window));
    QVERIFY(!window.examLock().pollTimer().isActive());
    QCOMPARE(testsupport::openRequests(window), 0);
    testsupport::ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
    QVERIFY(!window.isVisible());
    // The server's own record confirms that nothing was sent at any point, from the direct poll to
    // the end of the session.
    QVERIFY(requestsFor(QStringLiteral("/actions/exam-status")).isEmpty());
}

void ExamLockTest::endSessionRefusedWhileLocked()
{
    MainWindow window(runningExamConfig(), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(testsupport::waitFor([&] { return window.examLock().isLocked(); }, 20000));
    // Taken once the lock holds, so the engaged event is not among those counted below.
    const int mark = testsupport::logMark();

    testsupport::ModalAnswerer answerer;
    // Three ways to end the session: the toolbar button, the tray action and the keyboard
    // shortcut. Each must meet the same refusal, so a new way to exit belongs here too.
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("⏻ End session"))->click();
    testsupport::trayAction(window, QStringLiteral("End session  (Ctrl+Alt+Shift+F12)"))->trigger();
    QTest::keyClick(&window, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // The titles are awaited because a box need not have been answered by the time the action that
    // caused it returns.
    QVERIFY(testsupport::waitFor([&] { return answerer.titles.size() == 3; }, 10000));
    QCOMPARE(answerer.titles,
             (QStringList{QStringLiteral("Exam in progress"), QStringLiteral("Exam in progress"),
                          QStringLiteral("Exam in progress")}));
    QCOMPARE(answerer.texts.first(),
             QStringLiteral(
                 "You can't exit while a timed exam is running on the tracker. This unlocks automatically "
                 "the moment the exam ends or is submitted."));
    QVERIFY(window.isVisible());
    // One refusal is logged for each attempt; unlike an outage, repeated attempts are not merged.
    QCOMPARE(testsupport::typesSince(mark), QStringList(3, QStringLiteral("session_end_refused")));

    // Only the exam flag changes, and a poll by hand stands in for the timer, which is ten minutes
    // away.
    server->state.insert(QStringLiteral("examActive"), false);
    window.examLock().poll();
    QVERIFY(testsupport::settle(window));
    QVERIFY(!window.examLock().isLocked());
    // The shortcut that was refused before now ends the session, so the lock was the only thing in
    // its way.
    QTest::keyClick(&window, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(testsupport::waitFor([&] { return !window.isVisible(); }, 10000));
    QCOMPARE(answerer.titles.last(), QStringLiteral("Session ended"));
    QCOMPARE(testsupport::typesSince(mark),
             (QStringList{QStringLiteral("session_end_refused"), QStringLiteral("session_end_refused"),
                          QStringLiteral("session_end_refused"), QStringLiteral("exam_lockdown_released"),
                          QStringLiteral("secure_session_ended")}));
}

VELTRANA_WEBENGINE_TEST_MAIN(ExamLockTest)

#include "tst_examlock.moc"
