#include "problems/InfoOverlay.h"

#include "core/NetworkRequest.h"
#include "core/TrackerRequest.h"
#include "problems/PrerequisitesTab.h"
#include "problems/SimilarTab.h"
#include "problems/StatusTab.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString similarPlaceholder = QStringLiteral("Open a problem in Practice to see similar questions.");
const QString prerequisitesPlaceholder =
    QStringLiteral("Open a problem in Practice to see its prerequisites.");
const QString loadingText = QStringLiteral("Loading\u2026");

// The 2 px border turns into the focus ring (the toolbar's colour, 7:1 on this background).
const QString buttonStyle = QStringLiteral(
    "QPushButton { color: #eee; background: rgba(255,255,255,25); border: 2px solid transparent; "
    "border-radius: 12px; outline: none; }QPushButton:hover { background: rgba(255,255,255,50); }"
    "QPushButton:focus { border-color: #4da3ff; }");

QLabel *makeTabLabel()
{
    auto *label = new QLabel();
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(QStringLiteral("color: #ddd; font-size: 12px; padding: 8px;"));
    return label;
}

} // namespace

InfoOverlay::InfoOverlay(QWidget *parent, const QString &baseUrl, const QString &apiToken)
    : QWidget(parent), trackerBaseUrl(baseUrl), trackerApiToken(apiToken)
{
    setFixedSize(380, 440);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();

    setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border: none; background: transparent; }QTabBar::tab { color: #ccc; background: "
        "rgba(255,255,255,20); padding: 6px 12px;   margin-right: 2px; border-top-left-radius: 5px; "
        "border-top-right-radius: 5px; }QTabBar::tab:selected { background: rgba(255,255,255,45); color: "
        "#fff; "
        "}QTabBar { outline: none; }QTabBar::tab:focus { border: 2px solid #4da3ff; padding: 4px 10px; }"
        "QScrollArea { border: none; background: transparent; }"));
    setAccessibleName(QStringLiteral("Information panel"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);

    closeButton = new QPushButton(QStringLiteral("\u2715"), this);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setFixedSize(24, 24);
    closeButton->setStyleSheet(buttonStyle);
    closeButton->setAccessibleName(QStringLiteral("Close panel"));
    connect(closeButton, &QPushButton::clicked, this, &InfoOverlay::closePanel);

    resyncButton = new QPushButton(QStringLiteral("\u27F3"), this);
    resyncButton->setCursor(Qt::PointingHandCursor);
    resyncButton->setFixedSize(24, 24);
    resyncButton->setToolTip(QStringLiteral("Resync"));
    resyncButton->setStyleSheet(buttonStyle);
    resyncButton->setAccessibleName(QStringLiteral("Resync"));
    connect(resyncButton, &QPushButton::clicked, this, [this] {
        refreshStatus();
        refreshProblemTabs();
    });

    tabs = new QTabWidget(this);

    statusLabel = makeTabLabel();
    similarLabel = makeTabLabel();
    prerequisitesLabel = makeTabLabel();
    similarLabel->setText(similarPlaceholder);
    prerequisitesLabel->setText(prerequisitesPlaceholder);

    tabs->addTab(statusLabel, QStringLiteral("Status"));
    tabs->addTab(similarLabel, QStringLiteral("Similar"));
    tabs->addTab(prerequisitesLabel, QStringLiteral("Prerequisites"));
    layout->addWidget(tabs);

    // Outside the layout, at the right end of the tab bar's row.
    closeButton->move(width() - closeButton->width() - 14, 14);
    resyncButton->move(closeButton->x() - resyncButton->width() - 6, 14);
    closeButton->raise();
    resyncButton->raise();

    // Tabs first, then the two buttons, as they read left to right.
    setTabOrder(tabs->tabBar(), resyncButton);
    setTabOrder(resyncButton, closeButton);
    auto *escape =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &InfoOverlay::closePanel);
}

void InfoOverlay::closePanel()
{
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    panelOpen = false;
    hide();
    // The focus goes back to the page under the panel, not to whatever Qt picks next.
    if (hadFocus && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

void InfoOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Opaque: the page under it would show through the text.
    painter.setBrush(QColor(20, 20, 22));
    painter.drawRoundedRect(rect(), 10, 10, Qt::AbsoluteSize);
}

void InfoOverlay::toggle()
{
    if (panelOpen) {
        closePanel();
        return;
    }
    panelOpen = true;
    show();
    raise();
    closeButton->raise();
    resyncButton->raise();
    // Opened from the keyboard or a button: the keys go on in the panel, Escape closes it.
    tabs->tabBar()->setFocus(Qt::OtherFocusReason);
    refreshStatus();
    refreshProblemTabs();
}

void InfoOverlay::setCurrentProblem(const QString &titleSlug)
{
    if (titleSlug == currentSlug)
        return;
    currentSlug = titleSlug;
    if (currentSlug.isEmpty()) {
        similarLabel->setText(similarPlaceholder);
        prerequisitesLabel->setText(prerequisitesPlaceholder);
        return;
    }
    if (panelOpen)
        refreshProblemTabs();
}

QUrl InfoOverlay::trackerRequestUrl(const QString &trackerBaseUrl, const QString &pathTemplate,
                                    const QString &slug)
{
    QString path = pathTemplate;
    if (path.contains(QLatin1String("%1")))
        path = path.arg(QString::fromLatin1(QUrl::toPercentEncoding(slug)));
    return QUrl(trackerBaseUrl + path, QUrl::TolerantMode);
}

network::Reply *InfoOverlay::sendTrackerRequest(const QString &pathTemplate, const QString &slug)
{
    const QUrl url = trackerRequestUrl(trackerBaseUrl, pathTemplate, slug);
    // Tied to the overlay, so no reply outlives it.
    network::Reply *reply =
        network::send(tracker::makeRequest(url, trackerApiToken), network::policy::trackerJson);
    network::tieToAsker(reply, this);
    return reply;
}

void InfoOverlay::refreshStatus()
{
    if (trackerApiToken.isEmpty()) {
        statusLabel->setText(QStringLiteral("No tracker API token configured."));
        return;
    }
    statusLabel->setText(loadingText);
    network::Reply *reply = sendTrackerRequest(QStringLiteral("/actions/profile"));
    connect(reply, &network::Reply::finished, this, [this, reply] { onProfileReply(reply); });
}

void InfoOverlay::onProfileReply(network::Reply *reply)
{
    reply->deleteLater();
    if (reply->failed()) {
        statusLabel->setText(QStringLiteral("Couldn't load stats: %1").arg(reply->errorText()));
        return;
    }
    const QJsonObject profile = tracker::replyObject(reply->readAll());
    network::Reply *summary = sendTrackerRequest(QStringLiteral("/actions/my-coverage-summary"));
    connect(summary, &network::Reply::finished, this,
            [this, summary, profile] { onCoverageSummaryReply(summary, profile); });
}

void InfoOverlay::onCoverageSummaryReply(network::Reply *reply, const QJsonObject &profile)
{
    reply->deleteLater();
    if (reply->failed()) {
        statusLabel->setText(renderStatusCoverageFailure(profile, reply->errorText()));
        return;
    }
    statusLabel->setText(renderStatusTab(profile, tracker::replyObject(reply->readAll())));
}

void InfoOverlay::refreshProblemTabs()
{
    if (currentSlug.isEmpty() || trackerApiToken.isEmpty())
        return;
    const QString requestSlug = currentSlug;

    similarLabel->setText(loadingText);
    network::Reply *cluster = sendTrackerRequest(
        QStringLiteral("/actions/cluster-for-problem?titleSlug=%1&space=statement"), requestSlug);
    connect(cluster, &network::Reply::finished, this,
            [this, cluster, requestSlug] { onClusterReply(cluster, requestSlug); });

    prerequisitesLabel->setText(loadingText);
    network::Reply *patternFit = sendTrackerRequest(QStringLiteral("/actions/pattern-fit/%1"), requestSlug);
    connect(patternFit, &network::Reply::finished, this,
            [this, patternFit, requestSlug] { onPatternFitReply(patternFit, requestSlug); });
}

void InfoOverlay::onClusterReply(network::Reply *reply, const QString &requestSlug)
{
    reply->deleteLater();
    if (requestSlug != currentSlug)
        return;
    // A failed cluster request only costs the header; the search goes out regardless.
    const QString clusterHeader =
        reply->failed() ? QString() : renderClusterHeader(tracker::replyObject(reply->readAll()));
    network::Reply *series =
        sendTrackerRequest(QStringLiteral("/actions/series?q=like:%1&pageSize=10"), requestSlug);
    connect(series, &network::Reply::finished, this, [this, series, requestSlug, clusterHeader] {
        onSeriesReply(series, requestSlug, clusterHeader);
    });
}

void InfoOverlay::onSeriesReply(network::Reply *reply, const QString &requestSlug,
                                const QString &clusterHeader)
{
    reply->deleteLater();
    if (requestSlug != currentSlug)
        return;
    if (reply->failed()) {
        similarLabel->setText(renderSimilarFailure(clusterHeader, reply->errorText()));
        return;
    }
    similarLabel->setText(renderSimilarTab(clusterHeader, tracker::replyObject(reply->readAll())));
}

void InfoOverlay::onPatternFitReply(network::Reply *reply, const QString &requestSlug)
{
    reply->deleteLater();
    if (requestSlug != currentSlug)
        return;
    if (reply->failed()) {
        prerequisitesLabel->setText(renderPrerequisitesFailure(reply->errorText()));
        return;
    }
    prerequisitesLabel->setText(renderPrerequisitesTab(tracker::replyObject(reply->readAll())));
}
