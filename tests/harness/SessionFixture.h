#pragma once

#include "core/AppConfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

class DemoServer;
class FocusOverlay;
class InfoOverlay;
class MainWindow;
class QSystemTrayIcon;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class SecurePage;

namespace testsupport {

// The demo tracker on loopback and the session windows built against it, for tests of the session
// window and its components.
class SessionFixture
{
public:
    SessionFixture();
    ~SessionFixture();

    // In initTestCase: trusts the test CA and starts the tracker.
    void startServer();
    // In init: nothing recorded, no tracker state, no event log, no stored settings.
    void reset();

    DemoServer &server() const { return *demo; }
    // A configuration that passes on this machine, against this tracker.
    QJsonObject baseConfig() const;
    static AppConfig configFrom(const QJsonObject &object);
    QList<QJsonObject> requestsFor(const QString &path) const;

private:
    std::unique_ptr<DemoServer> demo;
};

// Starts the session; on failure the reason is printed and false returned.
bool startSession(MainWindow &window);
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

} // namespace testsupport
