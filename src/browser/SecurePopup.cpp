#include "browser/SecurePopup.h"

#include "browser/SecurePage.h"

#include <QEvent>
#include <QSettings>
#include <QWebEngineView>

namespace {

QString settingsKey(const QString &name)
{
    return QStringLiteral("popupGeometry/%1").arg(name);
}

std::function<bool(QWidget *)> &popupHandler()
{
    static std::function<bool(QWidget *)> handler;
    return handler;
}

} // namespace

void setPopupWindowHandler(std::function<bool(QWidget *)> handler)
{
    popupHandler() = std::move(handler);
}

GeometryPersister::GeometryPersister(QWidget *widget, const QString &key)
    : QObject(widget), widget(widget), key(key)
{
}

bool GeometryPersister::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget && event->type() == QEvent::Close) {
        QSettings settings;
        settings.setValue(settingsKey(key), widget->saveGeometry());
    }
    return false;
}

QWebEngineView *openSecurePopup(QWebEngineProfile *profile, const QStringList &allowedHosts, const QUrl &url,
                                const QString &name, bool show)
{
    auto *view = new QWebEngineView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowFlag(Qt::WindowStaysOnTopHint);
    // The engine's default menu offers Save link, Save page and View source.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    if (name.isEmpty()) {
        view->resize(1100, 800);
    } else {
        const QByteArray saved = QSettings().value(settingsKey(name)).toByteArray();
        if (saved.isEmpty() || !view->restoreGeometry(saved))
            view->resize(1100, 800);
        view->installEventFilter(new GeometryPersister(view, name));
    }
    auto *page = new SecurePage(profile, allowedHosts, view);
    view->setPage(page);
    if (const auto &handler = popupHandler()) {
        view->winId();
        if (!handler(view)) {
            view->deleteLater();
            return nullptr;
        }
    }
    if (show)
        view->show();
    if (url.isValid())
        view->load(url);
    return view;
}
