/*
 * Measures three costs with QBENCHMARK: parsing the demo problem list, walking the parsed entries
 * for one search text, and rebuilding the palette's list for that text. The parsed list is built
 * once before the measurements and shared by the match rows, so parsing does not count towards
 * them. The palette measurement instead loads its problems through a cache file written
 * beforehand. Both keystroke measurements run over the same rows, so their figures can be compared
 * row by row.
 */
#include "ProblemRoutes.h"
#include "problems/LeetCodePalette.h"
#include "problems/ProblemList.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

// Parse time of the whole problem list, and what one keystroke in the palette costs: the match
// walk alone and the full list rebuild with its items.
class ProblemListBenchmark : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void parseFullList();
    void matchPerKeystroke_data();
    void matchPerKeystroke();
    void paletteRebuildPerKeystroke_data();
    void paletteRebuildPerKeystroke();

private:
    // Filled once by initTestCase() and read by matchPerKeystroke().
    QList<ProblemEntry> problems;
};

void ProblemListBenchmark::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    bool ok = false;
    problems = parseProblemList(demoProblemListJson(), &ok);
    QVERIFY(ok);
    qInfo("list: %d problems, %lld bytes", int(problems.size()), qlonglong(demoProblemListJson().size()));
}

void ProblemListBenchmark::parseFullList()
{
    const QByteArray bytes = demoProblemListJson();
    int count = 0;
    QBENCHMARK
    {
        bool ok = false;
        count = int(parseProblemList(bytes, &ok).size());
    }
    // Compared after the measured block, so the check adds nothing to the parse time.
    QCOMPARE(count, demoProblemCount());
}

void ProblemListBenchmark::matchPerKeystroke_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty (first 200)") << QString();
    QTest::newRow("one digit") << QStringLiteral("1");
    QTest::newRow("number") << QStringLiteral("322");
    QTest::newRow("word") << QStringLiteral("sub");
    QTest::newRow("no match (whole walk)") << QStringLiteral("no such problem");
}

void ProblemListBenchmark::matchPerKeystroke()
{
    QFETCH(QString, text);
    QBENCHMARK
    {
        matchingProblems(problems, text, LeetCodePalette::maxListItems);
    }
}

void ProblemListBenchmark::paletteRebuildPerKeystroke_data()
{
    matchPerKeystroke_data();
}

void ProblemListBenchmark::paletteRebuildPerKeystroke()
{
    QFETCH(QString, text);
    // Truncate replaces whatever an earlier row left at this path.
    QFile cache(LeetCodePalette::cachePath());
    QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write(demoProblemListJson());
    cache.close();
    LeetCodePalette palette(nullptr);
    palette.loadProblems();
    auto *search = palette.findChild<QLineEdit *>();
    QVERIFY(search);
    // With signals blocked, setText() emits no textChanged, so no filtering can start from the
    // text change ahead of the measured applyFilter() calls.
    search->blockSignals(true);
    search->setText(text);
    search->blockSignals(false);
    QBENCHMARK
    {
        palette.applyFilter();
    }
    QVERIFY(palette.findChild<QListWidget *>()->count() <= LeetCodePalette::maxListItems);
}

QTEST_MAIN(ProblemListBenchmark)
#include "bench_problemlist.moc"
