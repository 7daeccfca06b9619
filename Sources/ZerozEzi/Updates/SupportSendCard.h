#pragma once
#include "Updates/SupportSendMachine.h"

#include <QString>

// One card's send cycle: each send gets a generation, and only the newest send's first
// answer (the request's or the watchdog's) is painted.
class SupportSendCard {
public:
    // A message blank after trimming sends nothing: the note asks for one, and 0 comes back.
    // Otherwise the card shows sending and the new send's generation comes back.
    quint64 start(const QString &message, const QString &adminEmail);
    // The request's answer; dropped when late or stale.
    void settle(quint64 generation, bool ok, const QString &note);
    // The watchdog fired.
    void expire(quint64 generation);

    [[nodiscard]] const SupportSendPaint &paint() const { return m_paint; }
    [[nodiscard]] quint64 generation() const { return m_generation; }

private:
    bool accepts(quint64 generation) const;
    SupportSendPaint m_paint;
    quint64 m_generation = 0;
};
