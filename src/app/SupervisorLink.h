#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

// The session's side of the channel to its supervisor: a heartbeat from the GUI thread about once
// a second, so a frozen session is seen, and the sign that the supervisor has gone.
class SupervisorLink : public QObject
{
    Q_OBJECT
public:
    // `lost` is called once, on the GUI thread, when the supervisor has gone.
    explicit SupervisorLink(std::function<void()> lost);
    ~SupervisorLink() override;

    // The session is going: the supervisor stops judging its silence.
    void stop();
    bool supervisorLost() const { return gone; }

    static constexpr int heartbeatIntervalMs = 1000;

private:
    void onChannel();

    std::function<void()> onLost;
    QTimer heartbeat;
    QSocketNotifier *notifier = nullptr;
    bool gone = false;
};
