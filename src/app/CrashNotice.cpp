#include "CrashNotice.h"

#include <QCloseEvent>
#include <QPainter>

CrashNotice::CrashNotice()
{
    setWindowTitle(title());
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString CrashNotice::title()
{
    return QStringLiteral("Session stopped");
}

QString CrashNotice::text()
{
    return QStringLiteral("The secure session stopped unexpectedly and could not be restarted.\n"
                          "Please ask the person supervising this session for help.");
}

QColor CrashNotice::background()
{
    return QColor(0x8b, 0x10, 0x10);
}

void CrashNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(qMax(24, height() / 20));
    font.setBold(true);
    painter.setFont(font);
    const QRect upper(0, 0, width(), height() / 2 - 10);
    painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom, title());
    font.setPixelSize(qMax(14, height() / 40));
    font.setBold(false);
    painter.setFont(font);
    const QRect lower(width() / 10, height() / 2 + 10, width() * 8 / 10, height() / 2 - 10);
    painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

void CrashNotice::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
