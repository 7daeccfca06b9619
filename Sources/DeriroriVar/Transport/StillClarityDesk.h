#pragma once
#include "Capture/StillClarity.h"
#include "Support/Clock.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class PendingStill;

// The desk side of the sharper still: while the desk stays calm and free of hands it asks the
// phone for one full-resolution still and shows it, aligned with the preview, in place of the
// preview until the scene moves again. A phone that does not answer within 6 s counts as a
// failed fetch. It also hands a still to the question road when that waits for one. Main
// thread; decoding and aligning a still run on the pool.
class StillClarityDesk : public QObject
{
    Q_OBJECT
public:
    // What the desk reads and writes of the session.
    class Host
    {
    public:
        virtual ~Host() = default;
        [[nodiscard]] virtual bool phoneBoardActive() const = 0;
        [[nodiscard]] virtual QString videoSource() const = 0;
        [[nodiscard]] virtual int rotation() const = 0;
        [[nodiscard]] virtual bool flipV() const = 0;
        [[nodiscard]] virtual bool flipH() const = 0;
        // The oriented preview on the board; null when none.
        [[nodiscard]] virtual QImage frame() const = 0;
        // A null image takes the still away.
        virtual void setClarityImage(const QImage &image) = 0;
        virtual void setStillNote(const QString &note) = 0;
        virtual PendingStill &pendingStill() = 0;
        virtual void sendToPhone(const QJsonObject &message) = 0;
    };

    // Runs fn on the main thread after ms; empty: a timer.
    using Later = std::function<void(int ms, std::function<void()> fn)>;

    static constexpr int shownMaxLongEdge = 2560;
    static constexpr double sampleSeconds = 0.5;
    static constexpr int fetchTimeoutMs = 6000;

    // clock: its monotonic part is the machine's time.
    explicit StillClarityDesk(Host &host, Clock clock = Clock::system(), Later later = {}, QObject *parent = nullptr);

    // Every picture the session publishes, oriented as shown; sample: the built-in sample page.
    void tick(const QImage &shown, bool sample);
    // The phone's still from the control channel; fallback: the phone sent a stand-in.
    void deliver(const QByteArray &jpeg, bool fallback);
    // Carries out one word of the machine (the hands step passes onHands' word here).
    void apply(StillClarity::Word word);
    // The picture turned: the last sample time and a still awaited for the old turn count no
    // more (a late still is then ignored).
    void forgetSample();

    [[nodiscard]] StillClarity &machine() { return m_machine; }
    [[nodiscard]] bool isWaiting() const { return m_waiting; }
    [[nodiscard]] double now() const;

private:
    void fetch(const QImage &shown, double now);
    void fail();
    void showProcessed(const QImage &still, int rotation);

    Host &m_host;
    const Clock m_clock;
    StillClarity m_machine;
    double m_lastSample = -1.0;
    Later m_later;
    bool m_waiting = false;
    int m_fetchRotation = 0;
    quint64 m_fetches = 0; // a time limit ends only the fetch it was set for
};
