#pragma once
#include "Voice/SpeechWait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>

class QThread;
class SpeechServiceWorker;

// The speech service's synthesizers (Qt TextToSpeech over speech-dispatcher) live on a thread
// of their own: every call into the speech library waits for the service's answer with no time
// limit, and a service that is stopped, starved or a stand-in that never answers would hold
// whichever thread asked. The main thread only sends calls and hears back; its waits have
// limits, and a call the service never answers is left behind. One per process.
class SpeechService final : public QObject {
    Q_OBJECT
public:
    static SpeechService &shared();

    // A place for one engine on the service's one synthesizer, which the first open makes.
    [[nodiscard]] int newSlot();
    // A call sent earlier has waited longer than stuckAfter for the service: one sent now
    // would only queue behind it.
    [[nodiscard]] bool busy() const;
    static constexpr std::chrono::milliseconds stuckAfter{1000};

    // Makes the synthesizer when it is missing or in error and binds a Chinese voice (the
    // seconds-long voice listing, once for all slots); true with one.
    void open(int slot, SpeechWait<bool> wait);
    // The same ahead of any reading: it does not count as a call the service keeps waiting, so a
    // start asked meanwhile waits behind it within its own limits instead of being told busy.
    void warm(int slot, SpeechWait<bool> wait);
    // Reads text at rate (-1…1); the states that follow carry serial. True once asked.
    void say(int slot, quint64 serial, const QString &text, double rate, SpeechWait<bool> wait);
    // Silences the slot; the wait hears whether it still says it is speaking afterwards.
    void stop(int slot, SpeechWait<bool> wait);
    void stop(int slot);
    // Drops the slot; the synthesizer goes with the last one.
    void close(int slot);
    // Drops every synthesizer: the next open connects anew (a test's stand-in service went).
    void closeAll();
    // Whether the service at the speech library's address answers a short question (its output
    // modules) within limit. Blocking: run off the main thread. A service listing its voices for
    // a slow open answers it; one that is silent or stopped does not.
    [[nodiscard]] static bool answers(std::chrono::milliseconds limit);
    // How long the service's thread, and the speech library's threads it started, have run or
    // waited for a processor so far: time the desk itself spent (reading a listing the service
    // already sent, on a busy machine), not time the service kept it waiting. Only grows: a thread
    // that ended keeps the time last read of it. Reads /proc; fast.
    [[nodiscard]] static std::chrono::milliseconds ownTime();
    // Ends the thread at quit, waiting at most limit; a thread held by the service is left
    // to the end of the process.
    void shutdown(std::chrono::milliseconds limit);
    // Closing the synthesizers of a service that answers takes a few milliseconds.
    static constexpr std::chrono::milliseconds quitWait{40};

Q_SIGNALS:
    // A slot's synthesizer changed state (QTextToSpeech::State) after the say of serial.
    void stateChanged(int slot, quint64 serial, int state);

private:
    SpeechService();
    friend class SpeechServiceWorker;
    // counted: the call is one busy() and the quit look at.
    void send(std::function<void(SpeechServiceWorker &)> job, bool counted = true);
    void openSlot(int slot, SpeechWait<bool> wait, bool counted);
    void answered();

    QThread *m_thread = nullptr;
    SpeechServiceWorker *m_worker = nullptr;
    QElapsedTimer m_clock;
    std::deque<qint64> m_sentAt; // calls not answered yet, oldest first
    int m_warming = 0;           // warm opens not answered yet
    int m_slots = 0;
    bool m_shutDown = false;
};
