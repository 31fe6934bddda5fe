#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTextToSpeech;
class QWebEngineView;

// Speaks the page's selected text or, when nothing is selected, the element that has the focus,
// through the system's speech service (speech-dispatcher on Linux, SAPI on Windows).
class ReadAloud : public QObject
{
    Q_OBJECT
public:
    explicit ReadAloud(QWebEngineView *view, QObject *parent = nullptr);

    void speak();

    // Pure: the selection when it holds anything but white space, else the focused element's
    // text; runs of white space become one space, and at most `maximumLength` characters go.
    static QString textToSpeak(const QString &selected, const QString &focused);
    static constexpr int maximumLength = 4000;

    // The script that gives the focused element's text (its label, its value unless it is a
    // password, or what it shows); empty when the focus is on the page itself.
    static QString focusedTextScript();
    // What the candidate is told when the speech service cannot be reached.
    static QString unavailableText();

signals:
    // The speech service could not be reached; the text says so to the candidate.
    void unavailable(const QString &text);

private:
    void say(const QString &text);

    QPointer<QWebEngineView> view;
    static bool takeOtherLanguage(QTextToSpeech &engine);

    QTextToSpeech *speech = nullptr;
    bool usable = false;
};
