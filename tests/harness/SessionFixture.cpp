#include "SessionFixture.h"

#include "browser/SecurePage.h"
#include "core/ConfigLoader.h"
#include "core/SecurityEventLog.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "focus/FocusOverlay.h"
#include "problems/InfoOverlay.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QtTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace testsupport {

SessionFixture::SessionFixture() = default;
SessionFixture::~SessionFixture() = default;

void SessionFixture::startServer()
{
    installTrustedCaCertificates({caCertificatePath()});
    demo = startDemoServer();
}

void SessionFixture::reset()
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

bool startSession(MainWindow &window)
{
    QString error;
    if (window.startSecureSession(&error))
        return true;
    qWarning("session did not start: %s", qPrintable(error));
    return false;
}

bool endSession(MainWindow &window)
{
    window.sessionEnd().allowClose();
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
        emit sessionPage(window)->loadFinished(true);
        waitFor([icon] { return icon->isVisible(); }, 10000);
    }
    return icon;
}

} // namespace testsupport
