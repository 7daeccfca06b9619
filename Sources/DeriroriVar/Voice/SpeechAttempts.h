#pragma once
#include "Support/LiveProof.h"
#include "Voice/SpeechEngine.h"

#include <QString>
#include <QtGlobal>

// The starts of one engine. Each start and each release opens a new attempt, so a start that
// resumes after a release or a newer start knows it is no longer wanted. A start that waited
// past a limit gives up: the trace names the step, and the reader can ask. Main thread.
class SpeechAttempts {
public:
    // What did not answer, as the trace names it.
    enum class Waited { Service, Tool };

    explicit SpeechAttempts(Waited waited) : m_waited(waited) {}

    // A new attempt for a start; the number it is current under.
    quint64 begin()
    {
        m_gaveUp = false;
        m_unheard = Unheard::No;
        return ++m_attempt;
    }
    // A release: no start under way is current any more.
    void end() { ++m_attempt; }
    [[nodiscard]] bool current(quint64 attempt) const { return m_attempt == attempt; }
    SpeechStart giveUp(const QString &engine, const char *step)
    {
        m_gaveUp = true;
        LiveProof::appendLocked(QStringLiteral("status speak %1 no answer engine=%2 step=%3\n")
                                    .arg(m_waited == Waited::Service ? QStringLiteral("service") : QStringLiteral("tool"),
                                         engine, QLatin1String(step)));
        return SpeechStart::Failed;
    }
    // The last start gave up.
    [[nodiscard]] bool gaveUp() const { return m_gaveUp; }
    // The last start or reading found no sound output to play on: nothing could be heard.
    SpeechStart noOutput(const QString &engine)
    {
        m_unheard = Unheard::NoOutput;
        LiveProof::appendLocked(QStringLiteral("status speak no sound output engine=%1\n").arg(engine));
        return SpeechStart::Failed;
    }
    [[nodiscard]] Unheard unheard() const { return m_unheard; }

private:
    Waited m_waited;
    quint64 m_attempt = 0;
    bool m_gaveUp = false;
    Unheard m_unheard = Unheard::No;
};
