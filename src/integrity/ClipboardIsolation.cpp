#include "integrity/ClipboardIsolation.h"

#include "core/Clock.h"
#include "core/SecurityEventLog.h"
#include "integrity/platform/SelectionBoundary.h"

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace {

constexpr QClipboard::Mode modes[] = {QClipboard::Clipboard, QClipboard::Selection};

int indexOf(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? 1 : 0;
}

selection::Buffer bufferOf(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? selection::Buffer::Primary : selection::Buffer::Clipboard;
}

QClipboard::Mode modeOf(selection::Buffer buffer)
{
    return buffer == selection::Buffer::Primary ? QClipboard::Selection : QClipboard::Clipboard;
}

bool hasMode(QClipboard::Mode mode)
{
    return mode == QClipboard::Clipboard || QGuiApplication::clipboard()->supportsSelection();
}

} // namespace

ClipboardIsolation::ClipboardIsolation(ClipboardPolicy clipboardPolicy, SecurityEventLog &log)
    : QObject(nullptr), policy(clipboardPolicy), securityLog(log)
{
}

ClipboardIsolation::~ClipboardIsolation()
{
    if (!active)
        return;
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    boundary.reset();
    for (QClipboard::Mode mode : modes)
        if (hasMode(mode))
            QGuiApplication::clipboard()->clear(mode);
}

void ClipboardIsolation::start()
{
    if (policy != ClipboardPolicy::Isolated || active)
        return;
    active = true;
    const selection::Support support = selection::support();
    isolationUnavailable = support == selection::Support::Unavailable;
    if (support == selection::Support::Enforced)
        boundary = selection::holdSelections([this](selection::Buffer buffer) {
            logBlocked(
                0, modeOf(buffer),
                QStringLiteral("%1 requested by another program").arg(QLatin1String(bufferName(buffer))));
        });
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &ClipboardIsolation::onChanged);
    // Empty, but the session's: a paste reads nothing, and nothing is left for other programs.
    for (QClipboard::Mode mode : modes) {
        kept[indexOf(mode)] = Content();
        hold(mode);
    }
}

void ClipboardIsolation::end()
{
    if (!active)
        return;
    // The companion windows outlive the session; they keep the boundary, but not its content.
    for (QClipboard::Mode mode : modes) {
        kept[indexOf(mode)] = Content();
        hold(mode);
    }
}

void ClipboardIsolation::hold(QClipboard::Mode mode)
{
    if (!hasMode(mode))
        return;
    holding = true;
    QGuiApplication::clipboard()->setMimeData(mimeDataOf(kept[indexOf(mode)]), mode);
    holding = false;
}

void ClipboardIsolation::onChanged(QClipboard::Mode mode)
{
    if (holding || (mode != QClipboard::Clipboard && mode != QClipboard::Selection))
        return;
    if (boundary && boundary->heldElsewhere(bufferOf(mode))) {
        logBlocked(1, mode,
                   QStringLiteral("%1 taken back from another program")
                       .arg(QLatin1String(bufferName(bufferOf(mode)))));
        hold(mode);
        return;
    }
    kept[indexOf(mode)] = copyOf(QGuiApplication::clipboard()->mimeData(mode));
}

void ClipboardIsolation::logBlocked(int kind, QClipboard::Mode mode, const QString &detail)
{
    qint64 &last = lastLoggedMs[std::size_t(kind)][std::size_t(indexOf(mode))];
    const qint64 now = Clock::current().steadyMs();
    if (last >= 0 && now - last < logIntervalMs)
        return;
    last = now;
    securityLog.logEvent(EventType::ClipboardBlocked, detail);
}

ClipboardIsolation::Content ClipboardIsolation::copyOf(const QMimeData *data)
{
    Content content;
    if (!data)
        return content;
    if (data->hasImage())
        content.image = data->imageData();
    const QStringList formats = data->formats();
    for (const QString &format : formats)
        if (format != QLatin1String("application/x-qt-image"))
            content.formats.append({format, data->data(format)});
    return content;
}

QMimeData *ClipboardIsolation::mimeDataOf(const Content &content)
{
    auto *data = new QMimeData;
    for (const auto &format : content.formats)
        data->setData(format.first, format.second);
    if (content.image.isValid())
        data->setImageData(content.image);
    return data;
}
