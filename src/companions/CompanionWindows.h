#pragma once

#include <QRect>
#include <QString>
#include <QUrl>

// Decisions behind the ChatGPT and playlist windows and the tiled layout.
namespace companion {

// "I'm working on: <title> (<url>)", both filled in one pass so neither is read as a pattern.
QString chatGptPrompt(const QString &pageTitle, const QString &pageUrl);

// The ChatGPT site's root with the whole prompt, UTF-8 and percent-encoded, as "q".
QUrl chatGptStartUrl(const QUrl &chatGptBaseUrl, const QString &prompt);

struct TileLayout
{
    QRect main;
    QRect companion;
};

// Left half (width truncated) for the main window, the rest on the right for ChatGPT.
TileLayout tileLayout(const QRect &available);

} // namespace companion
