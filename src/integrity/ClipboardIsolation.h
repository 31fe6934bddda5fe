#pragma once

#include "core/AppConfig.h"

#include <QByteArray>
#include <QClipboard>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <array>
#include <memory>

class QMimeData;
class SecurityEventLog;

namespace selection {
class Boundary;
}

// The session's clipboard under `clipboardPolicy`. Isolated: the clipboard and the selection are
// emptied when the session starts and when it ends and held by the session in between; what the
// session copies pastes only inside it, and what another program puts there is replaced at once
// by the session's own last content. System: the desktop's clipboard, shared both ways.
class ClipboardIsolation : public QObject
{
    Q_OBJECT
public:
    ClipboardIsolation(ClipboardPolicy policy, SecurityEventLog &log);
    // Lets both go empty, so nothing of the session is left to hand over to a clipboard manager.
    ~ClipboardIsolation() override;

    void start();
    void end();

    // Once started under Isolated: whether the window system lets the session keep the clipboard.
    bool unavailable() const { return isolationUnavailable; }

    // Refusals of the same kind are logged at most once a minute.
    static constexpr qint64 logIntervalMs = 60000;

private:
    // What was copied inside the session: each format's bytes, and the image Qt keeps aside.
    struct Content
    {
        QList<QPair<QString, QByteArray>> formats;
        QVariant image;
    };

    void onChanged(QClipboard::Mode mode);
    void hold(QClipboard::Mode mode);
    void logBlocked(int kind, QClipboard::Mode mode, const QString &detail);
    static Content copyOf(const QMimeData *data);
    static QMimeData *mimeDataOf(const Content &content);

    const ClipboardPolicy policy;
    SecurityEventLog &securityLog;
    std::unique_ptr<selection::Boundary> boundary;
    std::array<Content, 2> kept;
    // [kind][mode]: the steady time of the last line logged; kind 0 is a request, 1 a take-over.
    std::array<std::array<qint64, 2>, 2> lastLoggedMs{{{{-1, -1}}, {{-1, -1}}}};
    bool active = false;
    bool holding = false;
    bool isolationUnavailable = false;
};
