#include "DemoServer.h"

#include <QCryptographicHash>

// Request attestation as a server sees it. /integrity shows the two headers of its own request and
// whether the request hash checks out, then asks for a sub-resource, a fetch, an XHR and an image
// from 127.0.0.1 (a host the client does not allow, so it must come without them). Every other
// path under /integrity/ answers with a few bytes. With `requireIntegrity` in `state` set to a
// configuration hash, DemoServer refuses every request whose headers do not match it (403).

namespace {

QByteArray shown(const QByteArray &text)
{
    return text.isEmpty() ? QByteArray("(none)") : QString::fromLatin1(text).toHtmlEscaped().toLatin1();
}

} // namespace

void addIntegrityRoutes(DemoServer &server)
{
    server.addRoute(QStringLiteral("/integrity"), [&server](const DemoRequest &request,
                                                            QHttpServerResponder &&responder) {
        const QByteArray configHash = request.header(integrityConfigHeader);
        const QByteArray requestHash = request.header(integrityRequestHeader);
        const QByteArray verdict = requestHash.isEmpty()                         ? "absent"
                                   : requestHash == expectedRequestHash(request) ? "valid"
                                                                                 : "invalid";
        const QByteArray foreign = "https://127.0.0.1:" + QByteArray::number(server.port());
        const QByteArray page = "<!doctype html><html><head><title>Integrity</title>"
                                "<script src=\"/integrity/script.js\"></script></head><body>"
                                "<p id=\"config\">Config hash: " +
                                shown(configHash) +
                                "</p><p id=\"request\">Request hash: " + shown(requestHash) + " (" + verdict +
                                ")</p>"
                                "<img src=\"/integrity/pixel.png?q=a%20b\">"
                                "<img src=\"" +
                                foreign +
                                "/integrity/foreign.png\">"
                                "<script>fetch('/integrity/fetch?n=1');"
                                "var x = new XMLHttpRequest(); x.open('GET', '/integrity/xhr'); x.send();"
                                "</script></body></html>";
        DemoServer::send(responder, "text/html", page);
    });
    server.addRoute(
        QStringLiteral("/integrity/"),
        [](const DemoRequest &request, QHttpServerResponder &&responder) {
            if (request.path.endsWith(QLatin1String(".js")))
                DemoServer::send(responder, "text/javascript", "void 0;");
            else if (request.path == QLatin1String("/integrity/popup"))
                DemoServer::send(responder, "text/html", "<!doctype html><title>Popup</title><p>popup</p>");
            else
                DemoServer::send(responder, "application/octet-stream", "ok");
        },
        true);
}
