#pragma once
#include "Transport/AndroidReverse.h"
#include "Transport/LoopThread.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class PhonePick;
class USBMux;

// What the greeter needs from its surroundings; tests swap the adb state, the ports and the
// pauses.
struct DeskPresenceGreeterConfig {
    // The adb side's published state; empty: no Android phone.
    std::function<AndroidReverse::State()> adbState;
    std::function<void(double seconds)> sleep; // empty: a real wait that destruction cuts short
    quint16 iphonePort = 28284;
    quint16 androidPort = AndroidReverse::drainPort;
    int readTimeoutMs = 1500;
};

// Tells every cabled phone every 2 s that this desk is here and which phone it is busy with
// (GET /mode/presence), and serves a phone that asks for it for the rest of this run,
// without touching the saved pick. Only a cable phone or the phone already chosen may take
// over; the status line names the phone that did.
class DeskPresenceGreeter : public QObject
{
    Q_OBJECT
public:
    using Config = DeskPresenceGreeterConfig;
    static constexpr double firstPass = 0.5;
    static constexpr double every = 2.0;
    static inline const QString switching = QStringLiteral("请电脑换成它，正在切换…");

    DeskPresenceGreeter(USBMux &usb, PhonePick &pick, Config config = {}, QObject *parent = nullptr);
    ~DeskPresenceGreeter() override; // ends the thread

    // On this object's thread: the status line to show after a switch.
    std::function<void(const QString &line)> onStatus;

    // Starts greeting once; later calls do nothing.
    void start();
    // One pass: every phone is probed at once, and the pass returns when all have answered
    // or timed out. Switches arrive later, on this object's thread.
    void greet();

private:
    [[nodiscard]] std::optional<QString> probe(int fd, const QString &busy) const;
    void switchTo(const QString &serial, const QString &label, const QString &mode);

    USBMux &m_usb;
    PhonePick &m_pick;
    const Config m_config;
    LoopThread m_loop;
};
