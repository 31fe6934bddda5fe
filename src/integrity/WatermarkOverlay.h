#pragma once

#include <QString>
#include <QWidget>

class WatermarkOverlay : public QWidget
{
    Q_OBJECT
public:
    WatermarkOverlay(const QString &candidateId, QWidget *parent);

private:
    QString candidateId;
};
