#include "DesktopTools.h"

#include "TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace testsupport {

QString sessionWindowTitle()
{
    return QStringLiteral("Secure Assessment");
}

// Waits at most 10 s and returns what the tool has printed by then. The exit code is not looked
// at: a tool that can't start gives an empty string, just like one that found nothing.
QString toolOutput(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList &arguments)
{
    runTool(QStringLiteral("xdotool"), arguments);
}

QString windowId(const QString &title, bool onlyVisible)
{
    QStringList arguments{QStringLiteral("search")};
    if (onlyVisible)
        arguments.append(QStringLiteral("--onlyvisible"));
    // xdotool takes the name as a regular expression and would also match parts of titles. The
    // anchors demand the whole title: "Secure Assessment" becomes "^Secure Assessment$".
    // Characters special to regular expressions keep their meaning there.
    arguments << QStringLiteral("--name") << QStringLiteral("^%1$").arg(title);
    const QStringList ids =
        toolOutput(QStringLiteral("xdotool"), arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return ids.isEmpty() ? QString() : ids.constLast().trimmed();
}

QStringList visibleWindowsOf(qint64 pid)
{
    return toolOutput(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), QString::number(pid)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString companionWindow(qint64 pid)
{
    const QStringList ids = visibleWindowsOf(pid);
    for (const QString &id : ids) {
        if (windowName(id) != sessionWindowTitle() && windowGeometry(id).width() > 200)
            return id;
    }
    return QString();
}

QString openChatGptWindow(qint64 sessionPid)
{
    pressKeys(QStringLiteral("ctrl+alt+g"));
    QString companion;
    waitFor(
        [&] {
            companion = companionWindow(sessionPid);
            return !companion.isEmpty();
        },
        30000);
    return companion;
}

bool endSessionByKeys()
{
    pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    return waitForWindow(QStringLiteral("Session ended"), 20000) &&
           answerWindow(QStringLiteral("Session ended"));
}

bool waitForWindow(const QString &title, int timeoutMs)
{
    return waitFor([&] { return windowExists(title); }, timeoutMs);
}

QString windowName(const QString &id)
{
    return toolOutput(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
}

QRect windowGeometry(const QString &id)
{
    // Stays an empty rectangle if the tool prints nothing usable. Moving keeps the size and
    // setting the size keeps the corner, so the order of the lines doesn't matter; lines with
    // other keys are passed over.
    QRect rect;
    const QStringList lines = toolOutput(QStringLiteral("xdotool"),
                                         {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                  .split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X"))
            rect.moveLeft(value);
        else if (key == QLatin1String("Y"))
            rect.moveTop(value);
        else if (key == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (key == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return rect;
}

QMargins frameExtents(const QString &id)
{
    const QStringList values = xProperty(id, QStringLiteral("_NET_FRAME_EXTENTS"))
                                   .section(QLatin1Char('='), 1)
                                   .split(QLatin1Char(','));
    // A window without the property gives a line with no "=", so the split yields one empty part
    // instead of four.
    if (values.size() != 4)
        return QMargins();
    // The property lists left, right, top, bottom, while QMargins takes left, top, right, bottom.
    // "1, 2, 30, 4" therefore becomes QMargins(1, 30, 2, 4).
    return QMargins(values.at(0).trimmed().toInt(), values.at(2).trimmed().toInt(),
                    values.at(1).trimmed().toInt(), values.at(3).trimmed().toInt());
}

QString xProperty(const QString &window, const QString &name)
{
    const QStringList where =
        window.isEmpty() ? QStringList{QStringLiteral("-root")} : QStringList{QStringLiteral("-id"), window};
    return toolOutput(QStringLiteral("xprop"), where + QStringList{name});
}

bool mappedFullScreen(const QString &id)
{
    const QString state = xProperty(id, QStringLiteral("_NET_WM_STATE"));
    return state.contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")) &&
           !state.contains(QStringLiteral("_NET_WM_STATE_HIDDEN")) &&
           xProperty(id, QStringLiteral("WM_STATE")).contains(QStringLiteral("Normal"));
}

QString activeWindow()
{
    return toolOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
}

double pictureDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAbs(qGray(lineA[x]) - qGray(lineB[x])) > 24)
                ++differing;
        }
    }
    return double(differing) / (double(a.width()) * a.height());
}

qint64 waitForSessionWindow(qint64 supervisorPid, qint64 previous, int timeoutMs)
{
    qint64 session = 0;
    waitFor(
        [&] {
            const QString id = windowId(sessionWindowTitle());
            if (id.isEmpty() || !isFullScreen(id))
                return false;
            const qint64 pid = windowPid(id);
            if (pid == previous || pid != sessionProcessId(supervisorPid, 0))
                return false;
            session = pid;
            return true;
        },
        timeoutMs);
    return session;
}

bool isFullScreen(const QString &id)
{
    return xProperty(id, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN"));
}

// Takes the part after "=": "_NET_WM_PID(CARDINAL) = 1234" gives 1234. A window without the
// property gives 0.
qint64 windowPid(const QString &id)
{
    return xProperty(id, QStringLiteral("_NET_WM_PID")).section(QLatin1Char('='), 1).trimmed().toLongLong();
}

void activateWindow(const QString &title, bool sync)
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--name"),
                          QStringLiteral("^%1$").arg(title), QStringLiteral("windowactivate")};
    // The option belongs to windowactivate, so it has to come after that word and not among the
    // search options.
    if (sync)
        arguments.append(QStringLiteral("--sync"));
    xdotool(arguments);
}

void pressKeys(const QString &keys)
{
    activateWindow(sessionWindowTitle());
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

void dismissFullScreenWarnings()
{
    const QString warning = QStringLiteral("Full screen required");
    // Another box can follow the one just answered, so the title is looked up again after each
    // Return. The pause gives the window manager time to settle in between.
    while (windowExists(warning)) {
        answerWindow(warning, QStringLiteral("Return"), 2000);
        QTest::qWait(300);
    }
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage importScreenshot()
{
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("ppm:-")});
    import.waitForFinished(10000);
    // The picture comes through standard output, so no file is left behind. Like grabScreen() it
    // ends as RGB32, so pixels from both can be compared directly; without usable output the image
    // is null.
    return QImage::fromData(import.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

// The area has to lie within the image. bottom() and right() are inside the rectangle, hence "<=":
// QRect(0, 0, 2, 2) covers rows and columns 0 and 1, four pixels.
double meanGray(const QImage &image, const QRect &area)
{
    qint64 sum = 0, count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    }
    // An empty area counts as white, which also avoids dividing by zero.
    return count ? double(sum) / double(count) : 255.0;
}

QString savePicture(const QImage &image, const QString &name)
{
    const QString path = QDir::temp().filePath(name);
    image.save(path);
    return path;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The probe stops listening when it goes out of scope, after the number has been read. Nothing
    // reserves the port from then on, so it should be used soon.
    return probe.serverPort();
}

bool acceptsConnection(quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(timeoutMs);
}

} // namespace testsupport
