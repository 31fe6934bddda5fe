/*
 * Drives the session window inside the test process and reads back what it did, against a demo
 * tracker that the fixture owns. A test turns baseConfig() into an AppConfig with configFrom(),
 * builds its window and runs it with startAndLoad(); the finders then reach its parts and
 * endSession() closes it. Evidence comes from the tracker's recorded requests and from the event
 * log. The waits spin the event loop, so window and tracker keep working meanwhile.
 */
#include "SessionFixture.h"

#include "browser/SecurePage.h"
#include "core/ConfigLoader.h"
#include "core/NetworkAccess.h"
#include "core/NetworkRequest.h"
#include "core/SecurityEventLog.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "pomodoro/FocusOverlay.h"
#include "problems/InfoOverlay.h"
#include "session/CompanionLauncher.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QtTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace testsupport {

SessionFixture::SessionFixture() = default;
SessionFixture::~SessionFixture() = default;

// Runs once per test class. `server` borrows the tracker that `demo` owns, so it must not be
// deleted.
void SessionFixture::initTestCase()
{
    installTrustedCaCertificates({caCertificatePath()});
    demo = startDemoServer();
    server = demo.get();
}

void SessionFixture::init()
{
    demo->recorded = QJsonArray();
    demo->state = QJsonObject();
    QFile::remove(SecurityEventLog::defaultPath());
    QSettings().clear();
}

QJsonObject SessionFixture::baseConfig() const
{
    return testsupport::baseConfig(*demo);
}

AppConfig SessionFixture::configFrom(const QJsonObject &object)
{
    return parseConfig(QJsonDocument(object).toJson());
}

QList<QJsonObject> SessionFixture::requestsFor(const QString &path) const
{
    return recordedRequests(*demo, path);
}

void SessionFixture::openPage(MainWindow &window, const QString &path) const
{
    sessionView(window)->load(QUrl(demo->baseUrl().toString() + path));
}

bool startSession(MainWindow &window)
{
    QString error;
    if (window.startSecureSession(&error))
        return true;
    qWarning("session did not start: %s", qPrintable(error));
    return false;
}

bool waitForLoad(MainWindow &window, const QString &pathPrefix)
{
    QWebEngineView *view = sessionView(window);
    return waitFor(
        [&] {
            return view->url().path().startsWith(pathPrefix) && !view->title().isEmpty() &&
                   view->title() != view->url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        },
        20000);
}

bool startAndLoad(MainWindow &window)
{
    return startSession(window) && waitForLoad(window, QStringLiteral("/"));
}

bool endSession(MainWindow &window)
{
    window.sessionEnd().allowClose();
    // Must exist before close(): a message box opened in there blocks this function in an event
    // loop of its own, and the answerer's timer ticks inside that loop.
    ModalAnswerer answerer;
    return window.close();
}

void requestSessionEnd(MainWindow &window)
{
    ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
}

QWebEngineView *sessionView(MainWindow &window)
{
    return window.findChild<QWebEngineView *>(QStringLiteral("sessionView"), Qt::FindDirectChildrenOnly);
}

SecurePage *sessionPage(MainWindow &window)
{
    QWebEngineView *view = sessionView(window);
    return view ? qobject_cast<SecurePage *>(view->page()) : nullptr;
}

QWebEngineProfile *sessionProfile(MainWindow &window)
{
    SecurePage *page = sessionPage(window);
    return page ? page->profile() : nullptr;
}

QWidget *sessionWatermark(MainWindow &window)
{
    return window.findChild<QWidget *>(QStringLiteral("watermark"));
}

FocusOverlay *sessionFocusOverlay(MainWindow &window)
{
    return window.findChild<FocusOverlay *>(QStringLiteral("focusOverlay"));
}

InfoOverlay *sessionInfoOverlay(MainWindow &window)
{
    return window.findChild<InfoOverlay *>(QStringLiteral("infoOverlay"));
}

QSystemTrayIcon *sessionTray(MainWindow &window)
{
    auto *icon = window.findChild<QSystemTrayIcon *>(QString(), Qt::FindDirectChildrenOnly);
    // The icon shows once the first page has come; a window without a session is given that moment.
    if (icon && !icon->isVisible() && !window.sessionEnd().hasEnded()) {
        // Emits the signal by hand instead of loading a page. The wait's result is not checked, so
        // an icon still hidden after 10 seconds is returned as it is.
        emit sessionPage(window)->loadFinished(true);
        waitFor([icon] { return icon->isVisible(); }, 10000);
    }
    return icon;
}

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    const QList<QPushButton *> buttons = parent->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // Compares the raw text, mnemonic included: a button labelled "&Close" is not found by
        // "Close".
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QAction *trayAction(MainWindow &window, const QString &text)
{
    const QList<QAction *> actions = sessionTray(window)->contextMenu()->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

int openRequests()
{
    // A reply given to deleteLater() stays a child of the manager until its deferred delete is
    // delivered, and would be counted as open without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(network::manager().findChildren<QNetworkReply *>().size());
}

int openRequests(MainWindow &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window's components are its descendants, and the session report is tied to the window.
    qsizetype open = network::repliesOf(&window).size();
    const QList<QObject *> parts = window.findChildren<QObject *>();
    for (const QObject *part : parts)
        open += network::repliesOf(part).size();
    return int(open);
}

bool settle()
{
    return waitFor([] { return openRequests() == 0; }, 20000);
}

bool settle(MainWindow &window)
{
    return waitFor([&window] { return openRequests(window) == 0; }, 20000);
}

QJsonObject eventOf(const QString &type)
{
    const QList<QJsonObject> events = readLogEvents();
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->value(QStringLiteral("type")).toString() == type)
            return *it;
    }
    return QJsonObject();
}

int logMark()
{
    // The count so far is also the index of the next event: with 3 logged the mark is 3, and
    // typesSince(3) on a log of 5 gives the last two.
    return int(readLogEvents().size());
}

QStringList typesSince(int mark)
{
    return logTypes().mid(mark);
}

quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Its number is read before `probe` is destroyed,
    // which closes the port again.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

PopupCloser::~PopupCloser()
{
    if (QWidget *popup = window.companions().chatGptWindow())
        popup->close();
    if (QWidget *popup = window.companions().playlistWindow())
        popup->close();
    // Delivers the delete that a window posts when it is closed, so the popups are gone before the
    // main window. For that order, declare the closer after the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace testsupport
