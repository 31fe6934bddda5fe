#include "companions/CompanionWindows.h"

namespace companion {

QString chatGptPrompt(const QString &pageTitle, const QString &pageUrl)
{
    return QStringLiteral("I'm working on: %1 (%2)").arg(pageTitle, pageUrl);
}

QUrl chatGptStartUrl(const QUrl &chatGptBaseUrl, const QString &prompt)
{
    QUrl url = chatGptBaseUrl;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path);
    url.setFragment(QString());
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(prompt)),
                 QUrl::StrictMode);
    return url;
}

TileLayout tileLayout(const QRect &available)
{
    const int half = available.width() / 2;
    TileLayout layout;
    layout.main = QRect(available.left(), available.top(), half, available.height());
    layout.companion =
        QRect(available.left() + half, available.top(), available.width() - half, available.height());
    return layout;
}

} // namespace companion
