/*
 * Command-line entry point that turns the options into a single DemoServer start call, reports the
 * outcome on stderr, and then hands control to the Qt event loop.
 */
#include "DemoServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// demo-tracker --port 8443 --cert server.pem --key server.key [--ready-file path]
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Veltrana demo tracker (HTTPS, loopback only)"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port, 0 for any"),
                                        QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)"),
                                        QStringLiteral("path"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Server key (PEM)"),
                                       QStringLiteral("path"));
    const QCommandLineOption readyOption(QStringLiteral("ready-file"),
                                         QStringLiteral("Write the chosen port here once listening"),
                                         QStringLiteral("path"));
    parser.addOptions({portOption, certOption, keyOption, readyOption});
    // Prints a message and exits the process itself on --help or an unknown option, so nothing
    // below runs in those cases.
    parser.process(app);

    // Declared after app, so it is destroyed before the application object when main returns.
    DemoServer server;
    QString error;
    if (!server.start(quint16(parser.value(portOption).toUInt()), parser.value(certOption),
                      parser.value(keyOption), &error)) {
        std::fprintf(stderr, "demo-tracker: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "demo-tracker: listening on %s\n", qPrintable(server.baseUrl().toString()));
    // Written only after start() has succeeded, so the file's appearance can signal readiness;
    // with --port 0 it takes the number from the server, not the option.
    if (parser.isSet(readyOption)) {
        QFile ready(parser.value(readyOption));
        if (ready.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ready.write(QByteArray::number(server.port()));
    }
    // The server lives on this stack frame and stays alive until the loop ends.
    return app.exec();
}
