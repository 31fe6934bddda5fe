#pragma once

#include <QString>
#include <QWidget>

// A faint, tilted, repeating text naming the candidate and the current UTC time, laid over the page
// and transparent to input.
class WatermarkOverlay : public QWidget
{
    Q_OBJECT
public:
    WatermarkOverlay(const QString &candidateId, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text;
};
