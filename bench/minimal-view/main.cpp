// The start-up, idle and memory baseline: one full-screen web view that loads the page given on the
// command line and does nothing else.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: bench-minimal-view URL\n");
        return 2;
    }
    QWebEngineView view;
    // Loading first gives the view its rendering child before the window exists, so the native
    // window is made once, with the surface it keeps; shown first, it is made again when the child
    // arrives and the window manager can miss the full-screen request.
    view.load(QUrl(arguments.at(1)));
    view.showFullScreen();
    return QApplication::exec();
}
