#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "update/Sha256.h"

#include <memory>

class QFile;
namespace network {
class Reply;
}

// One installer download: a fresh owner-only directory under the temporary location, the file
// written chunk by chunk as it arrives and hashed with exactly the bytes that reached it, and the
// verdict once the reply has finished. A download that is not accepted leaves nothing behind.
class InstallerDownload : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Verified,         // written, closed and matching the expected digest
        WriteFailed,      // the file could not be written, flushed or closed; errorText() says why
        NetworkFailed,    // the reply failed; errorText() is its reason
        ChecksumMismatch, // no expected digest, or a different one
    };

    InstallerDownload(const QString &version, const QString &expectedDigest, QObject *parent);
    ~InstallerDownload() override;

    // The version text becomes part of a file name: letters, digits, ".", "-" and "_" only, not
    // starting with ".", at most 64 characters.
    static bool isPlainVersionToken(const QString &version);
    static QString installerFileName(const QString &version);
    static QStringList installerArguments();

    // Creates the private directory under tempRoot and the installer file in it, open for writing.
    bool openTarget(const QString &tempRoot);
    // GET through the program's manager, never cut off for being slow. finished() follows. The
    // reply is the download's: it goes, and a transfer still running stops, when the download goes.
    void start(const QUrl &url);
    // Reads what the reply still holds, closes the file and judges it. Every outcome but Verified
    // has removed the file and its directory again.
    Outcome finish();
    // Gives the verified file its owner's execute bit where the system needs one and starts it
    // detached with the silent-install switches.
    bool launch();

    QString path() const { return targetPath; }
    QString version() const { return installVersion; }
    QString errorText() const { return failure; }
    QByteArray computedDigest() const { return digestHex; }

    // Bounds what the reply buffers while the disk catches up.
    static constexpr qint64 readBufferBytes = 1024 * 1024;

signals:
    void finished();

private:
    void appendAvailable();
    void removeTarget();

    QString installVersion;
    QString expectedDigest;
    QString directory;
    QString targetPath;
    QFile *file = nullptr;
    network::Reply *reply = nullptr;
    std::unique_ptr<Sha256> digest;
    QByteArray digestHex;
    bool writeFailed = false;
    bool verified = false;
    QString failure;
};
