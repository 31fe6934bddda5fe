#include "app/CandidateEntry.h"

#include "app/CommandLine.h"
#include "integrity/KeyboardHook.h"
#include "integrity/platform/WindowPinning.h"

#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

bool candidateMatchesPattern(const QString &candidateId, const QString &pattern)
{
    if (pattern.isEmpty())
        return true;
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(candidateId).hasMatch();
}

bool enteredCandidateAccepted(const QString &typed, const QString &pattern, QString *refusal)
{
    const QString candidateId = typed.trimmed();
    QString text;
    if (candidateId.isEmpty())
        text = QStringLiteral("Type your candidate ID, then press Enter.");
    else if (QString rule; !candidateIdAccepted(candidateId, &rule, QStringLiteral("The candidate ID")))
        text = rule + QLatin1Char('.');
    else if (!candidateMatchesPattern(candidateId, pattern))
        text = QStringLiteral("\"%1\" is not a valid candidate ID. Check it and type it again.")
                   .arg(candidateId);
    else
        return true;
    if (refusal)
        *refusal = text;
    return false;
}

namespace {

// Dark text on white, and an error red that keeps well above 4.5:1 against the white.
const char entryStyle[] = "CandidateEntry { background: #ffffff; }"
                          "QLabel { color: #1a1a1a; }"
                          "QLabel#heading { font-size: 34px; font-weight: bold; }"
                          "QLabel#prompt, QLabel#fieldLabel { font-size: 20px; }"
                          "QLabel#message { color: #a4161a; font-size: 20px; font-weight: bold; }"
                          "QLineEdit { font-size: 24px; padding: 8px; color: #1a1a1a; background: #ffffff;"
                          " border: 2px solid #3c3c3c; border-radius: 4px; }"
                          "QLineEdit:focus { border: 3px solid #0b57d0; }"
                          "QPushButton { font-size: 20px; padding: 10px 28px; color: #ffffff;"
                          " background: #0b57d0; border: none; border-radius: 4px; }"
                          "QPushButton:focus { outline: none; border: 3px solid #1a1a1a; }";

} // namespace

CandidateEntry::CandidateEntry(QString idPattern, QWidget *parent)
    : QWidget(parent), pattern(std::move(idPattern))
{
    setObjectName(QStringLiteral("CandidateEntry"));
    setWindowTitle(QStringLiteral("Candidate entry"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(entryStyle));
    setAccessibleName(QStringLiteral("Candidate entry"));

    auto *heading = new QLabel(QStringLiteral("Veltrana assessment"), this);
    heading->setObjectName(QStringLiteral("heading"));
    auto *prompt =
        new QLabel(QStringLiteral("Type your candidate ID and press Enter to start your session."), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    auto *fieldLabel = new QLabel(QStringLiteral("Candidate ID"), this);
    fieldLabel->setObjectName(QStringLiteral("fieldLabel"));

    field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("candidateId"));
    field->setAccessibleName(QStringLiteral("Candidate ID"));
    field->setAccessibleDescription(QStringLiteral("Type your candidate ID and press Enter"));
    // Room for the longest identifier in characters outside the basic plane; the rule judges it.
    field->setMaxLength(2 * maxCandidateIdLength + 1);
    field->setMinimumWidth(520);
    fieldLabel->setBuddy(field);

    startButton = new QPushButton(QStringLiteral("Start session"), this);
    startButton->setAccessibleName(QStringLiteral("Start session"));
    startButton->setDefault(true);

    message = new QLabel(this);
    message->setObjectName(QStringLiteral("message"));
    message->setAccessibleName(QStringLiteral("Entry error"));
    // It repeats what was typed: never read as markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setMinimumWidth(520);
    message->hide();

    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(heading);
    column->addWidget(prompt);
    column->addSpacing(12);
    column->addWidget(fieldLabel);
    auto *row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(startButton);
    column->addLayout(row);
    column->addWidget(message);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(column);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(2);

    connect(field, &QLineEdit::returnPressed, this, &CandidateEntry::submit);
    connect(startButton, &QPushButton::clicked, this, &CandidateEntry::submit);
    setFocusProxy(field);
}

QString CandidateEntry::shownMessage() const
{
    return message->isHidden() ? QString() : message->text();
}

void CandidateEntry::submit()
{
    if (QString refusal; !enteredCandidateAccepted(field->text(), pattern, &refusal)) {
        // The typed text stays, so a slip of one character is corrected, not typed again.
        message->setText(refusal);
        message->show();
        field->setFocus();
        return;
    }
    accepted = field->text().trimmed();
    close();
}

void CandidateEntry::takeScreenBack()
{
    if (!isVisible())
        return;
    if (platform::windowIsIconic(windowHandle()))
        platform::deiconifyWindow(windowHandle());
    showFullScreen();
    raise();
    activateWindow();
    platform::bringToFront(windowHandle());
}

void CandidateEntry::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // As the session window does: out of full screen (or minimised, which Qt may still report as
    // full screen) is straight back, after the change has been handled.
    if (event->type() == QEvent::WindowStateChange && isVisible() &&
        (!isFullScreen() || isMinimized() || platform::windowIsIconic(windowHandle())))
        QTimer::singleShot(0, this, &CandidateEntry::takeScreenBack);
}

void CandidateEntry::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit finished();
}

QString CandidateEntry::ask(const QString &pattern)
{
    // The entry closing must not end the program's event handling; the session decides that.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QString candidateId;
    {
        // The system keys (Alt+Tab, the Super key, ...) are held while the entry is up, as during the
        // session; there are no session shortcuts yet, so nothing else answers.
        ShortcutTable keys;
        keys.installHook();
        CandidateEntry entry(pattern);
        QEventLoop loop;
        connect(&entry, &CandidateEntry::finished, &loop, &QEventLoop::quit);
        entry.showFullScreen();
        entry.activateWindow();
        entry.raise();
        entry.field->setFocus();
        // On every desktop, and back in front after a desktop switch or another client's window.
        platform::WindowWatch watch;
        watch.onDesktopSwitch = [&entry] {
            entry.takeScreenBack();
        };
        watch.onForeignWindowAbove = [&entry](const platform::ForeignWindow &) {
            entry.takeScreenBack();
        };
        void *pin = platform::pinToEveryDesktop(entry.windowHandle(), std::move(watch));
        loop.exec();
        platform::unpinWindow(pin);
        candidateId = entry.candidateId();
        keys.removeHook();
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    return candidateId;
}
