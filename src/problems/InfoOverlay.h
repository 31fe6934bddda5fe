#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

class QLabel;
class QPaintEvent;
class QPushButton;
class QTabWidget;
class QUrl;
namespace network {
class Reply;
}

// The dark, opaque panel over the top-right corner of the main view: the candidate's statistics,
// problems similar to the one open in Practice, and that problem's prerequisites, all fetched
// afresh from the tracker's API on every opening, Resync or problem change while open.
class InfoOverlay : public QWidget
{
    Q_OBJECT
public:
    InfoOverlay(QWidget *parent, const QString &trackerBaseUrl, const QString &trackerApiToken);

    void toggle();
    // Hides the panel; a focus inside it goes back to the page.
    void closePanel();
    void setCurrentProblem(const QString &titleSlug);
    void refreshStatus();
    void refreshProblemTabs();

    // The tracker base followed by the endpoint path; its "%1", if any, takes the slug
    // percent-encoded with nothing exempted. Parsed tolerantly.
    static QUrl trackerRequestUrl(const QString &trackerBaseUrl, const QString &pathTemplate,
                                  const QString &slug);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    network::Reply *sendTrackerRequest(const QString &pathTemplate, const QString &slug = QString());

    void onProfileReply(network::Reply *reply);
    void onCoverageSummaryReply(network::Reply *reply, const QJsonObject &profile);
    void onClusterReply(network::Reply *reply, const QString &requestSlug);
    void onSeriesReply(network::Reply *reply, const QString &requestSlug, const QString &clusterHeader);
    void onPatternFitReply(network::Reply *reply, const QString &requestSlug);

    bool panelOpen = false;
    QString trackerBaseUrl;
    QString trackerApiToken;
    QString currentSlug;
    QTabWidget *tabs = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *resyncButton = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *similarLabel = nullptr;
    QLabel *prerequisitesLabel = nullptr;

    friend struct InfoOverlayTestAccess;
};
