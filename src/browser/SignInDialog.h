#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// Asks for a user name and password when a site in the main view wants HTTP authentication.
class SignInDialog : public QDialog
{
    Q_OBJECT
public:
    SignInDialog(QWidget *parent, const QString &realm);

    QString user() const;
    QString password() const;

    static QString promptFor(const QString &realm);

    QLabel *promptLabel = nullptr;
    QLineEdit *userField = nullptr;
    QLineEdit *passwordField = nullptr;
};

// Runs the dialog; on OK stores the texts exactly as typed and returns true, otherwise leaves
// the out-parameters alone and returns false.
bool showSignInDialog(QWidget *parent, const QString &realm, QString *user, QString *password);
