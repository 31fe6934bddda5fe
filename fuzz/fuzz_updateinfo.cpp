#include "FuzzCheck.h"
#include "update/InstallerDownload.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInfo.h"

#include <QByteArray>

// An update description from the network: parsed or refused with a reason, never more. A version
// that becomes a file name is a plain token: no separators, no "..", bounded length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    QString reason;
    const std::optional<UpdateInfo> parsed = parseUpdateInfo(body, &reason);
    if (!parsed) {
        FUZZ_CHECK(!reason.isEmpty());
        return 0;
    }
    const UpdateInfo &info = *parsed;
    FUZZ_CHECK(!info.version.isEmpty());
    // Comparison is total: never both directions.
    FUZZ_CHECK(!(isNewerVersion(info.version, QStringLiteral("2.5.3")) &&
                 isNewerVersion(QStringLiteral("2.5.3"), info.version)));
    FUZZ_CHECK(!isNewerVersion(info.version, info.version));
    if (InstallerDownload::isPlainVersionToken(info.version)) {
        const QString name = InstallerDownload::installerFileName(info.version);
        FUZZ_CHECK(name.startsWith(QLatin1String("Veltrana-Setup-")) && name.endsWith(QLatin1String(".exe")));
        FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
        FUZZ_CHECK(!info.version.startsWith(QLatin1Char('.')));
        FUZZ_CHECK(info.version.size() <= 64);
    }
    return 0;
}
