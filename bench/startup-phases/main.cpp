// Veltrana's entry point with a clock: the same steps as src/app/main.cpp, each followed by a line
// "phase <name> <CLOCK_MONOTONIC ns>" on standard error, then the first page's load signals. Shows
// where the start-up goes; the driver runs it beside the real program.
#include "app/platform/ProcessSetup.h"
#include "browser/RenderingBackend.h"
#include "core/ConfigLoader.h"
#include "core/NetworkAccess.h"
#include "core/TlsTrust.h"
#include "session/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QWebEngineView>

#include <cstdio>
#include <ctime>
#include <future>

namespace {

// The time is taken before printing, so the cost of the output counts towards the next phase.
// Standard error is unbuffered, so lines already printed survive an early exit.
void phase(const char *name)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "phase %s %lld\n", name,
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

} // namespace

int main(int argc, char *argv[])
{
    phase("main");
    // Set before Qt WebEngine starts, because it reads the variable while initialising.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows");
    raiseProcessPriority();
    createInstanceMutex();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrana"));
    QApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    phase("application");

    QCommandLineParser parser;
    const QCommandLineOption candidateOption(QStringList{QStringLiteral("c"), QStringLiteral("candidate")},
                                             QStringLiteral("Candidate"), QStringLiteral("id"));
    const QCommandLineOption configOption(QStringList{QStringLiteral("f"), QStringLiteral("config")},
                                          QStringLiteral("Configuration"), QStringLiteral("path"));
    parser.addOption(candidateOption);
    parser.addOption(configOption);
    // Ends the process with a message if an option is unknown. Parsing counts towards the "config"
    // phase.
    parser.process(app);

    AppConfig config = loadConfig(parser.value(configOption));
    phase("config");
    // The certificates are read on a second thread while this one chooses the renderer. std::async
    // copies the list, so moving the configuration into the window later does not touch it.
    std::future<QList<QSslCertificate>> trustRead =
        std::async(std::launch::async, readTrustedCaCertificates, config.trustedCaCertificates);
    rendering::chooseSceneGraphBackend();
    phase("renderer");
    // get() blocks until the read is done. The "trust" phase therefore shows only the wait that is
    // left plus the installation, not the whole read.
    network::trustBeforeFirstRequest(trustRead.get());
    phase("trust");
    // The configuration is moved into the window and must not be used after this.
    MainWindow window(std::move(config), parser.value(candidateOption));
    phase("window");
    QWebEngineView *view = window.findChild<QWebEngineView *>(QStringLiteral("sessionView"));
    // Connected before the session starts, so that the signals of its first load are seen.
    QObject::connect(view, &QWebEngineView::loadStarted, [] { phase("loadStarted"); });
    QObject::connect(view, &QWebEngineView::loadFinished, [] { phase("loadFinished"); });
    QString error;
    if (!window.startSecureSession(&error)) {
        std::fprintf(stderr, "session refused: %s\n", qPrintable(error));
        // A refused session ends here with its own exit code and prints no "session" line.
        return 3;
    }
    phase("session");
    return QApplication::exec();
}
