#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    UpdateChecker(const QString &currentVersion, const QUrl &updateUrl, QObject *parent);

public slots:
    void check();

signals:
    void updateAvailable(const QString &newVersion, const QUrl &downloadUrl, const QString &sha256,
                         const QString &notes);
    void upToDate();
    void checkFailed(const QString &reason);

private:
    QString currentVersion;
    QUrl updateUrl;
};
