#include "session/ReadAloud.h"

#include <QRegularExpression>
#include <QTextToSpeech>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>

ReadAloud::ReadAloud(QWebEngineView *sessionView, QObject *parent) : QObject(parent), view(sessionView) {}

QString ReadAloud::unavailableText()
{
    return QStringLiteral("Speech is not available on this computer.");
}

QString ReadAloud::textToSpeak(const QString &selected, const QString &focused)
{
    // Unicode white space too: selections carry paragraph separators between blocks.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString text = QString(selected).replace(blanks, QStringLiteral(" ")).trimmed();
    if (text.isEmpty())
        text = QString(focused).replace(blanks, QStringLiteral(" ")).trimmed();
    return text.left(maximumLength);
}

QString ReadAloud::focusedTextScript()
{
    // Run in the program's own script world: the page's scripts cannot change what it calls.
    return QStringLiteral(R"((function () {
  var e = document.activeElement;
  while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
  if (!e || e === document.body || e === document.documentElement) return '';
  var parts = [];
  var label = e.getAttribute('aria-label');
  if (label) parts.push(label);
  else if (e.labels && e.labels.length) parts.push(e.labels[0].innerText);
  var tag = e.tagName.toLowerCase();
  if (tag === 'input' || tag === 'textarea' || tag === 'select') {
    if ((e.type || '').toLowerCase() !== 'password') parts.push(String(e.value || ''));
  } else if (!label) {
    parts.push(e.innerText || e.textContent || '');
  }
  return parts.join(' ');
})())");
}

void ReadAloud::speak()
{
    if (!view || !view->page())
        return;
    const QString selected = view->page()->selectedText();
    if (!textToSpeak(selected, QString()).isEmpty()) {
        say(textToSpeak(selected, QString()));
        return;
    }
    QPointer<ReadAloud> self(this);
    view->page()->runJavaScript(focusedTextScript(), QWebEngineScript::ApplicationWorld,
                                [self](const QVariant &result) {
                                    if (self)
                                        self->say(textToSpeak(QString(), result.toString()));
                                });
}

void ReadAloud::say(const QString &text)
{
    if (text.isEmpty())
        return;
    // Made on first use: a session that never reads aloud never reaches the speech service.
    if (!speech) {
        speech = new QTextToSpeech(this);
        usable = speech->state() != QTextToSpeech::Error || takeOtherLanguage(*speech);
        // A service that fails later (it went away, or cannot play) is reported the same way.
        connect(speech, &QTextToSpeech::errorOccurred, this, [this] { emit unavailable(unavailableText()); });
    }
    if (!usable) {
        emit unavailable(unavailableText());
        return;
    }
    speech->say(text);
}

bool ReadAloud::takeOtherLanguage(QTextToSpeech &engine)
{
    // No voice for the desktop's language (a kiosk account often has none set, the C locale): a
    // voice of another, English first, still reads the text.
    if (engine.errorReason() != QTextToSpeech::ErrorReason::Configuration)
        return false;
    const QList<QLocale> locales = engine.availableLocales();
    if (locales.isEmpty())
        return false;
    const auto english = std::find_if(locales.cbegin(), locales.cend(), [](const QLocale &locale) {
        return locale.language() == QLocale::English;
    });
    engine.setLocale(english != locales.cend() ? *english : locales.constFirst());
    return !engine.voice().name().isEmpty();
}
