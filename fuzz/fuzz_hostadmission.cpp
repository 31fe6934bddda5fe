#include "core/HostMatch.h"
#include "FuzzCheck.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

// Arbitrary URL text, strict and lenient parsing. An admitted URL is HTTPS and its decoded host is
// an entry or ends with "." + entry; an address host is, as an address, one of the entries; nothing
// in the host can smuggle another authority in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList entries{QStringLiteral("example.org"), QStringLiteral("localhost"),
                                     QStringLiteral("127.0.0.1")};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    for (const QUrl::ParsingMode mode : {QUrl::StrictMode, QUrl::TolerantMode}) {
        const QUrl url(text, mode);
        if (!httpsUrlAllowed(url, entries))
            continue;
        FUZZ_CHECK(url.scheme().toLower() == QLatin1String("https"));
        const QString host = url.host(QUrl::FullyDecoded).toLower();
        bool matched = false;
        for (const QString &entry : entries)
            matched = matched || host == entry || host.endsWith(QLatin1Char('.') + entry);
        FUZZ_CHECK(matched);
        const QHostAddress address(host);
        if (!address.isNull()) {
            bool listed = false;
            for (const QString &entry : entries)
                listed = listed || QHostAddress(entry) == address;
            FUZZ_CHECK(listed);
        }
        FUZZ_CHECK(!host.contains(QLatin1Char('@')) && !host.contains(QLatin1Char('/')) &&
                   !host.contains(QLatin1Char('\\')));
        FUZZ_CHECK(urlHostAllowed(url, entries));
    }
    return 0;
}
