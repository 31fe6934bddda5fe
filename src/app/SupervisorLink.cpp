#include "app/SupervisorLink.h"

#include "app/platform/SessionProcess.h"

#include <QSocketNotifier>

SupervisorLink::SupervisorLink(std::function<void()> lost) : onLost(std::move(lost))
{
    const int channel = sessionprocess::supervisorChannel();
    if (channel < 0)
        return;
    connect(&heartbeat, &QTimer::timeout, this,
            [] { sessionprocess::tellSupervisor(sessionprocess::Message::Heartbeat); });
    heartbeat.start(heartbeatIntervalMs);
    sessionprocess::tellSupervisor(sessionprocess::Message::Heartbeat);
    // The supervisor never writes: the channel turns readable only when it has gone.
    notifier = new QSocketNotifier(qintptr(channel), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SupervisorLink::onChannel);
}

SupervisorLink::~SupervisorLink()
{
    stop();
}

void SupervisorLink::stop()
{
    if (!heartbeat.isActive())
        return;
    heartbeat.stop();
    sessionprocess::tellSupervisor(sessionprocess::Message::Going);
}

void SupervisorLink::onChannel()
{
    if (gone || !sessionprocess::supervisorGone())
        return;
    gone = true;
    notifier->setEnabled(false);
    // Nobody listens any more, and nothing restarts the session now.
    heartbeat.stop();
    if (onLost)
        onLost();
}
