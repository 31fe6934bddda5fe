/*
 * Opens the problem palette against a local demo server and checks what it shows, what it writes
 * to its cache file and what it sends. Before each test the cache path is cleared and the server's
 * state and recorded requests are emptied, so a test sees just its own traffic. A test then writes
 * a cache file with a known modification time if it needs one, sets the clock through makePalette
 * and calls loadProblems. The gap between file time and clock decides whether the cache is fresh
 * or stale. Widgets are reached through the Access alias, and the server's records show whether a
 * download took place.
 */
#include "core/NetworkAccess.h"
#include "core/NetworkRequest.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "ManualClock.h"
#include "ProblemRoutes.h"
#include "problems/LeetCodePalette.h"
#include "ProblemsTestAccess.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using Access = LeetCodePaletteTestAccess;

namespace {

// Fixed modification time for cache files, so a test gets an exact age by adding seconds to it
// rather than depending on the real clock.
const QDateTime cacheTime = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// Three problems in the order the palette is expected to show them: 142, 42, 1. With so few rows a
// test can compare the whole list, and the count cannot be mistaken for that of the demo server's
// list.
QByteArray smallList()
{
    QJsonArray pairs;
    const QList<QPair<int, QString>> rows = {{142, QStringLiteral("Linked List Cycle II")},
                                             {42, QStringLiteral("Trapping Rain Water")},
                                             {1, QStringLiteral("Two Sum")}};
    for (const auto &row : rows) {
        // The slug is derived from the title, so "Linked List Cycle II" gives
        // "linked-list-cycle-ii", which the Enter test later expects as the chosen slug.
        QJsonObject stat{{QStringLiteral("frontend_question_id"), row.first},
                         {QStringLiteral("question__title"), row.second},
                         {QStringLiteral("question__title_slug"),
                          row.second.toLower().replace(QLatin1Char(' '), QLatin1Char('-'))}};
        // Problem 142 alone is marked as paid, which is why it is the one row expected to end in
        // "(premium)".
        pairs.append(
            QJsonObject{{QStringLiteral("stat"), stat}, {QStringLiteral("paid_only"), row.first == 142}});
    }
    // Pretty-printed on purpose: the cache must keep the bytes, not a re-serialised form.
    return QJsonDocument(QJsonObject{{QStringLiteral("stat_status_pairs"), pairs}})
        .toJson(QJsonDocument::Indented);
}

// An unreadable file gives a marker text instead of empty bytes, so a missing cache cannot be
// mistaken for an empty one when contents are compared.
QByteArray readCache()
{
    QFile file(LeetCodePalette::cachePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes the bytes and then dates the file. A failing check inside this helper records the failure
// but returns only from the helper, not from the test that called it.
void writeCache(const QByteArray &bytes, const QDateTime &modified = cacheTime)
{
    QFile file(LeetCodePalette::cachePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closing flushes the bytes first. If they reached the disk after the time was set, the file
    // would carry the real time and the ages in the tests would be wrong.
    file.close();
    // Setting a file time needs an open file, and ReadWrite keeps the contents, whereas WriteOnly
    // alone would truncate what was just written.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QStringList itemTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

} // namespace

// Qt Test runs the private slots in order of declaration, takes the rows for a test from the slot
// of the same name ending in _data, and calls init before every row, not just before every test.
class PaletteTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void construction();
    void firstOpeningDownloadsAndWritesCacheByteForByte();
    void freshCacheSendsNothing_data();
    void freshCacheSendsNothing();
    void staleCacheIsShownThenReplaced_data();
    void staleCacheIsShownThenReplaced();
    void staleCacheSurvivesFailedDownload_data();
    void staleCacheSurvivesFailedDownload();
    void brokenCacheIsReplacedByDownload_data();
    void brokenCacheIsReplacedByDownload();
    void brokenCacheAndFailedDownloadSaysSo();
    void unparsableDownloadWithoutCacheSaysSo();
    void filteringTheList();
    void enterChoosesCurrentOrFirst();
    void enterWithEmptyListKeepsPaletteOpen();
    void activatedItemIsChosenAndPaletteDeleted();
    void closingDuringDownloadDropsTheAnswer();
    void closingDuringDownloadCancelsTheRequest();

private:
    std::unique_ptr<LeetCodePalette> makePalette(const QDateTime &now, const QUrl &base = QUrl());
    bool waitForStatus(LeetCodePalette &palette, const QString &text);
    void waitForIdle(LeetCodePalette &palette);
    int listRequests() const;
    void roundTrip();

    // Started once and shared by all tests; init clears its state and its records instead of
    // restarting it.
    std::unique_ptr<DemoServer> server;
    // Each palette's "now" for the one-day cache rule.
    ManualClock clock;
};

// The organization and application names go first because Qt builds the AppDataLocation path from
// them, and the cache file lives there. The certificate is installed before the server starts, so
// it is in place for the first request.
void PaletteTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

// The cache path may hold a file or a directory, since one test creates a directory there on
// purpose. Both removals are therefore needed, and the one that does not apply has no effect.
void PaletteTest::init()
{
    QFile::remove(LeetCodePalette::cachePath());
    QDir(LeetCodePalette::cachePath()).removeRecursively();
    server->state = QJsonObject();
    server->recorded = QJsonArray();
}

// An empty base means the demo server; tests of a dead network pass their own. The clock is set
// before the palette is handed out, so the time is right by the time the caller starts loading.
// Each call moves the same clock member.
std::unique_ptr<LeetCodePalette> PaletteTest::makePalette(const QDateTime &now, const QUrl &base)
{
    auto palette = std::make_unique<LeetCodePalette>(nullptr, base.isEmpty() ? server->baseUrl() : base);
    clock.setUtcNow(now);
    return palette;
}

// Returns the outcome instead of checking it here, so that the caller's QVERIFY ends the calling
// test. On a timeout the text actually shown is logged, which usually tells which path the palette
// took.
bool PaletteTest::waitForStatus(LeetCodePalette &palette, const QString &text)
{
    const bool reached = testsupport::waitFor([&] { return Access::status(palette)->text() == text; }, 15000);
    if (!reached)
        qWarning() << "status is" << Access::status(palette)->text();
    return reached;
}

// Until no download of this palette is in flight.
void PaletteTest::waitForIdle(LeetCodePalette &palette)
{
    QVERIFY(testsupport::waitFor([&] { return network::repliesOf(&palette).isEmpty(); }, 15000));
}

// Counts list downloads since init emptied the records. A zero means something only after
// roundTrip, because a request just sent may not have been recorded yet.
int PaletteTest::listRequests() const
{
    return int(testsupport::recordedRequests(*server, QStringLiteral("/api/problems/all/")).size());
}

// One request of our own through the server, so anything sent before it has been recorded.
void PaletteTest::roundTrip()
{
    QVERIFY(testsupport::roundTrip(*server));
}

// Nothing is loaded here, so the loading text and the empty list are the state straight after
// construction.
void PaletteTest::construction()
{
    LeetCodePalette palette(nullptr);
    QCOMPARE(palette.windowTitle(), QStringLiteral("Open LeetCode problem"));
    QVERIFY(palette.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(palette.size(), QSize(480, 420));
    QCOMPARE(Access::search(palette)->placeholderText(), QStringLiteral("Search by number or title..."));
    QCOMPARE(Access::status(palette)->text(), QStringLiteral("Loading problem list..."));
    QCOMPARE(Access::list(palette)->count(), 0);
    QCOMPARE(LeetCodePalette::problemListUrl(QUrl(QStringLiteral("https://leetcode.com"))),
             QUrl(QStringLiteral("https://leetcode.com/api/problems/all/")));
    // The base ends in a slash here and not in the case before; both must give a single slash
    // before the path, and the port must survive.
    QCOMPARE(LeetCodePalette::problemListUrl(QUrl(QStringLiteral("https://lc.example:8443/"))),
             QUrl(QStringLiteral("https://lc.example:8443/api/problems/all/")));
    QCOMPARE(QFileInfo(LeetCodePalette::cachePath()).fileName(),
             QStringLiteral("leetcode_problems_cache.json"));
    QCOMPARE(QFileInfo(LeetCodePalette::cachePath()).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

void PaletteTest::firstOpeningDownloadsAndWritesCacheByteForByte()
{
    // Removes the whole folder, where init removes just the file, so the palette must also create
    // the folder before it can save.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    auto palette = makePalette(QDateTime::currentDateTimeUtc());
    palette->loadProblems();
    // No event has been processed since the load began, so the answer cannot have arrived yet and
    // this text is certain to be seen.
    QCOMPARE(Access::status(*palette)->text(), QStringLiteral("Loading problem list..."));
    QVERIFY(waitForStatus(*palette, QStringLiteral("%1 problems").arg(demoProblemCount())));
    QCOMPARE(readCache(), demoProblemListJson());
    // The status counts the full list, while the widget is limited to 200 rows.
    QCOMPARE(Access::list(*palette)->count(), 200);
    QCOMPARE(Access::list(*palette)->currentRow(), 0);

    const QList<QJsonObject> requests =
        testsupport::recordedRequests(*server, QStringLiteral("/api/problems/all/"));
    // One plain GET is expected. A missing authorization value reads as an empty string, so the
    // last check holds when the header was not sent.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(requests.first().value(QStringLiteral("authorization")).toString(), QString());
}

// The last row is the upper edge of freshness: 86399 seconds is still fresh, and the stale test
// starts at 86400.
void PaletteTest::freshCacheSendsNothing_data()
{
    QTest::addColumn<qint64>("ageSeconds");
    QTest::newRow("just written") << qint64(0);
    QTest::newRow("an hour") << qint64(3600);
    QTest::newRow("a second short of a day") << qint64(86399);
}

void PaletteTest::freshCacheSendsNothing()
{
    QFETCH(qint64, ageSeconds);
    writeCache(smallList());
    auto palette = makePalette(cacheTime.addSecs(ageSeconds));
    palette->loadProblems();
    // Shown at once, before any event is processed.
    QCOMPARE(Access::status(*palette)->text(), QStringLiteral("3 problems (cached)"));
    QCOMPARE(itemTexts(Access::list(*palette)),
             (QStringList{"142. Linked List Cycle II (premium)", "42. Trapping Rain Water", "1. Two Sum"}));
    // Two checks are combined: no reply is in flight right after loading, and after a round trip
    // the server has recorded no list request either, which covers one sent later or from
    // elsewhere.
    QVERIFY(network::repliesOf(palette.get()).isEmpty());
    roundTrip();
    QCOMPARE(listRequests(), 0);
    QCOMPARE(Access::status(*palette)->text(), QStringLiteral("3 problems (cached)"));
    QCOMPARE(readCache(), smallList());
}

// Starts at exactly 86400 seconds, so an age equal to one day already counts as stale.
void PaletteTest::staleCacheIsShownThenReplaced_data()
{
    QTest::addColumn<qint64>("ageSeconds");
    QTest::newRow("exactly a day") << qint64(86400);
    QTest::newRow("two days") << qint64(2 * 86400);
}

void PaletteTest::staleCacheIsShownThenReplaced()
{
    QFETCH(qint64, ageSeconds);
    writeCache(smallList());
    auto palette = makePalette(cacheTime.addSecs(ageSeconds));
    palette->loadProblems();
    // The stale list must be on screen before the download ends, so this is checked before
    // anything waits.
    QCOMPARE(Access::status(*palette)->text(), QStringLiteral("3 problems (cached)"));
    QCOMPARE(Access::list(*palette)->count(), 3);
    // What the candidate types meanwhile filters the downloaded list too.
    Access::search(*palette)->setText(QStringLiteral("20"));
    QVERIFY(waitForStatus(*palette, QStringLiteral("%1 problems").arg(demoProblemCount())));
    QCOMPARE(listRequests(), 1);
    QCOMPARE(readCache(), demoProblemListJson());
    // None of the three cached rows matches "20", so this row proves that the filter was applied
    // again to the downloaded list. Using value(0) gives an empty text for an empty list, which
    // fails the comparison instead of stopping the run.
    QCOMPARE(itemTexts(Access::list(*palette)).value(0), QStringLiteral("20. Valid Parentheses"));
}

void PaletteTest::staleCacheSurvivesFailedDownload_data()
{
    // The text is also the key switched on in the server's state, except for "down", which the
    // test handles by changing the port.
    QTest::addColumn<QString>("failure");
    QTest::newRow("network down") << QStringLiteral("down");
    QTest::newRow("server error") << QStringLiteral("problemListFail");
    QTest::newRow("truncated answer") << QStringLiteral("problemListBroken");
}

void PaletteTest::staleCacheSurvivesFailedDownload()
{
    QFETCH(QString, failure);
    QUrl base = server->baseUrl();
    if (failure == QLatin1String("down")) {
        // A port that was free a moment ago and is closed now.
        QTcpServer probe;
        // Port 0 lets the system pick a free port; closing the probe then leaves nobody listening
        // on it.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        base.setPort(probe.serverPort());
        probe.close();
    } else {
        server->state.insert(failure, true);
    }
    writeCache(smallList());
    auto palette = makePalette(cacheTime.addSecs(2 * 86400), base);
    palette->loadProblems();
    // The status text stays the same when the download fails, so there is no text to wait for and
    // the reply itself is watched. The spy is attached before events are processed, so it cannot
    // miss the signal.
    QSignalSpy finished(network::repliesOf(palette.get()).value(0), &QNetworkReply::finished);
    QVERIFY(finished.wait(15000));
    QCOMPARE(Access::status(*palette)->text(), QStringLiteral("3 problems (cached)"));
    QCOMPARE(Access::list(*palette)->count(), 3);
    QCOMPARE(readCache(), smallList());
}

// All rows but the last are younger than a day, so they show that a fresh date does not save a
// cache that cannot be used. Valid JSON counts as broken too when it holds no problems or has an
// array at the top. The truncated row keeps the first 4096 bytes, which cuts the JSON off before
// its end.
void PaletteTest::brokenCacheIsReplacedByDownload_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<qint64>("ageSeconds");
    QTest::newRow("garbage, a minute old") << QByteArray("\x89PNG garbage") << qint64(60);
    QTest::newRow("empty file") << QByteArray() << qint64(60);
    QTest::newRow("truncated list") << demoProblemListJson().left(4096) << qint64(3600);
    QTest::newRow("no entries") << QByteArray("{\"stat_status_pairs\":[]}") << qint64(60);
    QTest::newRow("wrong top level") << QByteArray("[1,2,3]") << qint64(60);
    QTest::newRow("garbage and stale") << QByteArray("not json") << qint64(3 * 86400);
}

void PaletteTest::brokenCacheIsReplacedByDownload()
{
    QFETCH(QByteArray, cache);
    QFETCH(qint64, ageSeconds);
    writeCache(cache);
    auto palette = makePalette(cacheTime.addSecs(ageSeconds));
    palette->loadProblems();
    // The loading text, and not a cached count, shows that the broken file was rejected at once.
    QCOMPARE(Access::status(*palette)->text(), QStringLiteral("Loading problem list..."));
    QVERIFY(waitForStatus(*palette, QStringLiteral("%1 problems").arg(demoProblemCount())));
    QCOMPARE(listRequests(), 1);
    QCOMPARE(readCache(), demoProblemListJson());
}

void PaletteTest::brokenCacheAndFailedDownloadSaysSo()
{
    server->state.insert(QStringLiteral("problemListFail"), true);
    writeCache(QByteArray("garbage"));
    auto palette = makePalette(cacheTime.addSecs(60));
    palette->loadProblems();
    QVERIFY(testsupport::waitFor(
        [&] {
            return Access::status(*palette)->text().startsWith(
                QLatin1String("Couldn't load the problem list: "));
        },
        15000));
    // Checks that a reason follows the fixed prefix without tying the test to the wording of the
    // network error.
    QVERIFY(Access::status(*palette)->text().size() > int(qstrlen("Couldn't load the problem list: ")));
    QCOMPARE(Access::list(*palette)->count(), 0);
    // Nothing better arrived, so the file is left as it was.
    QCOMPARE(readCache(), QByteArray("garbage"));

    // A cache path that cannot be a file at all: download shown, the failed write ignored.
    server->state = QJsonObject();
    QFile::remove(LeetCodePalette::cachePath());
    // Creates a directory with the cache file's own name, so neither reading nor writing a file at
    // that path can succeed.
    QVERIFY(QDir().mkpath(LeetCodePalette::cachePath()));
    auto second = makePalette(cacheTime);
    second->loadProblems();
    QVERIFY(waitForStatus(*second, QStringLiteral("%1 problems").arg(demoProblemCount())));
    QVERIFY(QFileInfo(LeetCodePalette::cachePath()).isDir());
}

void PaletteTest::unparsableDownloadWithoutCacheSaysSo()
{
    server->state.insert(QStringLiteral("problemListBroken"), true);
    auto palette = makePalette(cacheTime);
    palette->loadProblems();
    QVERIFY(waitForStatus(
        *palette, QStringLiteral("Couldn't parse the problem list (LeetCode's API may have changed).")));
    // An answer that cannot be parsed must not be saved, or the next opening would start from a
    // bad cache.
    QVERIFY(!QFile::exists(LeetCodePalette::cachePath()));

    // The network being down with no cache names the error.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    QUrl base = server->baseUrl();
    base.setPort(probe.serverPort());
    probe.close();
    auto offline = makePalette(cacheTime, base);
    offline->loadProblems();
    QVERIFY(testsupport::waitFor(
        [&] {
            return Access::status(*offline)->text().startsWith(
                QLatin1String("Couldn't load the problem list: "));
        },
        15000));
}

void PaletteTest::filteringTheList()
{
    // The full demo list comes from a cache ten seconds old, so it is shown without waiting for a
    // download.
    writeCache(demoProblemListJson());
    auto palette = makePalette(cacheTime.addSecs(10));
    palette->loadProblems();
    QCOMPARE(Access::status(*palette)->text(),
             QStringLiteral("%1 problems (cached)").arg(demoProblemCount()));
    QListWidget *list = Access::list(*palette);
    QCOMPARE(list->count(), 200);

    // Real key presses refilter the list after each character, first for "4" and then for "42".
    // The first match becomes current, ready for Enter.
    QTest::keyClicks(Access::search(*palette), QStringLiteral("42"));
    QCOMPARE(itemTexts(list), QStringList{QStringLiteral("42. Trapping Rain Water")});
    QCOMPARE(list->currentRow(), 0);
    // The slug is kept as row data because the visible text holds just the number and title.
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("trapping-rain-water"));

    // Spaces around the text and its letter case must not matter.
    Access::search(*palette)->setText(QStringLiteral("  TWO SUM "));
    QCOMPARE(itemTexts(list), QStringList{QStringLiteral("1. Two Sum")});

    // Title words match anywhere, in list order, capped at 200.
    Access::search(*palette)->setText(QStringLiteral("sub"));
    QVERIFY(list->count() > 1);
    QVERIFY(list->count() <= 200);
    for (const QString &text : itemTexts(list))
        QVERIFY2(text.toLower().contains(QLatin1String("sub")), qPrintable(text));

    Access::search(*palette)->setText(QStringLiteral("zzzz"));
    QCOMPARE(list->count(), 0);
}

void PaletteTest::enterChoosesCurrentOrFirst()
{
    writeCache(smallList());
    auto palette = makePalette(cacheTime);
    QStringList chosen;
    palette->onProblemChosen = [&](const QString &slug) {
        chosen.append(slug);
    };
    palette->loadProblems();
    palette->show();
    QListWidget *list = Access::list(*palette);
    // Row 2 is "Two Sum". The key goes to the search field and not to the list, so the field must
    // pass Enter on to the current row.
    list->setCurrentRow(2);
    QTest::keyClick(Access::search(*palette), Qt::Key_Return);
    QCOMPARE(chosen, QStringList{QStringLiteral("two-sum")});
    QVERIFY(!palette->isVisible());

    // No current item: the first one is taken, premium or not.
    auto second = makePalette(cacheTime);
    second->onProblemChosen = [&](const QString &slug) {
        chosen.append(slug);
    };
    second->loadProblems();
    second->show();
    Access::list(*second)->setCurrentItem(nullptr);
    QVERIFY(!Access::list(*second)->currentItem());
    QTest::keyClick(Access::search(*second), Qt::Key_Enter);
    // The second palette appends to the same list, so its choice is at index 1. It is row 0 of the
    // small list, number 142.
    QCOMPARE(chosen.value(1), QStringLiteral("linked-list-cycle-ii"));

    // Without a callable the palette just closes.
    auto third = makePalette(cacheTime);
    third->loadProblems();
    third->show();
    third->activateCurrent();
    QVERIFY(!third->isVisible());
}

void PaletteTest::enterWithEmptyListKeepsPaletteOpen()
{
    writeCache(smallList());
    auto palette = makePalette(cacheTime);
    int calls = 0;
    palette->onProblemChosen = [&](const QString &) {
        ++calls;
    };
    palette->loadProblems();
    palette->show();
    // No row matches, so Enter has nothing to choose: the callback must not run and the window
    // must stay.
    QTest::keyClicks(Access::search(*palette), QStringLiteral("nothing like this"));
    QCOMPARE(Access::list(*palette)->count(), 0);
    QTest::keyClick(Access::search(*palette), Qt::Key_Return);
    QCOMPARE(calls, 0);
    QVERIFY(palette->isVisible());
}

void PaletteTest::activatedItemIsChosenAndPaletteDeleted()
{
    writeCache(smallList());
    // Ownership is released because WA_DeleteOnClose makes the palette delete itself; a unique_ptr
    // would delete it a second time.
    auto *palette = makePalette(cacheTime).release();
    palette->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LeetCodePalette> guard(palette);
    QString chosen;
    palette->onProblemChosen = [&](const QString &slug) {
        chosen = slug;
    };
    palette->loadProblems();
    palette->show();
    QListWidget *list = Access::list(*palette);
    // A double click makes the item current, then activates it.
    const QPoint centre = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(chosen, QStringLiteral("trapping-rain-water"));
    // Qt defers the deletion to the event loop, so the guard turns null only after events have
    // run.
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
}

void PaletteTest::closingDuringDownloadDropsTheAnswer()
{
    auto *palette = makePalette(cacheTime).release();
    palette->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LeetCodePalette> guard(palette);
    palette->loadProblems();
    palette->show();
    // Closed before any wait, so the download is still open at this point.
    palette->close();
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
    // Events are processed during the round trips, so a late answer would have the chance to write
    // the cache file.
    roundTrip();
    roundTrip();
    QVERIFY(!QFile::exists(LeetCodePalette::cachePath()));
}

// The download lives in the program's manager, which outlives every palette: a closed palette's
// request must not wait there until the server lets go.
void PaletteTest::closingDuringDownloadCancelsTheRequest()
{
    // A stalled answer keeps the request open, so its end can come only from closing the palette.
    server->state.insert(QStringLiteral("fault:/api/problems/all/"), QStringLiteral("stall"));
    auto *palette = makePalette(cacheTime).release();
    palette->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LeetCodePalette> guard(palette);
    palette->loadProblems();
    palette->show();
    // Waits until the server has seen the request, so that a running transfer is cancelled and not
    // one still waiting to be sent.
    QVERIFY(testsupport::waitFor([&] { return listRequests() == 1; }, 10000));
    const QList<QNetworkReply *> replies = network::repliesOf(palette);
    QCOMPARE(replies.size(), 1);
    // Guarded because the reply is expected to be deleted along with the palette; a plain pointer
    // could not show that.
    const QPointer<QNetworkReply> reply = replies.first();
    QVERIFY(!reply->isFinished());
    palette->close();
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
    QVERIFY(!reply);
    // Replies are children of their manager, so an empty result means that nothing was left behind
    // there.
    QVERIFY(network::manager().findChildren<QNetworkReply *>().isEmpty());
}

// The palette is a widget, so the tests need the QApplication that this macro creates.
QTEST_MAIN(PaletteTest)
#include "tst_palette.moc"
