// The watermark of the real executable draws a candidate identifier written in Chinese characters
// as glyphs, not as missing-glyph boxes: read from the screen's pixels. The box is what the same
// watermark draws for a script no installed font covers; three boxes look alike, three different
// characters do not.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "integrity/WatermarkPattern.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTransform>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// How much darker than the white page a pixel is; -1 off the screen.
class InkMap
{
public:
    InkMap(int width, int height) : w(width), h(height), ink(std::size_t(width) * std::size_t(height), -1) {}
    int at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= w || y >= h ? -1
                                                  : ink[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
    void set(int x, int y, int value) { ink[std::size_t(y) * std::size_t(w) + std::size_t(x)] = value; }
    int w, h;

private:
    std::vector<int> ink;
};

// The screen turned back by the watermark's angle about its centre, so the copies run in rows.
InkMap upright(const QImage &shot)
{
    const int reach = int(std::ceil(std::hypot(shot.width(), shot.height())));
    InkMap map(reach, reach);
    QTransform toScreen;
    toScreen.translate(shot.width() / 2.0, shot.height() / 2.0);
    toScreen.rotate(watermarkAngle);
    for (int y = 0; y < reach; ++y) {
        for (int x = 0; x < reach; ++x) {
            // Bilinear, so thin strokes at a slant keep their weight.
            const QPointF p = toScreen.map(QPointF(x - reach / 2.0, y - reach / 2.0));
            const int sx = int(std::floor(p.x())), sy = int(std::floor(p.y()));
            if (sx < 0 || sy < 0 || sx + 1 >= shot.width() || sy + 1 >= shot.height())
                continue;
            const double fx = p.x() - sx, fy = p.y() - sy;
            const auto inkAt = [&](int px, int py) {
                return std::max(0, 255 - qGray(shot.pixel(px, py)));
            };
            const double top = inkAt(sx, sy) * (1 - fx) + inkAt(sx + 1, sy) * fx;
            const double bottom = inkAt(sx, sy + 1) * (1 - fx) + inkAt(sx + 1, sy + 1) * fx;
            map.set(x, y, int(std::lround(top * (1 - fy) + bottom * fy)));
        }
    }
    return map;
}

// The ink of one character's cell.
struct Cell
{
    int width = 0, height = 0;
    std::vector<int> ink;
    int at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height
                   ? 0
                   : ink[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// 0 for the same drawing, towards 1 for different ones; the best of small shifts, so resampling
// of the turned screen does not count as a difference.
double difference(const Cell &a, const Cell &b)
{
    double best = 1.0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            double apart = 0, total = 0;
            for (int y = 0; y < std::max(a.height, b.height); ++y) {
                for (int x = 0; x < std::max(a.width, b.width); ++x) {
                    const int va = a.at(x, y), vb = b.at(x + dx, y + dy);
                    apart += std::abs(va - vb);
                    total += va + vb;
                }
            }
            if (total > 0)
                best = std::min(best, apart / total);
        }
    }
    return best;
}

// The three characters that begin one whole copy of the watermark near the middle of the screen:
// a copy starts with the candidate identifier, then a gap ("  •  ") before the time.
std::optional<std::vector<Cell>> candidateCells(const QImage &shot)
{
    const InkMap map = upright(shot);
    // Rows of copies: bands of lines with ink, every watermarkRowStep pixels.
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = 0; y <= map.h; ++y) {
        long sum = 0;
        for (int x = 0; y < map.h && x < map.w; ++x)
            sum += std::max(0, map.at(x, y));
        if (sum > 50 && start < 0)
            start = y;
        else if (sum <= 50 && start >= 0) {
            bands.emplace_back(start - 1, y + 1);
            start = -1;
        }
    }
    std::sort(bands.begin(), bands.end(), [&](const auto &a, const auto &b) {
        return std::abs(a.first - map.h / 2) < std::abs(b.first - map.h / 2);
    });
    for (const auto &[top, bottom] : bands) {
        if (bottom - top < 10 || bottom - top > 60)
            continue;
        // Columns of the band: ink, none, or partly off the screen.
        std::vector<int> column(std::size_t(map.w), 0);
        for (int x = 0; x < map.w; ++x) {
            for (int y = top; y < bottom; ++y) {
                const int v = map.at(x, y);
                if (v < 0) {
                    column[std::size_t(x)] = -1;
                    break;
                }
                column[std::size_t(x)] += v;
            }
        }
        // Copies: runs of ink separated by at least 40 clean columns; only whole ones count.
        for (int x = 0; x < map.w; ++x) {
            // A copy starts after 40 clean columns on the screen.
            if (column[std::size_t(x)] <= 0 || x < 40 ||
                !std::all_of(column.begin() + (x - 40), column.begin() + x, [](int v) { return v == 0; }))
                continue;
            int clean = 0, gapAt = -1, end = x;
            bool whole = true;
            for (int i = x; i < map.w && clean < 40; ++i) {
                if (column[std::size_t(i)] < 0) {
                    whole = false;
                    break;
                }
                if (column[std::size_t(i)] == 0) {
                    ++clean;
                    continue;
                }
                if (clean >= 7 && gapAt < 0)
                    gapAt = end + 1;
                clean = 0;
                end = i;
            }
            if (!whole || clean < 40 || gapAt < 0)
                continue;
            const int candidateWidth = gapAt - x;
            if (candidateWidth < 15)
                continue;
            std::vector<Cell> cells(3);
            for (int c = 0; c < 3; ++c) {
                const int left = x + candidateWidth * c / 3, right = x + candidateWidth * (c + 1) / 3;
                Cell &cell = cells[std::size_t(c)];
                cell.width = right - left;
                cell.height = bottom - top;
                // Softened over 3 x 3 pixels: a one-pixel line at a slant meets the pixel grid
                // differently in each copy.
                for (int y = top; y < bottom; ++y) {
                    for (int i = left; i < right; ++i) {
                        int sum = 0;
                        for (int dy = -1; dy <= 1; ++dy) {
                            for (int dx = -1; dx <= 1; ++dx) {
                                if (i + dx >= left && i + dx < right)
                                    sum += std::max(0, map.at(i + dx, y + dy));
                            }
                        }
                        cell.ink.push_back(sum);
                    }
                }
            }
            return cells;
        }
    }
    return std::nullopt;
}

} // namespace

class WatermarkGlyphsE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cjkCandidateDrawsGlyphs();

private:
    // The three cells of the candidate identifier as the running program draws them.
    std::optional<std::vector<Cell>> drawnCandidate(const QString &candidate);

    std::unique_ptr<DemoServer> server;
};

void WatermarkGlyphsE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
    server->addRoute(QStringLiteral("/white"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(
            responder, "text/html; charset=utf-8",
            "<!doctype html><html><head><title>White</title></head>"
            "<body style=\"background:#fff;margin:0\"><script>"
            "addEventListener('load', function(){ navigator.sendBeacon('/beacon?page=white'); });"
            "</script></body></html>");
    });
}

std::optional<std::vector<Cell>> WatermarkGlyphsE2eTest::drawnCandidate(const QString &candidate)
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/white"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("enableWatermark"), true);
    const QString path = testsupport::writeJsonFile(QStringLiteral("watermark-glyphs.json"), config);
    server->recorded = QJsonArray();

    QProcess veltrana;
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Away from the top edge, where the toolbar would show.
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("700")});
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), candidate, QStringLiteral("-f"), path});
    if (!veltrana.waitForStarted(10000))
        return std::nullopt;
    const auto stop = qScopeGuard([&] { testsupport::stopProcess(veltrana); });
    if (!testsupport::waitFor(
            [&] { return !testsupport::recordedRequests(*server, QStringLiteral("/beacon")).isEmpty(); },
            60000)) {
        qWarning("the white page did not load");
        return std::nullopt;
    }
    testsupport::dismissFullScreenWarnings();
    std::optional<std::vector<Cell>> cells;
    testsupport::waitFor(
        [&] {
            cells = candidateCells(testsupport::grabScreen());
            return cells.has_value();
        },
        20000);
    if (!cells)
        testsupport::grabScreen().save(QDir::home().filePath(QStringLiteral("watermark-glyphs.png")));
    return cells;
}

void WatermarkGlyphsE2eTest::cjkCandidateDrawsGlyphs()
{
    // Tangut: no installed font has it, so each character is the missing-glyph box.
    const std::optional<std::vector<Cell>> boxes =
        drawnCandidate(QStringLiteral("\U00017000\U00017001\U00017002"));
    QVERIFY2(boxes, "no watermark copy found for the uncovered script");
    const std::optional<std::vector<Cell>> name = drawnCandidate(QStringLiteral("李小龍"));
    QVERIFY2(name, "no watermark copy found for 李小龍");

    const std::vector<Cell> &box = *boxes;
    const std::vector<Cell> &han = *name;
    const double boxSpread =
        std::max({difference(box[0], box[1]), difference(box[1], box[2]), difference(box[0], box[2])});
    const double hanSpread =
        std::min({difference(han[0], han[1]), difference(han[1], han[2]), difference(han[0], han[2])});
    double fromBox = 1.0;
    for (const Cell &cell : han)
        fromBox = std::min(fromBox, difference(cell, box[1]));
    qInfo("boxes differ by at most %.3f, the three characters by at least %.3f, each from the box by at "
          "least %.3f",
          boxSpread, hanSpread, fromBox);
    // Three boxes are one drawing three times, within what turning the screen back costs; three
    // different characters differ by more, and none of them is the box.
    QVERIFY2(boxSpread < 0.15, qPrintable(QString::number(boxSpread)));
    QVERIFY2(hanSpread > 0.15 && hanSpread > 1.5 * boxSpread, qPrintable(QString::number(hanSpread)));
    QVERIFY2(fromBox > 0.3, qPrintable(QString::number(fromBox)));
}

VELTRANA_TEST_MAIN(WatermarkGlyphsE2eTest)
#include "tst_e2e_watermarkglyphs.moc"
