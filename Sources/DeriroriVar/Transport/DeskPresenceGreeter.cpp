/*
 * Each pass reads the cabled iPhones and the adb state, works out what the desk is busy with, and
 * tells the phones, one thread per phone. A phone that answers with a wish has it posted to this
 * object's thread, where switchTo() decides whether the session's pick moves. The probe threads
 * leave the pick alone, and a pass joins them all before it ends.
 */
#include "Transport/DeskPresenceGreeter.h"

#include "PhoneLink/DeskPresence.h"
#include "PhoneLink/PhoneLinkTarget.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/ControlExchange.h"
#include "Transport/PhoneDial.h"
#include "Transport/PhonePick.h"
#include "Transport/USBMux.h"

#include <thread>
#include <vector>

namespace {

const QString iphoneWord = QStringLiteral("iPhone");
const QString androidWord = QStringLiteral("安卓手机");

// "…A1B2": enough of the serial to tell two phones of a kind apart.
QString tail(const QString &serial)
{
    return serial.size() > 4 ? QStringLiteral("…") + serial.right(4) : serial;
}

} // namespace

DeskPresenceGreeter::DeskPresenceGreeter(USBMux &usb, PhonePick &pick, Config config, QObject *parent)
    : QObject(parent), m_usb(usb), m_pick(pick), m_config(std::move(config))
{
}

DeskPresenceGreeter::~DeskPresenceGreeter()
{
    m_loop.stop();
}

void DeskPresenceGreeter::start()
{
    // The flag lives outside the lambda so that it lasts from pass to pass: the first wait is 0.5
    // s, each later one 2 s.
    auto first = std::make_shared<bool>(true);
    m_loop.start("voze-presence", [this, first] {
        m_loop.pause(std::exchange(*first, false) ? firstPass : every, m_config.sleep);
        // stop() cuts the pause short; without this check the ending thread would dial the phones
        // once more, and the join would wait for that.
        if (!m_loop.stopping())
            greet();
    });
}

void DeskPresenceGreeter::greet()
{
    const QStringList iphones = m_usb.usbSerials();
    const AndroidReverse::State adb = m_config.adbState ? m_config.adbState() : AndroidReverse::State{};
    const PhoneLinkTarget target = PhoneLinkTarget::resolve(m_pick.effectivePick(), iphones, adb.connectedSerials);
    const auto busyFor = [&](const QString &serial) {
        return PhoneLinkTarget::presenceBusyLabel(serial, target, adb.servingName, iphoneWord);
    };

    std::vector<std::thread> probes;
    for (const QString &serial : iphones) {
        probes.emplace_back([this, serial, busy = busyFor(serial)] {
            const std::optional<int> fd = m_usb.dialQuiet(m_config.iphonePort, serial);
            if (!fd)
                return;
            if (const auto mode = probe(*fd, busy))
                postTo(this, [this, serial, mode = *mode] { switchTo(serial, iphoneWord, mode); });
        });
    }
    // Without the forward up, the loopback dial has no way to the phone.
    if (!adb.presenceSerial.isEmpty() && adb.presenceForwardUp) {
        probes.emplace_back([this, serial = adb.presenceSerial, busy = busyFor(adb.presenceSerial)] {
            if (const auto mode = probe(PhoneDial::loopback(m_config.androidPort), busy))
                postTo(this, [this, serial, mode = *mode] { switchTo(serial, androidWord, mode); });
        });
    }
    // A std::thread destroyed while still joinable ends the program; the wait also keeps passes
    // from overlapping.
    for (std::thread &probe : probes)
        probe.join();
}

std::optional<QString> DeskPresenceGreeter::probe(int fd, const QString &busy) const
{
    const auto reply = ControlExchange::onSocket(fd, DeskPresence::request(QStringLiteral("mac"), busy),
                                                 m_config.readTimeoutMs, 64 * 1024);
    if (!reply)
        return std::nullopt;
    return DeskPresence::want(*reply);
}

void DeskPresenceGreeter::switchTo(const QString &serial, const QString &label, const QString &mode)
{
    // A phone on wireless debugging reaches the forward as well; it may only ask to be
    // served when the pupil chose it already.
    if (PhonePick::isWireless(serial) && serial != m_pick.effectivePick()) {
        LiveProof::appendLocked(QStringLiteral("status presence: %1 %2 asked for %3; ignored (not on the cable)\n")
                                    .arg(label, serial, mode));
        return;
    }
    // Set before onStatus, so a handler that reads the pick meets the new phone. mode goes to the
    // trace only; the serial alone decides the switch.
    m_pick.setSessionOverride(serial);
    LiveProof::appendLocked(
        QStringLiteral("status presence: %1 %2 asked for %3; serving it for this run (saved pick unchanged)\n")
            .arg(label, serial, mode));
    if (onStatus)
        onStatus(QStringLiteral("%1（%2）").arg(label, tail(serial)) + switching);
}
