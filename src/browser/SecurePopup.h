#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// A top-level, always-on-top filtered browser window that deletes itself on close. A named popup
// keeps its geometry under "popupGeometry/<name>" across runs.
// With `show` false the caller shows the window when it sees fit.
QWebEngineView *openSecurePopup(QWebEngineProfile *profile, const QStringList &allowedHosts, const QUrl &url,
                                const QString &name, bool show = true);

// Runs for every popup before it is first shown, once its native window exists; a false answer
// closes the popup unseen (openSecurePopup then returns null). The session sets it and clears it.
void setPopupWindowHandler(std::function<bool(QWidget *)> handler);

class GeometryPersister : public QObject
{
public:
    GeometryPersister(QWidget *widget, const QString &key);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *widget;
    QString key;
};
