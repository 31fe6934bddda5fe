#pragma once

#include "problems/ProblemEntry.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
namespace network {
class Reply;
}

// A small always-on-top dialog that finds a LeetCode problem by number or title words. The full
// list is cached for a day; choosing an entry hands its slug to `onProblemChosen`.
class LeetCodePalette : public QDialog
{
    Q_OBJECT
public:
    explicit LeetCodePalette(QWidget *parent,
                             const QUrl &leetCodeBaseUrl = QUrl(QStringLiteral("https://leetcode.com")));

    void loadProblems();
    void applyFilter();
    void activateCurrent();

    // "leetcode_problems_cache.json" in the per-user application-data directory, which is created.
    static QString cachePath();
    // The list API on the given LeetCode site.
    static QUrl problemListUrl(const QUrl &leetCodeBaseUrl);

    static constexpr int cacheFreshSeconds = 86400;
    static constexpr int maxListItems = 200;

    std::function<void(const QString &slug)> onProblemChosen;

private:
    void onDownloadFinished(network::Reply *reply);

    QLineEdit *searchEdit = nullptr;
    QListWidget *resultList = nullptr;
    QLabel *statusLabel = nullptr;
    QList<ProblemEntry> problems;
    QUrl leetCodeBaseUrl;

    friend struct LeetCodePaletteTestAccess;
};
