#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class PageContext;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// A top-level, always-on-top filtered browser window that deletes itself on close. A named popup
// keeps its geometry under "popupGeometry/<name>" across runs.
// With `show` false the caller shows the window when it sees fit. Its page reports to `context`,
// whose popup check it passes before it is first shown: refused, it closes unseen and this
// returns null.
QWebEngineView *openSecurePopup(PageContext &context, QWebEngineProfile *profile,
                                const QStringList &allowedHosts, const QUrl &url, const QString &name,
                                bool show = true);

class GeometryPersister : public QObject
{
public:
    GeometryPersister(QWidget *widget, const QString &key);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *widget;
    QString key;
};
