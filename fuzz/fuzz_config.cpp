/*
 * Hands arbitrary bytes to parseConfig and accepts two outcomes: a configuration that keeps the
 * URL, host and minimum-value rules checked here, or a std::runtime_error carrying one of the
 * known messages.
 */
#include "core/ConfigLoader.h"
#include "FuzzCheck.h"

#include <QByteArray>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    try {
        const AppConfig c = parseConfig(bytes);
        FUZZ_CHECK(c.startUrl.isValid());
        FUZZ_CHECK(c.startUrl.scheme().toLower() == QLatin1String("https"));
        FUZZ_CHECK(!c.allowedHosts.isEmpty());
        for (const QString &host : c.allowedHosts) {
            FUZZ_CHECK(!host.isEmpty());
            // Entries must come back already normalised, so "Example.ORG" may appear in the result
            // only as "example.org".
            FUZZ_CHECK(host == host.trimmed().toLower());
        }
        FUZZ_CHECK(c.scanIntervalMs >= 500);
        FUZZ_CHECK(c.watermarkRefreshMs >= 500);
        FUZZ_CHECK(c.examPollIntervalMs >= 2000);
        FUZZ_CHECK(c.pomodoroWorkMinutes >= 1);
        FUZZ_CHECK(c.pomodoroBreakMinutes >= 1);
    } catch (const std::runtime_error &error) {
        // Only runtime_error is caught: an exception of another type leaves the function and ends
        // the run as a crash.
        const QString message = QString::fromUtf8(error.what());
        FUZZ_CHECK(message.startsWith(QLatin1String("Invalid configuration: ")) ||
                   message == QLatin1String("startUrl must be a valid HTTPS URL") ||
                   message == QLatin1String("allowedHosts must contain at least one host"));
    }
    return 0;
}
