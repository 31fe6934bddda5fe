// The demo tracker for the benchmark driver. It reads commands on standard input, one per line, and
// answers on standard output:
//   arm             -> "load <ns>" once the next "event=load" beacon has arrived, <ns> being the
//                      CLOCK_MONOTONIC time at which it was seen (the driver's clock is the same)
//   set KEY VALUE   -> "ok" after setting a scenario switch (numbers stay numbers)
//   unset KEY       -> "ok" after removing one
// It prints "port <n>" once listening. Usage: bench-beacon-tracker CERT KEY
#include "DemoServer.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench-beacon-tracker CERT KEY\n");
        return 2;
    }
    DemoServer server;
    QString error;
    if (!server.start(0, arguments.at(1), arguments.at(2), &error)) {
        std::fprintf(stderr, "bench-beacon-tracker: %s\n", qPrintable(error));
        return 1;
    }

    // Armed, the record is looked at every millisecond; otherwise not at all, so the tracker costs
    // nothing while the programs under test sit idle.
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    qsizetype seen = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        while (seen < server.recorded.size()) {
            const QJsonObject entry = server.recorded.at(seen++).toObject();
            if (entry.value(QStringLiteral("path")).toString() == QLatin1String("/beacon") &&
                entry.value(QStringLiteral("query")).toString().startsWith(QLatin1String("event=load"))) {
                watch.stop();
                answer("load " + QByteArray::number(monotonicNs()));
                return;
            }
        }
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            if (words.value(0) == "arm") {
                seen = server.recorded.size();
                watch.start();
            } else if (words.value(0) == "set" && words.size() == 3) {
                const QString key = QString::fromUtf8(words.at(1));
                bool isNumber = false;
                const double number = words.at(2).toDouble(&isNumber);
                server.state.insert(key, isNumber ? QJsonValue(number)
                                                  : QJsonValue(QString::fromUtf8(words.at(2))));
                answer("ok");
            } else if (words.value(0) == "unset" && words.size() == 2) {
                server.state.remove(QString::fromUtf8(words.at(1)));
                answer("ok");
            } else {
                answer("error unknown command");
            }
        }
    });

    answer("port " + QByteArray::number(server.port()));
    return QCoreApplication::exec();
}
