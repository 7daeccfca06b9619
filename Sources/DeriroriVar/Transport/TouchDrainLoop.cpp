/*
 * Asks the phone for touch-pad events and its mode, and turns the outcome of each poll into a few
 * callbacks. runOnce() makes one poll, through the session link or by a direct exchange on a fresh
 * socket, then hands a good result to polled() and a failed one to missed(). Those two share the
 * streak counters, the last mode and the down clock without a lock, which holds only while a
 * single thread drives runOnce().
 */
#include "Transport/TouchDrainLoop.h"

#include "PhoneLink/TouchDrainClient.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "TouchPad/PadCommand.h"
#include "TouchPad/PhoneModeFollow.h"
#include "Transport/SessionLinkClient.h"
#include "Transport/SocketIO.h"
#include "Transport/USBMux.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr int emptyTraceEvery = 25;
constexpr int missTraceEvery = 20;
constexpr qsizetype readMax = 8192;

} // namespace

TouchDrainLoop::TouchDrainLoop(USBMux &usb, Config config) : m_usb(usb), m_config(std::move(config)) {}

// Ends the thread before the fields its callback uses are torn down.
TouchDrainLoop::~TouchDrainLoop()
{
    m_loop.stop();
}

void TouchDrainLoop::start()
{
    m_loop.start("voze-drain", [this] { runOnce(); });
}

void TouchDrainLoop::runOnce()
{
    if (const auto result = poll()) {
        polled(*result);
        m_loop.pause(pauseAfterPoll, m_config.sleep);
    } else {
        missed();
        m_loop.pause(pauseAfterMiss, m_config.sleep);
    }
}

// A good poll, even one without events, ends an outage: it clears the down clock and re-arms the
// lost notice.
void TouchDrainLoop::polled(const Polled &result)
{
    m_missStreak = 0;
    m_sawUp = true;
    m_downSinceMs.reset();
    m_lostSent = false;
    if (result.mode != m_lastMode) {
        // An empty mode only forgets the last one, so the next mode counts as a change.
        m_lastMode = result.mode;
        if (!result.mode.isEmpty()) {
            LiveProof::status(QStringLiteral("drain mode ") + result.mode);
            if (onMode)
                onMode(result.mode);
        }
    }
    if (!result.events.isEmpty()) {
        m_emptyStreak = 0;
        if (onEvents)
            onEvents(result.events);
    } else if (++m_emptyStreak >= emptyTraceEvery) {
        // Starting over spaces the traces: 25 empty polls with 0.15 s pauses put them at least
        // 3.75 s apart.
        m_emptyStreak = 0;
        LiveProof::status(QStringLiteral("drain poll empty"));
    }
}

void TouchDrainLoop::missed()
{
    m_emptyStreak = 0;
    ++m_missStreak;
    // Traces misses 1, 20, 40 and so on, so a long outage does not flood the trace.
    if (m_missStreak == 1 || m_missStreak % missTraceEvery == 0)
        LiveProof::status(QStringLiteral("drain dial miss"));
    if (!m_sawUp)
        return; // a phone never seen is never lost
    const qint64 now = m_config.clock.monotonicMs();
    if (!m_downSinceMs)
        m_downSinceMs = now;
    // While the session link is up the phone is there, whatever the direct polls say.
    const bool linkUp = link && link->isUp();
    // With misses at 1000, 3000 and 5000 ms the third one reports the loss, since 5000 - 1000
    // reaches lostAfterMs.
    if (m_lostSent || linkUp || now - *m_downSinceMs < lostAfterMs)
        return;
    m_lostSent = true;
    // Forgotten so that a phone coming back in the same mode still raises onMode.
    m_lastMode.clear();
    LiveProof::status(QStringLiteral("drain peer lost"));
    if (onPeerLost)
        onPeerLost();
}

std::optional<TouchDrainLoop::Polled> TouchDrainLoop::poll()
{
    if (link && link->isUp())
        return pollLink();
    return pollDirect();
}

std::optional<TouchDrainLoop::Polled> TouchDrainLoop::pollLink()
{
    Polled result;
    QString mode;
    for (const QByteArray &body : link->takeBodies()) {
        result.events += PadCommand::parseDrain(body);
        if (const auto object = Json::parseObject(body)) {
            const QString bodyMode = PhoneModeFollow::mode(*object);
            if (!bodyMode.isEmpty())
                mode = bodyMode; // the latest body's mode wins
        }
    }
    // Without a mode in the bodies, or without bodies, the last one stands; an empty mode would
    // make polled() forget it and report the same mode again later.
    result.mode = mode.isEmpty() ? m_lastMode : mode;
    return result;
}

std::optional<TouchDrainLoop::Polled> TouchDrainLoop::pollDirect()
{
    int fd = PhoneDial::open(m_usb, TouchDrainClient::port(), m_config.adb);
    if (fd < 0)
        return std::nullopt;
    std::optional<Polled> result;
    if (SocketIO::writeAll(fd, TouchDrainClient::request(), m_config.replyTimeoutMs)) {
        if (const auto response = readResponse(fd)) {
            if (auto events = TouchDrainClient::events(response->bytes, response->ended))
                result = Polled{TouchDrainClient::phoneMode(response->bytes, response->ended), std::move(*events)};
        }
    }
    // Reached on every path once the dial succeeded, so a failed write or an unusable reply does
    // not leak the socket.
    SocketIO::closeFd(fd);
    return result;
}

// Reads until the reply is complete, the peer closes or the time runs out. After a close the bytes
// come back with ended set, and the caller's parse decides whether they are enough.
std::optional<TouchDrainLoop::Response> TouchDrainLoop::readResponse(int fd)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_config.replyTimeoutMs);
    Response response;
    const auto verdict = [&] { return TouchDrainClient::read(response.bytes, response.ended).state; };
    while (SteadyClock::now() < deadline) {
        switch (verdict()) {
        case TouchDrainClient::Reply::State::Complete:
            return response;
        case TouchDrainClient::Reply::State::Malformed:
            return std::nullopt; // no wait can mend its length
        case TouchDrainClient::Reply::State::Incomplete:
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // With 50 ms left the wait is 50, not waitStepMs. A deadline that has just passed gives 0,
        // because a negative value would make poll() wait without limit.
        const int ready = ::poll(&p, 1, int(std::clamp<qint64>(left, 0, m_config.waitStepMs)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (ready == 0)
            continue;
        const SocketIO::Chunk chunk = SocketIO::readSome(fd, readMax);
        if (chunk.failed)
            return std::nullopt;
        if (chunk.ended) {
            if (response.bytes.isEmpty())
                return std::nullopt;
            response.ended = true;
            return response;
        }
        response.bytes += chunk.bytes;
        // Checked after the append, so the buffer can exceed replyCap by one read before the poll
        // fails.
        if (response.bytes.size() > m_config.replyCap)
            return std::nullopt;
    }
    // The last bytes may have come in just before the deadline, after the loop's last verdict.
    if (verdict() == TouchDrainClient::Reply::State::Complete)
        return response;
    return std::nullopt;
}
