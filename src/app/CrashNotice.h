#pragma once

#include <QWidget>

// Shown full screen by the supervisor when the session kept crashing. It cannot be closed by the
// user; it goes when the program is asked to terminate.
class CrashNotice : public QWidget
{
public:
    CrashNotice();

    static QString title();
    static QString text();
    static QColor background();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
