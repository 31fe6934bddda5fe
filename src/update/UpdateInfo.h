#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The update description as the server sends it; only these four members are read.
struct UpdateInfo
{
    QString version;
    QUrl url;
    QString sha256;
    QString notes;
};

// The description's bytes to a record. On failure nothing, with the reason the checker reports:
// "Malformed update info: ..." or "Update info missing 'version' field".
std::optional<UpdateInfo> parseUpdateInfo(const QByteArray &body, QString *reason);
