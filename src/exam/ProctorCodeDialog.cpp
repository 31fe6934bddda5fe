/*
 * Shows a modal password box whose controls refresh derives from the `checking` flag and the
 * status callback, on a timer and after each change. A typed code goes through submit, which
 * closes the field and emits codeEntered; the caller then accepts the dialog or calls
 * showRejected.
 */
#include "exam/ProctorCodeDialog.h"

#include "exam/ProctorCodeBackoff.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// `status` is first called in here and then on each tick, so whatever it captures must be ready
// now and outlive the dialog.
ProctorCodeDialog::ProctorCodeDialog(std::function<Status()> status, QWidget *parent)
    : QDialog(parent), currentStatus(std::move(status))
{
    setWindowTitle(titleText());
    setModal(true);
    prompt = new QLabel(QStringLiteral("Enter the proctor code to lift the exam lock."), this);
    field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("proctorCodeField"));
    field->setEchoMode(QLineEdit::Password);
    // Nothing typed here may reach another program or an input method's history.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setMinimumWidth(280);
    field->setAccessibleName(titleText());
    prompt->setBuddy(field);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("proctorCodeStatus"));

    auto *buttons = new QDialogButtonBox(this);
    unlockButton = buttons->addButton(QStringLiteral("Unlock"), QDialogButtonBox::AcceptRole);
    unlockButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Accepting is the caller's, once the code has been checked.
    connect(buttons, &QDialogButtonBox::accepted, this, &ProctorCodeDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(field);
    layout->addWidget(statusLabel);
    layout->addWidget(buttons);

    connect(&refreshTimer, &QTimer::timeout, this, &ProctorCodeDialog::refresh);
    // Nothing signals the end of a wait, so polling moves the countdown and reopens the field.
    refreshTimer.start(200);
    refresh();
    field->setFocus();
}

QString ProctorCodeDialog::titleText()
{
    return QStringLiteral("Proctor code");
}

// Cancel, Escape and closing the window all arrive here.
void ProctorCodeDialog::reject()
{
    if (!checking)
        QDialog::reject();
}

void ProctorCodeDialog::setChecking(bool isChecking)
{
    checking = isChecking;
    refresh();
}

// The caller should record the failure first, or the refresh here shows the field open without the
// new wait.
void ProctorCodeDialog::showRejected()
{
    checking = false;
    field->clear();
    refresh();
}

void ProctorCodeDialog::submit()
{
    // An empty field sends nothing, so pressing Enter by accident costs no try.
    if (checking || !field->isEnabled() || field->text().isEmpty())
        return;
    const QByteArray code = field->text().toUtf8();
    field->clear();
    // Set before the signal: a directly connected slot may call showRejected during the emit, and
    // setting the flag afterwards would leave the dialog checking for good.
    setChecking(true);
    emit codeEntered(code);
}

void ProctorCodeDialog::refresh()
{
    // Without a callback the default status applies: no failures and no wait.
    const Status status = currentStatus ? currentStatus() : Status{};
    const bool open = !checking && status.remainingMs <= 0;
    statusLabel->setText(checking ? QStringLiteral("Checking the code\u2026")
                                  : ProctorCodeBackoff::statusText(status.failures, status.remainingMs));
    field->setEnabled(open);
    unlockButton->setEnabled(open);
    // A disabled field loses the keyboard focus; the proctor types on without a click.
    if (open && !wasOpen)
        field->setFocus();
    // Remembered so that focus moves only when the field goes from closed to open; taking it on
    // each tick would pull it away from the Cancel button.
    wasOpen = open;
}
