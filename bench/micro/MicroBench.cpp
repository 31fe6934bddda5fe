// In-process figures: watermark and badge paint, the environment probes, the event log, the problem
// list and its filter, SHA-256 throughput, and what one overlay repaint costs the real window.
// Run by bench/run.sh under its Xvfb display with a throw-away HOME; BENCH_CERTS names the directory
// with the test CA and the loopback server certificate.
#include "browser/RenderingBackend.h"
#include "browser/RequestAttestation.h"
#include "core/AppConfig.h"
#include "core/Clock.h"
#include "core/HostMatch.h"
#include "core/SecurityEventLog.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "integrity/Requirements.h"
#include "integrity/SystemProbeSource.h"
#include "integrity/WatermarkOverlay.h"
#include "integrity/WatermarkPattern.h"
#include "ManualClock.h"
#include "pomodoro/FocusOverlay.h"
#include "ProblemListFixture.h"
#include "problems/LeetCodePalette.h"
#include "problems/ProblemList.h"
#include "session/MainWindow.h"
#include "session/SessionToolbar.h"
#include "update/Sha256.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEngineView>

#include <fcntl.h>
#include <memory>
#include <time.h>
#include <unistd.h>

namespace {

// The configuration the idle benchmark runs the program with (checks this VM would fail are off).
AppConfig benchConfig(const QUrl &base, const QString &caPath)
{
    AppConfig config;
    config.startUrl = base;
    config.allowedHosts = {QStringLiteral("localhost")};
    config.trustedCaCertificates = {caPath};
    config.rejectVirtualMachine = false;
    config.checkHypervisor = false;
    config.checkMacAddress = false;
    config.checkDisplayIntegrity = false;
    config.checkForUpdates = false;
    config.enableWatermark = true;
    config.enablePomodoro = true;
    return config;
}

// CPU time summed over all threads of the process. Time spent asleep does not count, so the waits
// in windowRepaintCpu() add nothing by themselves.
qint64 processCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The watermark as the overlay drew it before it kept its layout: the same copies, each one laid
// out again by drawText. The reference the overlay's paint is measured against.
void paintWatermarkPerCopy(QImage &target, const QString &candidateId)
{
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 42));
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QString line = watermarkText(candidateId, QDateTime::currentDateTimeUtc());
    // With the origin in the centre and the axes turned, the grid points below are offsets from
    // the middle of the image along the slanted text.
    painter.translate(target.width() / 2.0, target.height() / 2.0);
    painter.rotate(watermarkAngle);
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.boundingRect(line);
    // The ink box is relative to the start of the baseline, so moving it by a grid point gives the
    // area of that copy. The two extra pixels on each side leave room for smoothed edges.
    const QRectF textBox = ink.adjusted(-2, -2, 2, 2);
    // The image rectangle in the turned coordinates. mapRect() returns the box around the slanted
    // rectangle, which is larger than the image: a few copies just outside are drawn for nothing,
    // but none that shows is skipped.
    const QRectF visible = painter.transform().inverted().mapRect(QRectF(target.rect()));
    const QList<QPointF> points =
        watermarkGrid(target.width(), target.height(),
                      watermarkColumnStepFor(qMax(metrics.horizontalAdvance(line), ink.right())));
    for (const QPointF &point : points) {
        if (visible.intersects(textBox.translated(point)))
            painter.drawText(point, line);
    }
}

// 64 MiB, hashed in 64 chunks of 1 MiB. The size must stay a multiple of the chunk, because the
// hash loops read a full chunk at every offset.
constexpr int hashBytes = 64 * 1024 * 1024;
constexpr int hashChunk = 1024 * 1024;

} // namespace

class MicroBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void watermarkPaint_data();
    void watermarkPaint();
    void watermarkPaintPerCopy_data();
    void watermarkPaintPerCopy();
    void watermarkRefreshLayout();
    void watermarkRefreshPaint();
    void focusBadgePaint();

    void environmentProbe_data();
    void environmentProbe();
    void environmentScanAllProbes();
    void periodicScanAsConfigured();

    void logEvent();
    void logLineRawWrite();
    void logEventAtSize_data();
    void logEventAtSize();

    void hostRuleDecision_data();
    void hostRuleDecision();
    void hostRuleDecisionPerEntry_data();
    void hostRuleDecisionPerEntry();

    void problemListParse();
    void problemListJsonOnly();
    void problemFilter_data();
    void problemFilter();
    void paletteKeystroke_data();
    void paletteKeystroke();

    void sha256Qt();
    void sha256OpenSsl();

    void windowRepaintCpu_data();
    void windowRepaintCpu();

private:
    // These helpers are not slots, since QTest would run an argument-free private slot as a test
    // of its own.
    void repaintRows();
    void prepareWindow();
    void requestRepaint(const QString &what);

    // The raw list as the server would send it. The parse benchmarks read it, and
    // paletteKeystroke() writes it to the cache file.
    QByteArray problemJson;
    QList<ProblemEntry> problems;
    QByteArray hashInput;
    // Declared before the window, so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<DemoServer> server;
    std::unique_ptr<MainWindow> window;
    // Moved on a second for each watermark refresh, so that each one has new digits to show.
    std::unique_ptr<ManualClock> clock;
};

// A failure here makes QTest skip the benchmarks, so they can rely on the fields filled in below.
void MicroBench::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("BENCH_CERTS"), "BENCH_CERTS is not set");
    problemJson = problemListJson(4000);
    bool ok = false;
    problems = parseProblemList(problemJson, &ok);
    QVERIFY(ok);
    // The counts checked in problemListParse() and the query "3999" depend on this size.
    QCOMPARE(problems.size(), 4000);
    hashInput = QByteArray(hashBytes, 'x');
    // Puts a different byte at the start of each 4096-byte page. The value wraps after 256 pages,
    // so page 256, at 1 MiB, starts with 0 again.
    for (int i = 0; i < hashInput.size(); i += 4096)
        hashInput[i] = char(i / 4096);
}

void MicroBench::watermarkPaint_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("3840x2160") << QSize(3840, 2160);
}

void MicroBench::watermarkPaint()
{
    QFETCH(QSize, size);
    // Built outside the timed loop, so the figure is for repeated paints by one overlay and not
    // for setting it up.
    WatermarkOverlay overlay(QStringLiteral("candidate-4711"), nullptr);
    overlay.resize(size);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    // Filled once only: each pass paints over the one before, and clearing the image is not part
    // of the figure.
    target.fill(Qt::white);
    QBENCHMARK
    {
        overlay.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    }
}

void MicroBench::watermarkPaintPerCopy_data()
{
    watermarkPaint_data();
}

void MicroBench::watermarkPaintPerCopy()
{
    QFETCH(QSize, size);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QBENCHMARK
    {
        paintWatermarkPerCopy(target, QStringLiteral("candidate-4711"));
    }

    // The same watermark: about as many pixels touched as the overlay's own paint.
    QImage real(size, QImage::Format_ARGB32_Premultiplied);
    // Fresh images, each painted once, because the benchmark has already painted the target
    // several times.
    real.fill(Qt::white);
    WatermarkOverlay overlay(QStringLiteral("candidate-4711"), nullptr);
    overlay.resize(size);
    overlay.render(&real, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage mine(size, QImage::Format_ARGB32_Premultiplied);
    mine.fill(Qt::white);
    paintWatermarkPerCopy(mine, QStringLiteral("candidate-4711"));
    // Counts the pixels that are no longer opaque white, the colour both images were filled with.
    const auto inked = [](const QImage &image) {
        qint64 count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                count += line[x] != 0xffffffffU;
        }
        return count;
    };
    const qint64 realInk = inked(real);
    const qint64 mineInk = inked(mine);
    // The difference must stay under a twentieth of the overlay's count: with 100000 pixels there,
    // 95001 to 104999 pass. Equality cannot be asked for, as the two paints may show different
    // times. The first condition rejects an overlay that drew nothing.
    QVERIFY2(realInk > 0 && qAbs(mineInk - realInk) < realInk / 20,
             qPrintable(QStringLiteral("%1 vs %2 pixels").arg(mineInk).arg(realInk)));
}

// What a refresh costs before any paint: the new second laid out, the copies placed, the changed
// stretch found and the region to repaint built (the overlay is not shown, so nothing is drawn).
void MicroBench::watermarkRefreshLayout()
{
    ManualClock manual(QDateTime::currentDateTimeUtc());
    WatermarkOverlay overlay(QStringLiteral("candidate-4711"), nullptr);
    overlay.resize(1920, 1080);
    qsizetype rects = 0;
    QBENCHMARK
    {
        manual.advanceMs(1000);
        overlay.refresh();
        rects += overlay.lastRefreshRegion().rectCount();
    }
    QVERIFY(rects > 0);
}

// A refresh and the paint of what it asks to repaint (the changed digits of every copy), into an
// image: the watermark's own share of the frame the window draws each second.
void MicroBench::watermarkRefreshPaint()
{
    ManualClock manual(QDateTime::currentDateTimeUtc());
    WatermarkOverlay overlay(QStringLiteral("candidate-4711"), nullptr);
    overlay.resize(1920, 1080);
    QImage target(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QBENCHMARK
    {
        manual.advanceMs(1000);
        overlay.refresh();
        overlay.render(&target, QPoint(), overlay.lastRefreshRegion(), QWidget::RenderFlags());
    }
}

void MicroBench::focusBadgePaint()
{
    FocusOverlay overlay(50, 10, nullptr);
    overlay.stopTicking();
    overlay.resize(1920, 1080);
    QImage target(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QBENCHMARK
    {
        overlay.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    }
}

void MicroBench::environmentProbe_data()
{
    QTest::addColumn<QString>("probe");
    // Each name must match a comparison in environmentProbe(). One that matches none falls through
    // to the last branch and is timed as displayIntegrityIndicator.
    for (const char *name :
         {"screenCount", "isRemoteSession", "virtualMachineIndicator", "isDebuggerAttached", "processes",
          "windows", "hypervisorIndicator", "virtualAdapterIndicator", "displayIntegrityIndicator"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void MicroBench::environmentProbe()
{
    QFETCH(QString, probe);
    SystemProbeSource probes;
    // Collects the results so that the calls have a visible use. The check at the end only reads
    // it. The string comparisons are timed too: up to eight of them come before the call, which
    // matters only for very cheap probes.
    qsizetype sink = 0;
    QBENCHMARK
    {
        if (probe == QLatin1String("screenCount"))
            sink += probes.screenCount();
        else if (probe == QLatin1String("isRemoteSession"))
            sink += probes.isRemoteSession();
        else if (probe == QLatin1String("virtualMachineIndicator"))
            sink += probes.virtualMachineIndicator().size();
        else if (probe == QLatin1String("isDebuggerAttached"))
            sink += probes.isDebuggerAttached();
        else if (probe == QLatin1String("processes"))
            sink += qsizetype(probes.processes().size());
        else if (probe == QLatin1String("windows"))
            sink += qsizetype(probes.windows().size());
        else if (probe == QLatin1String("hypervisorIndicator"))
            sink += probes.hypervisorIndicator().size();
        else if (probe == QLatin1String("virtualAdapterIndicator"))
            sink += probes.virtualAdapterIndicator().size();
        else
            sink += probes.displayIntegrityIndicator().size();
    }
    QVERIFY(sink >= 0);
}

void MicroBench::environmentScanAllProbes()
{
    // One pass over the same nine probes whatever the configuration says, to set beside
    // periodicScanAsConfigured().
    SystemProbeSource probes;
    qsizetype sink = 0;
    QBENCHMARK
    {
        sink += probes.screenCount();
        sink += probes.isRemoteSession();
        sink += probes.virtualMachineIndicator().size();
        sink += probes.isDebuggerAttached();
        sink += qsizetype(probes.processes().size());
        sink += qsizetype(probes.windows().size());
        sink += probes.hypervisorIndicator().size();
        sink += probes.virtualAdapterIndicator().size();
        sink += probes.displayIntegrityIndicator().size();
    }
    QVERIFY(sink >= 0);
}

void MicroBench::periodicScanAsConfigured()
{
    const AppConfig config = benchConfig(QUrl(QStringLiteral("https://localhost/")), QString());
    SystemProbeSource probes;
    // Each scan is handed the display indicator returned by the scan before it, and the first one
    // starts with none.
    QString last;
    QBENCHMARK
    {
        const ScanResult result = scanEnvironment(config, probes, last);
        last = result.displayIndicator;
    }
}

void MicroBench::logEvent()
{
    SecurityEventLog log(QStringLiteral("candidate-4711"));
    // Without an open log the loop would time something other than writing an event.
    QVERIFY(log.isOpen());
    QBENCHMARK
    {
        log.logEvent(EventType::NavigationBlocked, QStringLiteral("https://evil.test/steal?from=tracker"));
    }
}

// The floor under logEvent: the same line, already formatted, appended with one write call.
void MicroBench::logLineRawWrite()
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("raw-log.jsonl"));
    // Opened once, so the loop pays for the write alone. O_APPEND puts each line at the end of the
    // file, and the mode keeps a new file private to the user.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    // Formatted once, with one fixed time, so that no formatting is left in the loop.
    const QByteArray line =
        SecurityEventLog::formatLine(QStringLiteral("candidate-4711"), QStringLiteral("navigation_blocked"),
                                     QStringLiteral("https://evil.test/steal?from=tracker"),
                                     QDateTime::currentDateTimeUtc()) +
        '\n';
    // In the loop the write stands to the left of &&. The other way round, one failed write would
    // short-circuit all later ones and make them look free.
    bool allWritten = true;
    QBENCHMARK
    {
        allWritten = ::write(fd, line.constData(), size_t(line.size())) == line.size() && allWritten;
    }
    ::close(fd);
    // Checked after the close, so a failure does not leave the descriptor open.
    QVERIFY(allWritten);
}

void MicroBench::logEventAtSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("1 MB") << qint64(1000 * 1000);
    QTest::newRow("100 MB") << qint64(100 * 1000 * 1000);
    QTest::newRow("1 GB") << qint64(1000 * 1000 * 1000);
}

// One line appended to a log that has already grown to the given size (filled with real lines).
void MicroBench::logEventAtSize()
{
    QFETCH(qint64, bytes);
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("sized-log.jsonl"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray line =
            SecurityEventLog::formatLine(QStringLiteral("candidate-4711"), QStringLiteral("focus_lost"),
                                         QStringLiteral("the window lost the focus"),
                                         QDateTime::currentDateTimeUtc()) +
            '\n';
        QByteArray block;
        while (block.size() < 1024 * 1024)
            block += line;
        qint64 written = 0;
        while (written < bytes) {
            const QByteArray piece = block.left(int(std::min<qint64>(block.size(), bytes - written)));
            QCOMPARE(file.write(piece), qint64(piece.size()));
            written += piece.size();
        }
        // The last piece may end inside a line; a log ends with a whole one.
        file.write("\n");
    }
    {
        SecurityEventLog log(QStringLiteral("candidate-4711"), path);
        QVERIFY(log.isOpen());
        QBENCHMARK
        {
            log.logEvent(EventType::NavigationBlocked,
                         QStringLiteral("https://evil.test/steal?from=tracker"));
        }
    }
    QVERIFY(QFileInfo(path).size() > bytes);
    QFile::remove(path);
}

namespace {

QStringList numberedHosts(const char *pattern, int count)
{
    QStringList hosts;
    for (int i = 0; i < count; ++i)
        hosts << QString::fromLatin1(pattern).arg(i);
    return hosts;
}

// The filter's decision as it was made before the rule was prepared: every entry compared in turn.
bool decisionEntryByEntry(const QUrl &url, const QStringList &allowed, const QStringList &resource)
{
    QUrl asHttps = url;
    asHttps.setScheme(QStringLiteral("https"));
    return httpsUrlAllowed(asHttps, allowed) || httpsUrlAllowed(asHttps, resource);
}

} // namespace

void MicroBench::hostRuleDecision_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("hit");
    // Half the entries in allowedHosts, half in resourceHosts; a sub-resource of a subdomain of the
    // very last entry, and one of a host on neither list (every entry looked at).
    for (int entries : {10, 100, 1000}) {
        QTest::addRow("%d entries, last entry", entries) << entries << true;
        QTest::addRow("%d entries, no entry", entries) << entries << false;
    }
}

// One decision of the request filter (requestrule::requestAllowed on the prepared rules).
void MicroBench::hostRuleDecision()
{
    QFETCH(int, entries);
    QFETCH(bool, hit);
    const HostRule allowed(numberedHosts("site%1.example.org", entries / 2));
    const HostRule resource(numberedHosts("cdn%1.example.net", entries / 2));
    const QUrl url(hit ? QStringLiteral("https://img.cdn%1.example.net/a/b.png?v=3").arg(entries / 2 - 1)
                       : QStringLiteral("https://img.tracker.invalid/a/b.png?v=3"));
    bool answer = !hit;
    QBENCHMARK
    {
        answer =
            requestrule::requestAllowed(url, QWebEngineUrlRequestInfo::ResourceTypeImage, allowed, resource);
    }
    QCOMPARE(answer, hit);
}

void MicroBench::hostRuleDecisionPerEntry_data()
{
    hostRuleDecision_data();
}

// The same decision with every entry compared in turn, as before the rule was prepared.
void MicroBench::hostRuleDecisionPerEntry()
{
    QFETCH(int, entries);
    QFETCH(bool, hit);
    const QStringList allowed = numberedHosts("site%1.example.org", entries / 2);
    const QStringList resource = numberedHosts("cdn%1.example.net", entries / 2);
    const QUrl url(hit ? QStringLiteral("https://img.cdn%1.example.net/a/b.png?v=3").arg(entries / 2 - 1)
                       : QStringLiteral("https://img.tracker.invalid/a/b.png?v=3"));
    bool answer = !hit;
    QBENCHMARK
    {
        answer = decisionEntryByEntry(url, allowed, resource);
    }
    QCOMPARE(answer, hit);
}

void MicroBench::problemListParse()
{
    int count = 0;
    QBENCHMARK
    {
        bool ok = false;
        count = int(parseProblemList(problemJson, &ok).size());
    }
    // Checked outside the loop, on the result of the last pass.
    QCOMPARE(count, 4000);
}

// The floor under the parse: the JSON document alone.
void MicroBench::problemListJsonOnly()
{
    bool isObject = false;
    QBENCHMARK
    {
        isObject = QJsonDocument::fromJson(problemJson).isObject();
    }
    QVERIFY(isObject);
}

void MicroBench::problemFilter_data()
{
    QTest::addColumn<QString>("query");
    // One keystroke each: a first letter (many matches, the limit ends the pass early), words that
    // match a few entries or none (the whole list is scanned), and a number.
    QTest::newRow("s") << QStringLiteral("s");
    // A query that stops in the middle of a word. The fixture puts a noun right after the
    // adjective, so titles such as "Palindromic Subarrays" and "Palindromic Substrings" contain
    // it.
    QTest::newRow("palindromic su") << QStringLiteral("palindromic su");
    // No title or slug of the fixture contains this.
    QTest::newRow("zzzz") << QStringLiteral("zzzz");
    // The number of the second entry, since the fixture counts down from 4000.
    QTest::newRow("3999") << QStringLiteral("3999");
}

void MicroBench::problemFilter()
{
    QFETCH(QString, query);
    qsizetype sink = 0;
    QBENCHMARK
    {
        sink += matchingProblems(problems, query, LeetCodePalette::maxListItems).size();
    }
    QVERIFY(sink >= 0);
}

void MicroBench::paletteKeystroke_data()
{
    problemFilter_data();
}

// What one keystroke costs in the palette: the filter, the list refilled, and its repaint.
void MicroBench::paletteKeystroke()
{
    QFETCH(QString, query);
    {
        // The inner block closes the file, which flushes it, before the palette loads its
        // problems.
        QFile cache(LeetCodePalette::cachePath());
        QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cache.write(problemJson);
    }
    LeetCodePalette palette(nullptr, QUrl(QStringLiteral("https://localhost:1/")));
    palette.loadProblems();
    palette.show();
    QVERIFY(QTest::qWaitForWindowExposed(&palette));
    auto *edit = palette.findChild<QLineEdit *>();
    QVERIFY(edit);
    // Exactly one signal shows that the field took the query and held another text before.
    // setText() with an unchanged text would send none.
    const QSignalSpy changed(edit, &QLineEdit::textChanged);
    edit->setText(query);
    QCOMPARE(changed.count(), 1);
    // Lets work already queued by the new text run now, outside the timed loop.
    QCoreApplication::processEvents();
    QBENCHMARK
    {
        palette.applyFilter();
        palette.repaint();
    }
}

// Feeds the hash in the same chunks as sha256OpenSsl(), so the two figures can be compared.
void MicroBench::sha256Qt()
{
    QByteArray digest;
    QBENCHMARK
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int offset = 0; offset < hashInput.size(); offset += hashChunk)
            hash.addData(QByteArrayView(hashInput.constData() + offset, hashChunk));
        digest = hash.result();
    }
    // The reference hashes the buffer in one call, so a chunk lost or read twice would show up
    // here.
    QCOMPARE(digest, QCryptographicHash::hash(hashInput, QCryptographicHash::Sha256));
}

// The download's own hash (update/Sha256: libcrypto here, CNG on Windows).
void MicroBench::sha256OpenSsl()
{
    QByteArray digest;
    QBENCHMARK
    {
        Sha256 hash;
        for (int offset = 0; offset < hashInput.size(); offset += hashChunk)
            hash.addData(hashInput.constData() + offset, std::size_t(hashChunk));
        Sha256::Digest value{};
        QVERIFY(hash.result(&value));
        digest = QByteArray(reinterpret_cast<const char *>(value.data()), int(value.size()));
    }
    // Qt's digest of the same buffer is the reference, so a fast but wrong hash does not pass.
    QCOMPARE(digest, QCryptographicHash::hash(hashInput, QCryptographicHash::Sha256));
}

void MicroBench::repaintRows()
{
    // The row name is for the report, and the value is the key that requestRepaint() compares.
    // "nothing" matches no branch there, which makes it the idle floor.
    QTest::addColumn<QString>("what");
    // What each timer asks for today, and the smaller or fewer requests they could make.
    QTest::newRow("focus tick: whole overlay") << QStringLiteral("focus-whole");
    QTest::newRow("focus tick: badge rectangle") << QStringLiteral("focus-badge");
    QTest::newRow("watermark refresh: whole view") << QStringLiteral("watermark");
    QTest::newRow("focus tick and watermark in one frame") << QStringLiteral("both");
    // What the window asks for now: the badge, and the watermark's changed digits.
    QTest::newRow("watermark refresh: changed digits") << QStringLiteral("watermark-refresh");
    QTest::newRow("focus tick and watermark refresh in one frame") << QStringLiteral("both-refresh");
    QTest::newRow("nothing (the idle floor)") << QStringLiteral("nothing");
}

void MicroBench::windowRepaintCpu_data()
{
    repaintRows();
}

void MicroBench::prepareWindow()
{
    if (window)
        return;
    const QString certs = qEnvironmentVariable("BENCH_CERTS");
    installTrustedCaCertificates({certs + QStringLiteral("/ca.pem")});
    server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(server->start(0, certs + QStringLiteral("/server.pem"), certs + QStringLiteral("/server.key"),
                           &error),
             qPrintable(error));
    const QUrl base(server->baseUrl().toString() + QStringLiteral("/"));
    window = std::make_unique<MainWindow>(benchConfig(base, certs + QStringLiteral("/ca.pem")),
                                          QStringLiteral("candidate-4711"));
    window->toolbar().stop();
    window->findChild<FocusOverlay *>(QStringLiteral("focusOverlay"))->stopTicking();
    window->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The window manager may drop the first request while the native window is being made.
    window->showFullScreen();
    const QSize screen = window->screen()->size();
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), screen, 10000);
    QWebEngineView *view = window->findChild<QWebEngineView *>(QStringLiteral("sessionView"));
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->load(base);
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());
    QTest::qWait(2000);
}

// Only asks for the repaint. The painting happens once the caller returns to the event loop, where
// requests made together are merged, so the two "both" rows cost one frame and not two.
void MicroBench::requestRepaint(const QString &what)
{
    FocusOverlay *focus = window->findChild<FocusOverlay *>(QStringLiteral("focusOverlay"));
    QWidget *watermark = window->findChild<QWidget *>(QStringLiteral("watermark"));
    if (what == QLatin1String("focus-whole")) {
        focus->update();
    } else if (what == QLatin1String("focus-badge")) {
        focus->update(focus->badgeRect());
    } else if (what == QLatin1String("watermark")) {
        watermark->update();
    } else if (what == QLatin1String("both")) {
        focus->update();
        watermark->update();
    } else if (what == QLatin1String("watermark-refresh") || what == QLatin1String("both-refresh")) {
        if (!clock)
            clock = std::make_unique<ManualClock>(QDateTime::currentDateTimeUtc());
        // A whole second per request, so that the displayed time differs from the one before.
        clock->advanceMs(1000);
        if (what == QLatin1String("both-refresh"))
            focus->tick();
        // The cast relies on the widget named "watermark" being a WatermarkOverlay. It was looked
        // up as a plain QWidget.
        static_cast<WatermarkOverlay *>(watermark)->refresh();
    }
}

// CPU time of the whole process (the software rasteriser's threads included) per frame that one
// repaint request causes, in the full-screen window. Requests are 100 ms apart so that each becomes
// a frame of its own and the frame has finished before the next; the idle floor is the same loop
// with no request. Reported in nanoseconds.
void MicroBench::windowRepaintCpu()
{
    QFETCH(QString, what);
    prepareWindow();
    constexpr int frames = 20;
    // One request that is not counted, with time to finish, so that first-time costs such as
    // creating the clock stay out of the figure.
    requestRepaint(what);
    QTest::qWait(300);
    const qint64 before = processCpuNs();
    for (int i = 0; i < frames; ++i) {
        requestRepaint(what);
        QTest::qWait(100);
    }
    const qint64 used = processCpuNs() - before;
    // Reported by hand, since QBENCHMARK would time the waits as well. The metric only supplies
    // the unit: 60000000 ns of CPU time over 20 frames is reported as 3000000 per frame.
    QTest::setBenchmarkResult(qreal(used) / frames, QTest::WalltimeNanoseconds);
}

int main(int argc, char **argv)
{
    // Qt reads this attribute when the application object is created, so it has to be set first.
    // Qt WebEngine needs the shared contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The same rendering path as the program on this display.
    rendering::chooseSceneGraphBackend();
    // Both names are part of the paths QStandardPaths returns for the application's data and
    // cache, so they are set before a test asks for one.
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    // Created after the application and so destroyed before it, together with the window it owns.
    MicroBench bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "MicroBench.moc"
