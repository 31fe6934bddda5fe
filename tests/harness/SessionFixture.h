#pragma once

#include "core/AppConfig.h"
#include "session/ExamLock.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class DemoServer;
class FocusOverlay;
class InfoOverlay;
class MainWindow;
class QAction;
class QPushButton;
class QSystemTrayIcon;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class SecurePage;

// Sets the exam lock the way the tracker's answer would, without its event and tray text.
struct ExamLockTestAccess
{
    static void setLocked(ExamLock &lock, bool locked) { lock.examLocked = locked; }
};

namespace testsupport {

// The base of every test class that builds the session window: the demo tracker on loopback, a
// clean slate before each test, and the configurations made against it. QtTest runs the two slots
// below for the derived class; one that needs more in them declares its own and calls these first.
class SessionFixture : public QObject
{
    Q_OBJECT
public:
    SessionFixture();
    ~SessionFixture() override;

    static AppConfig configFrom(const QJsonObject &object);

protected slots:
    // Trusts the test CA and starts the tracker.
    void initTestCase();
    // Nothing recorded, no tracker state, no event log, no stored settings.
    void init();

protected:
    // A configuration that passes on this machine, against this tracker.
    QJsonObject baseConfig() const;
    QList<QJsonObject> requestsFor(const QString &path) const;
    // Loads a page of the tracker in the session's view.
    void openPage(MainWindow &window, const QString &path) const;

    DemoServer *server = nullptr;

private:
    std::unique_ptr<DemoServer> demo;
};

// Starts the session; on failure the reason is printed and false returned.
bool startSession(MainWindow &window);
// Until the view shows a titled page whose path starts with `pathPrefix`.
bool waitForLoad(MainWindow &window, const QString &pathPrefix);
// Starts the session and waits for the tracker's first page.
bool startAndLoad(MainWindow &window);
// Grants the end of the session and closes the window, answering the summary box; whether it closed.
bool endSession(MainWindow &window);
// Asks for the end of the session as the candidate does, answering the boxes that brings up.
void requestSessionEnd(MainWindow &window);

// The window's parts, found as the candidate's widgets are: by object name (null when absent).
QWebEngineView *sessionView(MainWindow &window);
SecurePage *sessionPage(MainWindow &window);
QWebEngineProfile *sessionProfile(MainWindow &window);
QWidget *sessionWatermark(MainWindow &window);
FocusOverlay *sessionFocusOverlay(MainWindow &window);
InfoOverlay *sessionInfoOverlay(MainWindow &window);
QSystemTrayIcon *sessionTray(MainWindow &window);
// The button below `parent` and the tray menu's entry of that text (null when absent).
QPushButton *buttonWithText(QWidget *parent, const QString &text);
QAction *trayAction(MainWindow &window, const QString &text);

// Requests still on their way: every reply in the program's manager, or only the window's (its
// components' and the session report's).
int openRequests();
int openRequests(MainWindow &window);
// Until none of those requests is on its way.
bool settle();
bool settle(MainWindow &window);

// The last logged event of that type (empty when none).
QJsonObject eventOf(const QString &type);
int logMark();
// Event types written after `mark`; the log file stays open in the window, so it is never removed mid-test.
QStringList typesSince(int mark);

// A loopback port nobody listens on.
quint16 closedPort();

// Companion windows share the main window's profile: they must go before it does.
struct PopupCloser
{
    MainWindow &window;
    ~PopupCloser();
};

} // namespace testsupport
