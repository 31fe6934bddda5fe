#pragma once

#include <QWidget>

// Shown full screen by the supervisor when the session kept crashing. It cannot be closed by the
// user; it goes when the program is asked to terminate. Like the session window it stays in front:
// on every desktop, back after a desktop switch, a minimise or another client's window above it,
// and shown again in a new native window when another client destroys its own.
class CrashNotice : public QWidget
{
public:
    CrashNotice();
    ~CrashNotice() override;

    static QString title();
    static QString text();
    static QColor background();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void takeScreenBack();

    // The window kept on every virtual desktop and watched (X11), or null.
    void *desktopPin = nullptr;
    bool pinAsked = false;
    bool recreating = false;
};
