/*
 * Adds the pages a client may open beside the tracker: a chat page that shows its prompt, a
 * playlist page, and a page behind HTTP Basic sign-in. The page functions just build HTML, while
 * the handlers pick the values out of the request and pass the result to DemoServer::send(). Text
 * taken from the request or from the scenario state goes through escaped() before it enters the
 * HTML. Nothing is remembered between requests, so each one to the sign-in page must carry its own
 * credentials.
 */
#include "DemoServer.h"

#include <QJsonDocument>

namespace {

// Turns markup characters into entities, so "<b>" arrives as "&lt;b&gt;" and is displayed instead
// of being parsed as a tag.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Stands in for the ChatGPT web application: shows the prompt it was opened with.
QByteArray chatGptPage(const QString &prompt)
{
    QByteArray html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>ChatGPT (demo)</title>"
                      "<style>body{margin:0;font-family:sans-serif;background:#212121;color:#ececec}"
                      "header{padding:14px 24px;font-size:18px;border-bottom:1px solid #333}"
                      "main{padding:24px}"
                      "pre{white-space:pre-wrap;background:#2f2f2f;border-radius:12px;padding:16px}"
                      "</style></head><body><header>ChatGPT &mdash; demo stand-in</header><main>"
                      "<p>Your prompt:</p><pre id=\"prompt\">";
    html += escaped(prompt);
    html += "</pre><p id=\"answer\">Let's look at it together. What have you tried so far?</p>"
            "</main></body></html>";
    return html;
}

QByteArray playlistPage(const QString &id)
{
    QByteArray html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Focus playlist (demo)</title>"
        "<style>body{margin:0;font-family:sans-serif;background:#121212;color:#fff}"
        "header{padding:24px;background:linear-gradient(#1e6b3c,#121212);font-size:24px}"
        "li{padding:8px 24px;list-style:none;border-bottom:1px solid #222}"
        "</style></head><body><header>Deep Focus <small id=\"playlist\">";
    html += escaped(id);
    html +=
        "</small></header><ol id=\"tracks\">"
        "<li>Weightless</li><li>Clair de Lune</li><li>Intro</li><li>Sunset Lover</li><li>Nuvole Bianche</li>"
        "</ol></body></html>";
    return html;
}

} // namespace

void addCompanionRoutes(DemoServer &server)
{
    // Matching by prefix without a closing slash means that "/chatgpt/x" reaches this handler as
    // well as "/chatgpt".
    server.addRoute(
        QStringLiteral("/chatgpt"),
        [](const DemoRequest &request, QHttpServerResponder &&responder) {
            // Full decoding restores reserved characters: q=a%26b shows "a&b". Without a q the
            // prompt is empty and the page is still served.
            DemoServer::send(
                responder, "text/html; charset=utf-8",
                chatGptPage(request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded)));
        },
        true);

    server.addRoute(
        QStringLiteral("/playlist/"),
        [](const DemoRequest &request, QHttpServerResponder &&responder) {
            // Cuts off the 10 characters of the prefix: "/playlist/abc" gives "abc", and
            // "/playlist/" alone gives an empty id.
            DemoServer::send(responder, "text/html; charset=utf-8",
                             playlistPage(request.path.mid(int(qstrlen("/playlist/")))));
        },
        true);

    // HTTP Basic sign-in. Scenario keys: "authRealm" (absent: "Demo tracker"; empty: no realm
    // given), "authUser" and "authPassword" (default alice / secret).
    server.addRoute(
        QStringLiteral("/protected/"),
        [&server](const DemoRequest &request, QHttpServerResponder &&responder) {
            // Read on each request, so a scenario can change the account while the server runs.
            // The default applies when the key is absent or not a string; an empty string stays
            // empty.
            const QString user =
                server.state.value(QStringLiteral("authUser")).toString(QStringLiteral("alice"));
            const QString password =
                server.state.value(QStringLiteral("authPassword")).toString(QStringLiteral("secret"));
            // The comparison below is exact, so the scheme must be spelled "Basic" with one space,
            // followed by the base64 of the UTF-8 "user:password".
            const QByteArray expected = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
            if (request.header("Authorization") == expected) {
                DemoServer::send(responder, "text/html; charset=utf-8",
                                 "<!doctype html><html><head><title>Signed in</title></head>"
                                 "<body><h1 id=\"welcome\">Welcome, " +
                                     escaped(user) + "</h1></body></html>");
                return;
            }
            const QString realm =
                server.state.value(QStringLiteral("authRealm")).toString(QStringLiteral("Demo tracker"));
            // The default gives Basic realm="Demo tracker", while an empty realm leaves the bare
            // word Basic, to test a client that gets no realm to show.
            const QByteArray challenge =
                realm.isEmpty() ? QByteArray("Basic") : "Basic realm=\"" + realm.toUtf8() + '"';
            // The 401 status and the WWW-Authenticate header belong together: they make a browser
            // ask for credentials and repeat the request, which then passes through this same
            // handler.
            DemoServer::send(responder, "text/html; charset=utf-8",
                             "<!doctype html><html><head><title>Sign-in required</title></head>"
                             "<body>Sign-in required</body></html>",
                             QHttpServerResponder::StatusCode::Unauthorized,
                             {{"WWW-Authenticate", challenge}});
        },
        true);
}
