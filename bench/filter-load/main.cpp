// The request filter's cost on a page with many sub-resources: one full-screen web view loads the
// page once, with the program's own interceptor on its profile ("on") or with none ("off"), and
// prints the time from the load request to the load's end, and the page's title (which the page
// sets to the number of its resources that arrived).
#include "browser/RequestAttestation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 ||
        (arguments.at(2) != QLatin1String("on") && arguments.at(2) != QLatin1String("off"))) {
        std::fprintf(stderr, "usage: bench-filter-load URL on|off\n");
        return 2;
    }
    // Off the record, as the session's profile: nothing cached from an earlier run.
    QWebEngineProfile profile;
    if (arguments.at(2) == QLatin1String("on")) {
        // The session's filter as a configuration with the demo tracker's hosts sets it up, with
        // the attestation headers on.
        profile.setUrlRequestInterceptor(new RequestAttestation(
            {QStringLiteral("localhost")}, {QStringLiteral("cdn.localhost")},
            QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"), nullptr,
            &profile));
    }
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.setPage(&page);
    QElapsedTimer clock;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
        const qint64 ns = clock.nsecsElapsed();
        // The title is set by the page's load handler, which has run when loadFinished arrives.
        QTimer::singleShot(200, [&, ok, ns] {
            std::printf("{\"ok\": %s, \"ms\": %.3f, \"title\": \"%s\"}\n", ok ? "true" : "false", ns / 1e6,
                        qPrintable(page.title()));
            std::fflush(stdout);
            QCoreApplication::exit(ok ? 0 : 1);
        });
    });
    view.showFullScreen();
    // The window first, so that its making is not part of the load.
    QTimer::singleShot(1000, [&] {
        clock.start();
        page.load(QUrl(arguments.at(1)));
    });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(3); });
    return QApplication::exec();
}
