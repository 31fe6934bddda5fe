// Each box the candidate can meet during a session shows its text on the screen, on the scene graph
// the program picks and on the OpenGL one: read from the pixels of the box, not from accessibility.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QtTest>

namespace {

// Text on a plain background: mostly one light colour with a fair number of dark glyph pixels and
// the grey steps of their smoothed edges. A box painted in one fill has none of that.
struct Looks
{
    // Shares of all the pixels, from 0 to 1, so that one set of limits fits a box of whatever
    // size.
    double dark = 0, light = 0;
    int colours = 0;
    // In a box of 400 x 200, 80000 pixels, this asks for more than 240 and fewer than 40000 dark
    // pixels, more than 24000 light ones and at least 12 colours. A single fill has one colour and
    // fails, whatever its shade.
    bool readable() const { return dark > 0.003 && dark < 0.5 && light > 0.3 && colours >= 12; }
    QString describe() const
    {
        return QStringLiteral("dark %1, light %2, %3 colours").arg(dark).arg(light).arg(colours);
    }
};

// A null or empty image keeps the zeros, which are not readable, so a failed grab counts as one
// more failed attempt.
Looks looksOf(const QImage &image)
{
    Looks looks;
    if (image.isNull() || image.width() * image.height() == 0)
        return looks;
    QSet<QRgb> colours;
    // Pixel counts here, under the same names as the shares in the result.
    qint64 dark = 0, light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The mask drops the alpha byte, so only red, green and blue tell colours apart.
            colours.insert(pixel & 0xffffff);
            const int gray = qGray(pixel);
            // Each comparison adds 0 or 1. Greys from 110 to 180 count as neither, so the two
            // shares may add up to less than 1.
            dark += gray < 110;
            light += gray > 180;
        }
    }
    const double all = double(image.width()) * image.height();
    looks.dark = double(dark) / all;
    looks.light = double(light) / all;
    looks.colours = int(colours.size());
    return looks;
}

} // namespace

class BoxesE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void boxShowsItsText_data();
    void boxShowsItsText();

private:
    std::unique_ptr<DemoServer> server;
    // Members rather than locals: a failed check returns from the test at once, and cleanup() must
    // still reach both processes.
    QProcess veltrana;
    QProcess foreignWindow;
};

void BoxesE2eTest::initTestCase()
{
    // The steps below drive X11 tools such as xdotool, wmctrl and xmessage, so another platform
    // fails here, before the first row.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
}

// Runs after each row, passed or failed, so that no box or foreign window is left on the screen
// for the next one.
void BoxesE2eTest::cleanup()
{
    testsupport::stopProcess(veltrana);
    testsupport::stopProcess(foreignWindow);
}

void BoxesE2eTest::boxShowsItsText_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("rhiBackend");
    // Each title is at once the row's name, the window title searched for and the key that picks
    // the setup and trigger in boxShowsItsText(), so a change here must be made there too.
    const QStringList titles{QStringLiteral("Full screen required"), QStringLiteral("Session ended"),
                             QStringLiteral("Assessment locked"), QStringLiteral("Sign in"),
                             QStringLiteral("Update available")};
    for (const QString &title : titles) {
        QTest::addRow("%s, scene graph the program picks", qPrintable(title)) << title << QString();
        QTest::addRow("%s, OpenGL scene graph", qPrintable(title)) << title << QStringLiteral("opengl");
    }
}

void BoxesE2eTest::boxShowsItsText()
{
    QFETCH(QString, title);
    QFETCH(QString, rhiBackend);
    // The wait for secure_session_started below reads this log; an entry from the row before would
    // end it too early.
    QFile::remove(SecurityEventLog::defaultPath());
    server->recorded = QJsonArray();

    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("rememberLastUrl"), false);
    if (title == QStringLiteral("Sign in")) {
        config.insert(QStringLiteral("startUrl"),
                      server->baseUrl().toString() + QStringLiteral("/protected/notes"));
    } else if (title == QStringLiteral("Update available")) {
        // The demo tracker offers a newer version; off Windows the box names it and offers nothing.
        config.insert(QStringLiteral("checkForUpdates"), true);
    } else if (title == QStringLiteral("Assessment locked")) {
        // The keyword differs in case from the title of the window opened below, "Meeting - screen
        // sharing", so this row also relies on a match that ignores case.
        config.insert(QStringLiteral("scanIntervalMs"), 500);
        config.insert(QStringLiteral("restrictedWindowKeywords"),
                      QJsonArray{QStringLiteral("Screen Sharing")});
    }
    const QString path = testsupport::writeJsonFile(QStringLiteral("boxes.json"), config);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no backend named, the variable stays as the test's own environment has it.
    if (!rhiBackend.isEmpty())
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), rhiBackend);
    veltrana.setProcessEnvironment(environment);
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("boxes"), QStringLiteral("-f"), path});
    QVERIFY(veltrana.waitForStarted(10000));
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("secure_session_started")); }, 60000));
    QVERIFY(testsupport::waitFor(
        [] { return !testsupport::windowId(QStringLiteral("Secure Assessment")).isEmpty(); }, 20000));
    QTest::qWait(1500);
    const QString main = testsupport::windowId(QStringLiteral("Secure Assessment"));

    // These three boxes need an event in the running session. "Sign in" and "Update available"
    // have no branch, as their configuration alone brings them up.
    if (title == QStringLiteral("Full screen required")) {
        testsupport::runTool(QStringLiteral("wmctrl"),
                             {QStringLiteral("-i"), QStringLiteral("-r"), main, QStringLiteral("-b"),
                              QStringLiteral("remove,fullscreen")});
    } else if (title == QStringLiteral("Session ended")) {
        // The key press goes to the window that has the focus, so the session's window is
        // activated first.
        testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        testsupport::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+F12")});
    } else if (title == QStringLiteral("Assessment locked")) {
        foreignWindow.start(QStringLiteral("xmessage"),
                            {QStringLiteral("-title"), QStringLiteral("Meeting - screen sharing"),
                             QStringLiteral("another program")});
        QVERIFY(foreignWindow.waitForStarted(10000));
    }

    QString box;
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     box = testsupport::windowId(title);
                     return !box.isEmpty();
                 },
                 30000),
             "the box did not show");
    QImage picture;
    Looks looks;
    const bool readable = testsupport::waitFor(
        [&] {
            // The grab takes what the screen shows, including a window lying over the box, so each
            // attempt raises the box and reads its place again. Text drawn late is caught by a
            // later attempt.
            testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box});
            const QRect area = testsupport::windowGeometry(box);
            picture = QGuiApplication::primaryScreen()
                          ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
            looks = looksOf(picture);
            return looks.readable();
        },
        15000);
    // The picture is that of the last attempt.
    if (!readable)
        picture.save(QDir::temp().filePath(QStringLiteral("box.png")));
    QVERIFY2(readable,
             qPrintable(looks.describe() +
                        QStringLiteral(" (box saved as box.png in the test's temporary directory)")));
    QVERIFY(testsupport::answerWindow(title, QStringLiteral("Escape")));
}

VELTRANA_TEST_MAIN(BoxesE2eTest)

#include "tst_e2e_boxes.moc"
