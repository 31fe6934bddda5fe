#include "update/InstallerDownload.h"

#include "core/NetworkRequest.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>

InstallerDownload::InstallerDownload(const QString &version, const QString &wantedDigest, QObject *parent)
    : QObject(parent), installVersion(version), expectedDigest(wantedDigest)
{
}

InstallerDownload::~InstallerDownload()
{
    // Gone before its verdict (the window closed mid-download): the partial file goes too.
    if (!verified)
        removeTarget();
}

bool InstallerDownload::isPlainVersionToken(const QString &version)
{
    if (version.isEmpty() || version.size() > 64 || version.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'.' || u == u'-' || u == u'_';
        if (!plain)
            return false;
    }
    return true;
}

QString InstallerDownload::installerFileName(const QString &version)
{
    return QStringLiteral("Veltrana-Setup-%1.exe").arg(version);
}

QStringList InstallerDownload::installerArguments()
{
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART")};
}

bool InstallerDownload::openTarget(const QString &tempRoot)
{
    // A directory only this user can enter, made fresh for this download: nobody else can plant
    // or swap the installer between its verification and its launch.
    QTemporaryDir privateDir(QDir(tempRoot).filePath(QStringLiteral("veltrana-update-XXXXXX")));
    if (!privateDir.isValid())
        return false;
    privateDir.setAutoRemove(false);
    directory = privateDir.path();
    if (!QFile::setPermissions(directory,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        QDir().rmdir(directory);
        return false;
    }

    targetPath = QDir(directory).filePath(installerFileName(installVersion));
    file = new QFile(targetPath, this);
    // Unbuffered, so a write that does not reach the disk fails right where it happens.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        removeTarget();
        return false;
    }
    return true;
}

void InstallerDownload::start(const QUrl &url)
{
    digest = std::make_unique<Sha256>();
    reply = network::send(QNetworkRequest(url), network::policy::installerDownload);
    network::tieToAsker(reply, this);
    reply->networkReply()->setReadBufferSize(readBufferBytes);
    connect(reply->networkReply(), &QIODevice::readyRead, this, &InstallerDownload::appendAvailable);
    connect(reply, &network::Reply::finished, this, &InstallerDownload::finished);
}

void InstallerDownload::appendAvailable()
{
    if (writeFailed || !reply)
        return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    // After a short write the next one, for the rest, fails with the system's reason.
    qint64 done = 0;
    while (done < chunk.size()) {
        const qint64 written = file->write(chunk.constData() + done, chunk.size() - done);
        if (written <= 0)
            break;
        done += written;
    }
    if (done != chunk.size()) {
        // Only bytes that are on disk may count towards the digest; stop here and end the transfer.
        writeFailed = true;
        failure = file->error() != QFileDevice::NoError ? file->errorString()
                                                        : QStringLiteral("Could not write the whole file");
        QMetaObject::invokeMethod(reply->networkReply(), &QNetworkReply::abort, Qt::QueuedConnection);
        return;
    }
    digest->addData(chunk.constData(), std::size_t(chunk.size()));
}

InstallerDownload::Outcome InstallerDownload::finish()
{
    appendAvailable();
    if (file->isOpen()) {
        if (!writeFailed && !file->flush()) {
            writeFailed = true;
            failure = file->errorString();
        }
        file->close();
        if (!writeFailed && file->error() != QFileDevice::NoError) {
            writeFailed = true;
            failure = file->errorString();
        }
    }
    if (writeFailed) {
        digest.reset();
        removeTarget();
        return Outcome::WriteFailed;
    }
    if (reply->failed()) {
        failure = reply->errorText();
        digest.reset();
        removeTarget();
        return Outcome::NetworkFailed;
    }
    Sha256::Digest value{};
    const bool hashed = digest->result(&value);
    digest.reset();
    // A digest that could not be computed is treated like a wrong one: nothing unverified is kept.
    if (!hashed) {
        removeTarget();
        return Outcome::ChecksumMismatch;
    }
    digestHex = QByteArray(reinterpret_cast<const char *>(value.data()), int(value.size())).toHex();
    if (expectedDigest.isEmpty() ||
        QString::compare(expectedDigest, QString::fromLatin1(digestHex), Qt::CaseInsensitive) != 0) {
        removeTarget();
        return Outcome::ChecksumMismatch;
    }
    verified = true;
    return Outcome::Verified;
}

bool InstallerDownload::launch()
{
#ifndef Q_OS_WIN
    if (!QFile::setPermissions(targetPath,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
#endif
    return QProcess::startDetached(targetPath, installerArguments());
}

void InstallerDownload::removeTarget()
{
    if (file) {
        file->close();
        QFile::remove(targetPath);
    }
    if (!directory.isEmpty())
        QDir().rmdir(directory);
}
