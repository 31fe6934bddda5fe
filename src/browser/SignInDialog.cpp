#include "browser/SignInDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

SignInDialog::SignInDialog(QWidget *parent, const QString &realm) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Sign in"));
    setModal(true);

    auto *form = new QFormLayout(this);
    promptLabel = new QLabel(promptFor(realm), this);
    // The realm comes from the server; never let it render markup.
    promptLabel->setTextFormat(Qt::PlainText);
    form->addRow(promptLabel);

    userField = new QLineEdit(this);
    userField->setAccessibleName(QStringLiteral("Username"));
    form->addRow(QStringLiteral("Username:"), userField);

    passwordField = new QLineEdit(this);
    passwordField->setAccessibleName(QStringLiteral("Password"));
    passwordField->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), passwordField);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QString SignInDialog::user() const
{
    return userField->text();
}

QString SignInDialog::password() const
{
    return passwordField->text();
}

QString SignInDialog::promptFor(const QString &realm)
{
    if (realm.isEmpty())
        return QStringLiteral("This site requires a login:");
    return QStringLiteral("%1 requires a login:").arg(realm);
}

bool showSignInDialog(QWidget *parent, const QString &realm, QString *user, QString *password)
{
    SignInDialog dialog(parent, realm);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Either pointer may be null when the caller does not want that text.
    if (user)
        *user = dialog.user();
    if (password)
        *password = dialog.password();
    return true;
}
