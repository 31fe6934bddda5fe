/*
 * Runs one assessment session from the command line to the exit code. Process-level setup comes
 * first, then the arguments give a candidate id and a configuration path, and the loaded
 * configuration passes through the certificate and update-key steps before it moves into the
 * window. The window lives in an inner scope, so it is destroyed before the function returns.
 * Failures caught here show a modal message box and return 2 for a missing candidate, 3 for a
 * session that did not start and 1 for an exception.
 */
#include "app/platform/ProcessSetup.h"
#include "browser/RenderingBackend.h"
#include "core/ConfigLoader.h"
#include "core/TlsTrust.h"
#include "session/MainWindow.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>

#include <exception>

namespace {

void critical(const QString &title, const QString &text)
{
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt WebEngine reads this variable when it initialises, so it must be set before then; a value
    // inherited from the environment is replaced.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows");
    raiseProcessPriority();
    createInstanceMutex();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrana"));
    QApplication::setOrganizationName(QStringLiteral("YourOrganization"));

    const QString iconPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app.ico"));
    if (QFile::exists(iconPath))
        QApplication::setWindowIcon(QIcon(iconPath));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Windows secure assessment browser prototype"));
    parser.addHelpOption();
    const QCommandLineOption candidateOption(QStringList{QStringLiteral("c"), QStringLiteral("candidate")},
                                             QStringLiteral("Candidate/session identifier"),
                                             QStringLiteral("id"));
    const QCommandLineOption configOption(QStringList{QStringLiteral("f"), QStringLiteral("config")},
                                          QStringLiteral("Configuration JSON path"), QStringLiteral("path"));
    parser.addOption(candidateOption);
    parser.addOption(configOption);
    // Ends the process itself on --help or an unknown option, so nothing below runs in those
    // cases.
    parser.process(app);

    // An id of blanks only is trimmed to nothing and counts as missing.
    const QString candidateId = parser.value(candidateOption).trimmed();
    if (candidateId.isEmpty()) {
        critical(QStringLiteral("Startup error"), QStringLiteral("--candidate is required"));
        return 2;
    }

    const QString configPath =
        parser.isSet(configOption)
            ? parser.value(configOption)
            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config/security.json"));

    try {
        AppConfig config = loadConfig(configPath);
        installTrustedCaCertificates(config.trustedCaCertificates);
        if (!config.updateSigningKey.isEmpty())
            config.updateSigningKeyPem = readUpdateSigningKey(config.updateSigningKey);
        rendering::chooseSceneGraphBackend();
        QString error;
        int result = 0;
        {
            // The configuration is moved from here, so the signing key must already be filled in
            // and config must not be read afterwards.
            MainWindow window(std::move(config), candidateId);
            if (!window.startSecureSession(&error)) {
                critical(QStringLiteral("Security requirement failed"), error);
                return 3;
            }
            result = QApplication::exec();
            // Popups closed at the very end are still waiting for their deferred deletion; they
            // share the window's profile and must go first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return result;
    } catch (const std::exception &exception) {
        critical(QStringLiteral("Startup error"), QString::fromUtf8(exception.what()));
        return 1;
    }
}
