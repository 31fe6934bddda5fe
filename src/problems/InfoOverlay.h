#pragma once

#include <QString>
#include <QWidget>

class InfoOverlay : public QWidget
{
    Q_OBJECT
public:
    InfoOverlay(QWidget *parent, const QString &trackerBaseUrl, const QString &trackerApiToken);
    void toggle();
    void setCurrentProblem(const QString &titleSlug);

private:
    QString trackerBaseUrl;
    QString trackerApiToken;
};
