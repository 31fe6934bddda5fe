#pragma once

#include <QByteArray>
#include <QDialog>
#include <QTimer>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Where the proctor types the code that lifts the exam lock. It only collects the code: the caller
// checks it and answers with `showRejected` or by accepting the dialog. While a wrong code's wait
// runs (asked of `status` afresh, so it survives closing and reopening) nothing can be typed.
class ProctorCodeDialog : public QDialog
{
    Q_OBJECT
public:
    struct Status
    {
        int failures = 0;
        qint64 remainingMs = 0;
    };

    ProctorCodeDialog(std::function<Status()> status, QWidget *parent);

    // The code is being checked: nothing can be typed or sent until the answer.
    void setChecking(bool checking);
    // The code was wrong: the field is emptied and the wait shown.
    void showRejected();

    static QString titleText();

    // Refused while a code is being checked: a wrong code always counts.
    void reject() override;

signals:
    void codeEntered(const QByteArray &code);

private:
    void refresh();
    void submit();

    std::function<Status()> currentStatus;
    QLabel *prompt;
    QLineEdit *field;
    QLabel *statusLabel;
    QPushButton *unlockButton;
    QTimer refreshTimer;
    bool checking = false;
    bool wasOpen = true;
};
