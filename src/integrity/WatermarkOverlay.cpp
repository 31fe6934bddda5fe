#include "integrity/WatermarkOverlay.h"

WatermarkOverlay::WatermarkOverlay(const QString &candidateId, QWidget *parent)
    : QWidget(parent), candidateId(candidateId)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
