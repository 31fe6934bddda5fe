#include "problems/LeetCodePalette.h"

#include "core/Clock.h"
#include "core/NetworkRequest.h"

#include "problems/ProblemList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

LeetCodePalette::LeetCodePalette(QWidget *parent, const QUrl &baseUrl)
    : QDialog(parent), leetCodeBaseUrl(baseUrl)
{
    setWindowTitle(QStringLiteral("Open LeetCode problem"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(480, 420);

    auto *layout = new QVBoxLayout(this);
    searchEdit = new QLineEdit(this);
    searchEdit->setPlaceholderText(QStringLiteral("Search by number or title..."));
    statusLabel = new QLabel(QStringLiteral("Loading problem list..."), this);
    resultList = new QListWidget(this);
    searchEdit->setAccessibleName(QStringLiteral("Search problems"));
    resultList->setAccessibleName(QStringLiteral("Problems"));
    layout->addWidget(searchEdit);
    layout->addWidget(statusLabel);
    layout->addWidget(resultList);

    connect(searchEdit, &QLineEdit::textChanged, this, &LeetCodePalette::applyFilter);
    connect(searchEdit, &QLineEdit::returnPressed, this, &LeetCodePalette::activateCurrent);
    connect(resultList, &QListWidget::itemActivated, this, &LeetCodePalette::activateCurrent);
    searchEdit->setFocus();
}

QString LeetCodePalette::cachePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(base);
    return QDir(base).filePath(QStringLiteral("leetcode_problems_cache.json"));
}

QUrl LeetCodePalette::problemListUrl(const QUrl &leetCodeBaseUrl)
{
    QUrl url = leetCodeBaseUrl;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/problems/all/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void LeetCodePalette::loadProblems()
{
    const QString path = cachePath();
    const QFileInfo info(path);
    if (info.exists()) {
        const qint64 age = info.lastModified().secsTo(Clock::current().utcNow());
        bool shown = false;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            QList<ProblemEntry> cached = parseProblemList(file.readAll(), &ok);
            if (ok) {
                problems = std::move(cached);
                applyFilter();
                statusLabel->setText(QStringLiteral("%1 problems (cached)").arg(problems.size()));
                shown = true;
            }
        }
        // A cache that cannot be read or parsed counts as no cache, however young it is:
        // otherwise the palette would stay empty until the broken file is a day old.
        if (shown && age < cacheFreshSeconds)
            return;
    }

    // A hostile or broken server must not fill the memory or hold the palette's request for good.
    network::Reply *reply =
        network::send(QNetworkRequest(problemListUrl(leetCodeBaseUrl)), network::policy::problemList);
    // A palette closed mid-download takes its request with it.
    network::tieToAsker(reply, this);
    connect(reply, &network::Reply::finished, this, [this, reply] { onDownloadFinished(reply); });
}

void LeetCodePalette::onDownloadFinished(network::Reply *reply)
{
    reply->deleteLater();
    if (reply->failed()) {
        if (problems.isEmpty())
            statusLabel->setText(
                QStringLiteral("Couldn't load the problem list: %1").arg(reply->errorText()));
        return;
    }

    const QByteArray body = reply->readAll();
    bool ok = false;
    QList<ProblemEntry> downloaded = parseProblemList(body, &ok);
    if (!ok) {
        if (problems.isEmpty())
            statusLabel->setText(
                QStringLiteral("Couldn't parse the problem list (LeetCode's API may have changed)."));
        return;
    }

    problems = std::move(downloaded);
    applyFilter();
    statusLabel->setText(QStringLiteral("%1 problems").arg(problems.size()));

    // Written whole or not at all, so a failed write never leaves a truncated cache behind.
    QSaveFile cache(cachePath());
    if (cache.open(QIODevice::WriteOnly)) {
        cache.write(body);
        cache.commit();
    }
}

void LeetCodePalette::applyFilter()
{
    resultList->clear();
    const QList<int> matches = matchingProblems(problems, searchEdit->text(), maxListItems);
    for (int index : matches) {
        const ProblemEntry &entry = problems.at(index);
        auto *item = new QListWidgetItem(problemItemText(entry), resultList);
        item->setData(Qt::UserRole, entry.slug);
    }
    if (resultList->count() > 0)
        resultList->setCurrentRow(0);
}

void LeetCodePalette::activateCurrent()
{
    QListWidgetItem *item = resultList->currentItem();
    if (!item)
        item = resultList->item(0);
    if (!item)
        return;
    const QString slug = item->data(Qt::UserRole).toString();
    if (!slug.isEmpty() && onProblemChosen)
        onProblemChosen(slug);
    close();
}
