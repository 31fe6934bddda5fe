#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// Whether `pattern` admits `candidateId`: it must match the whole identifier, not a part of it. An
// empty pattern admits every identifier.
bool candidateMatchesPattern(const QString &candidateId, const QString &pattern);

// Whether a typed identifier can start a session; when not, `refusal` is what the entry tells the
// candidate. `typed` is taken trimmed. The identifier rules of the command line apply as well.
bool enteredCandidateAccepted(const QString &typed, const QString &pattern, QString *refusal);

// The full-screen entry a shared machine shows before any session: the candidate types the
// identifier and presses Enter. Closing it (Alt+F4, the window manager) starts nothing.
class CandidateEntry : public QWidget
{
    Q_OBJECT
public:
    explicit CandidateEntry(QString pattern, QWidget *parent = nullptr);

    // The accepted identifier, trimmed; empty until one is accepted.
    const QString &candidateId() const { return accepted; }
    // The message shown under the field, empty while none is.
    QString shownMessage() const;

    // Shows the entry full screen with the system keys held, and returns the accepted identifier,
    // or an empty string once the entry was closed or the event loops were asked to end.
    static QString ask(const QString &pattern);

signals:
    void finished();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void submit();
    // Back in front, un-minimised and full screen.
    void takeScreenBack();

    QString pattern;
    QString accepted;
    QLineEdit *field = nullptr;
    QPushButton *startButton = nullptr;
    QLabel *message = nullptr;
};
