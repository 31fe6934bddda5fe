/*
 * Tests how a login is asked for, kept per host and dropped again when it is refused. Two tests
 * call onAuthenticationRequired() directly with made-up hosts, which makes the sequence of
 * challenges exact. The other three load protected pages from the demo server, so the web engine
 * itself raises the challenges. In all of them a SignInAnswerer must exist before the challenge,
 * because the dialog is modal and the call that opens it doesn't return until it is answered. The
 * number of recorded prompts then tells a stored answer from a fresh question.
 */
#include "browser/SignInDialog.h"
#include "DemoServer.h"
#include "session/MainWindow.h"
#include "session/SignInHandler.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QAuthenticator>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <QWebEngineView>

namespace {

// Answers each sign-in dialog in turn: (user, password) to confirm, or a null user to cancel.
class SignInAnswerer
{
public:
    // The test's own code is stuck inside the call that opened the dialog, so the answer has to
    // come from the dialog's nested event loop. A timer that polls for the active modal widget
    // gets its turn there.
    explicit SignInAnswerer(QList<QPair<QString, QString>> queued) : answers(std::move(queued))
    {
        timer.setInterval(20);
        // The lambda captures this without a context object. That works because the timer is a
        // member: it and its connection go when the answerer goes.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<SignInDialog *>(QApplication::activeModalWidget());
            // A dialog may still be the active modal widget on a later tick. Without the check
            // against last it would be recorded twice and use up an answer meant for the next one.
            if (!dialog || dialog == last)
                return;
            last = dialog;
            prompts.append(dialog->promptLabel->text());
            // Answers are used up in order. Once the list is empty a default pair takes their
            // place, whose null user cancels the dialog, so an unexpected extra prompt is counted
            // and closed instead of hanging the test.
            const QPair<QString, QString> answer =
                this->answers.isEmpty() ? QPair<QString, QString>() : this->answers.takeFirst();
            // isNull() and not isEmpty(): QString() cancels, while QStringLiteral("") is empty but
            // not null and is confirmed as a real answer.
            if (answer.first.isNull()) {
                dialog->reject();
                return;
            }
            dialog->userField->setText(answer.first);
            dialog->passwordField->setText(answer.second);
            dialog->accept();
        });
        timer.start();
    }
    // The label of each dialog met, in order. Its size is the number of times the candidate was
    // asked.
    QStringList prompts;

private:
    QList<QPair<QString, QString>> answers;
    QTimer timer;
    // A QPointer clears itself when the dialog is deleted, so a later dialog that happens to get
    // the same address is still taken as new.
    QPointer<SignInDialog> last;
};

} // namespace

// Sign-in: the login the tracker asks for, remembered for the session.
class SignInHandlerTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void signInCache();
    void signInRefusedAnswerAsksAgain();
    void signInAgainstServer();
    void signInCancelEndsTheExchange();
    void signInStaleAnswerIsDropped();

private:
    AppConfig signInConfig(const QString &realm) const;
    static bool signedInAt(MainWindow &window, const QString &path, int timeoutMs);
};

// The tracker asks for a login in that realm on its protected pages.
AppConfig SignInHandlerTest::signInConfig(const QString &realm) const
{
    // The realm is what the dialog names in its question: "Demo tracker" gives "Demo tracker
    // requires a login:".
    server->state.insert(QStringLiteral("authRealm"), realm);
    return configFrom(baseConfig());
}

// Until the view shows the signed-in page at that path.
bool SignInHandlerTest::signedInAt(MainWindow &window, const QString &path, int timeoutMs)
{
    // Title and path are checked together. After one successful sign-in the old page still bears
    // the same title, so the title alone would be met before the new page has loaded.
    return testsupport::waitFor(
        [&] {
            return testsupport::sessionView(window)->url().path() == path &&
                   testsupport::sessionView(window)->title() == QStringLiteral("Signed in");
        },
        timeoutMs);
}

void SignInHandlerTest::signInCache()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    // One entry per expected dialog: a1 takes alice, a3 the cancel, a4 bob and a5 the empty pair.
    // The challenge for a2 takes none, and if it did, every later answer would shift by one.
    SignInAnswerer answerer({{QStringLiteral("alice"), QStringLiteral("pw1")},
                             {QString(), QString()},
                             {QStringLiteral("bob"), QStringLiteral("pw2")},
                             {QStringLiteral(""), QStringLiteral("")}});
    const QUrl first(QStringLiteral("https://one.example/a"));

    QAuthenticator a1;
    window.signIn().onAuthenticationRequired(first, &a1);
    QCOMPARE(a1.user(), QStringLiteral("alice"));
    QCOMPARE(a1.password(), QStringLiteral("pw1"));
    QCOMPARE(answerer.prompts, QStringList{QStringLiteral("This site requires a login:")});

    // Another page of that host: answered silently, nothing logged.
    QAuthenticator a2;
    // Port, path and query all differ from the first URL, which shows that the host name alone is
    // the key.
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://one.example:8443/b?x")), &a2);
    QCOMPARE(a2.user(), QStringLiteral("alice"));
    QCOMPARE(a2.password(), QStringLiteral("pw1"));
    QCOMPARE(answerer.prompts.size(), 1);

    // Another host asks for itself; cancelling stores nothing and asks again next time.
    QAuthenticator a3;
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://two.example/")), &a3);
    QVERIFY(a3.user().isEmpty());
    QVERIFY(!window.signIn().credentials().contains(QStringLiteral("two.example")));
    QAuthenticator a4;
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://two.example/")), &a4);
    QCOMPARE(a4.user(), QStringLiteral("bob"));
    // Three prompts for four challenges so far: alice, the cancelled one and bob.
    QCOMPARE(answerer.prompts.size(), 3);

    // Empty answers are answers too.
    QAuthenticator a5;
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://three.example/")), &a5);
    // contains() is checked first because value() returns a default entry for a missing key, whose
    // user would be empty as well.
    QVERIFY(window.signIn().credentials().contains(QStringLiteral("three.example")));
    QVERIFY(window.signIn().credentials().value(QStringLiteral("three.example")).user.isEmpty());

    QCOMPARE(window.signIn().credentials().value(QStringLiteral("one.example")).user,
             QStringLiteral("alice"));
    QStringList events;
    const QList<QJsonObject> lines = testsupport::readLogEvents();
    for (const QJsonObject &line : lines)
        events.append(line.value(QStringLiteral("type")).toString() + QLatin1Char(' ') +
                      line.value(QStringLiteral("detail")).toString());
    // Five challenges leave four lines: the one answered from memory is absent, and two.example
    // appears twice, first cancelled and then provided.
    QCOMPARE(events, (QStringList{QStringLiteral("authentication_provided one.example"),
                                  QStringLiteral("authentication_cancelled two.example"),
                                  QStringLiteral("authentication_provided two.example"),
                                  QStringLiteral("authentication_provided three.example")}));
}

void SignInHandlerTest::signInRefusedAnswerAsksAgain()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    SignInAnswerer answerer(
        {{QStringLiteral("alice"), QStringLiteral("old")}, {QStringLiteral("alice"), QStringLiteral("new")}});
    const QUrl a(QStringLiteral("https://one.example/a"));
    const QUrl b(QStringLiteral("https://one.example/b"));
    QAuthenticator first;
    window.signIn().onAuthenticationRequired(a, &first);
    QCOMPARE(answerer.prompts.size(), 1);
    // Another URL of the host gets the stored answer ...
    QAuthenticator second;
    window.signIn().onAuthenticationRequired(b, &second);
    QCOMPARE(second.password(), QStringLiteral("old"));
    // ... and when that same URL is challenged right away again, the answer was refused: ask.
    QAuthenticator third;
    // The same URL twice in a row is the sign of refusal. Had the stored "old" been handed out
    // again, the prompt count would have stayed at 1 and the engine would get the same refused
    // password each time.
    window.signIn().onAuthenticationRequired(b, &third);
    QCOMPARE(answerer.prompts.size(), 2);
    QCOMPARE(third.password(), QStringLiteral("new"));
    QCOMPARE(window.signIn().credentials().value(QStringLiteral("one.example")).password,
             QStringLiteral("new"));
}

void SignInHandlerTest::signInAgainstServer()
{
    MainWindow window(signInConfig(QStringLiteral("Demo tracker")), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    // Remembers how far the log has got, so that events from starting the session can be cut off
    // with mid(mark) below.
    const int mark = testsupport::logMark();

    {
        // Each answerer lives in its own block. Were this one still polling during the next page,
        // its empty list would cancel the dialog that the second one should confirm.
        SignInAnswerer answerer({{QString(), QString()}});
        openPage(window, QStringLiteral("/protected/one"));
        QVERIFY(testsupport::waitFor([&] { return answerer.prompts.size() == 1; }, 20000));
        QCOMPARE(answerer.prompts.first(), QStringLiteral("Demo tracker requires a login:"));
        QVERIFY(testsupport::waitFor(
            [] { return testsupport::logTypes().contains(QStringLiteral("authentication_cancelled")); },
            10000));
    }
    {
        SignInAnswerer answerer({{QStringLiteral("alice"), QStringLiteral("secret")}});
        openPage(window, QStringLiteral("/protected/two"));
        // The title is enough here, since the cancelled page before it was never signed in.
        QVERIFY(testsupport::waitFor(
            [&] { return testsupport::sessionView(window)->title() == QStringLiteral("Signed in"); }, 20000));
        QCOMPARE(answerer.prompts.size(), 1);
        openPage(window, QStringLiteral("/protected/three"));
        // The path is needed now, because page two already carries the title "Signed in". The
        // prompt count staying at 1 shows that the stored login was used.
        QVERIFY(signedInAt(window, QStringLiteral("/protected/three"), 20000));
        QCOMPARE(answerer.prompts.size(), 1);
    }
    QStringList events;
    const QList<QJsonObject> lines = testsupport::readLogEvents();
    for (const QJsonObject &line : lines)
        events.append(line.value(QStringLiteral("type")).toString() + QLatin1Char(' ') +
                      line.value(QStringLiteral("detail")).toString());
    events = events.mid(mark);
    QCOMPARE(events, (QStringList{QStringLiteral("authentication_cancelled localhost"),
                                  QStringLiteral("authentication_provided localhost")}));
    // Reads the raw file and not the parsed events, so the password would be found in any field of
    // any line.
    const QString log = QString::fromUtf8([] {
        QFile file(SecurityEventLog::defaultPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    QVERIFY(!log.contains(QStringLiteral("secret")));

    testsupport::requestSessionEnd(window);
}

void SignInHandlerTest::signInCancelEndsTheExchange()
{
    MainWindow window(signInConfig(QStringLiteral("Demo tracker")), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    const int mark = testsupport::logMark();

    // Cancels the first dialog and every later one too, counting them all.
    SignInAnswerer answerer({{QString(), QString()}});
    const QString path = QStringLiteral("/protected/cancelled");
    openPage(window, path);
    QVERIFY(testsupport::waitFor([&] { return answerer.prompts.size() == 1; }, 20000));
    // Long enough for the engine to have come back many times over.
    QTest::qWait(3000);
    // A second challenge would have opened another dialog and raised this count, as the answerer
    // goes on cancelling after its list is empty.
    QCOMPARE(answerer.prompts.size(), 1);

    const QList<QJsonObject> requests = testsupport::recordedRequests(*server, path);
    // Without this check the loop below would pass on an empty list and prove nothing.
    QVERIFY(!requests.isEmpty());
    // An empty authorization field on each request shows that cancelling sent no credentials, not
    // even blank ones.
    for (const QJsonObject &request : requests)
        QCOMPARE(request.value(QStringLiteral("authorization")).toString(), QString());

    const QStringList events = testsupport::logTypes();
    QCOMPARE(int(events.mid(mark).count(QStringLiteral("authentication_cancelled"))), 1);
    QVERIFY(!events.mid(mark).contains(QStringLiteral("authentication_provided")));

    testsupport::requestSessionEnd(window);
}

void SignInHandlerTest::signInStaleAnswerIsDropped()
{
    MainWindow window(signInConfig(QStringLiteral("Stale realm")), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));

    // A wrong password typed first: the server refuses, the same page asks again, the
    // candidate corrects it.
    SignInAnswerer answerer({{QStringLiteral("alice"), QStringLiteral("wrong")},
                             {QStringLiteral("alice"), QStringLiteral("secret")},
                             {QStringLiteral("alice"), QStringLiteral("changed")}});
    openPage(window, QStringLiteral("/protected/a"));
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::sessionView(window)->title() == QStringLiteral("Signed in"); }, 30000));
    // First "wrong", then "secret": the refusal of a freshly typed password leads to one more
    // question, not to a loop and not to an error page.
    QCOMPARE(answerer.prompts.size(), 2);

    // The server's password changes: the stored answer is refused, dropped, and the candidate asked.
    server->state.insert(QStringLiteral("authPassword"), QStringLiteral("changed"));
    openPage(window, QStringLiteral("/protected/b"));
    QVERIFY(signedInAt(window, QStringLiteral("/protected/b"), 30000));
    // The stored "secret" is tried first and refused without a dialog, and then the third answer,
    // "changed", is asked for. One prompt more, not two.
    QCOMPARE(answerer.prompts.size(), 3);
    // The new password has replaced the old one under the host name, so later pages of that host
    // start from the right answer.
    QCOMPARE(window.signIn().credentials().value(QStringLiteral("localhost")).password,
             QStringLiteral("changed"));

    testsupport::requestSessionEnd(window);
}

VELTRANA_WEBENGINE_TEST_MAIN(SignInHandlerTest)

#include "tst_signinhandler.moc"
