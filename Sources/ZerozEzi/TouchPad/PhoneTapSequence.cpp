/*
 * Turns a run of taps into one command by matching their finger counts against a fixed list of
 * patterns. push adds a tap, and evaluate either answers at once, when no longer pattern can
 * follow, or sets a deadline. The caller must then call flush once nextDeadline is reached, or a
 * lone tap is not sent. push and flush have to use the same clock, and a deadline of 0 means that
 * nothing is waiting.
 */
#include "PhoneTapSequence.h"

#include <algorithm>

namespace {

double gap(const QString &buffer)
{
    // One digit other than 1 is enough for the longer wait: "1" waits 0.32 s, "2" and "22" wait
    // 0.7 s.
    const bool onlyOnes = std::all_of(buffer.cbegin(), buffer.cend(), [](QChar c) { return c == u'1'; });
    return onlyOnes ? PhoneTapSequence::onesGap : PhoneTapSequence::seqGap;
}

} // namespace

const QStringList &PhoneTapSequence::patterns()
{
    static const QStringList all{QStringLiteral("1"), QStringLiteral("11"), QStringLiteral("2"),
                                 QStringLiteral("221"), QStringLiteral("222")};
    return all;
}

std::optional<PadCommand> PhoneTapSequence::push(int fingers, double time)
{
    // Too late for the running sequence: start over (its command was normally flushed already).
    if (!buffer.isEmpty() && time - lastTapEnd > gap(buffer))
        reset();
    // Clamped so that a tap is always one known digit: 0 fingers become "1", 5 become "3".
    buffer.append(QChar(u'0' + std::clamp(fingers, 1, 3)));
    lastTapEnd = time;
    return evaluate(time);
}

std::optional<PadCommand> PhoneTapSequence::evaluate(double time)
{
    // Runs at most twice: a dead end such as "12" shrinks to "2", and a single digit always
    // returns. "3" starts no pattern and is dropped.
    for (;;) {
        const bool full = patterns().contains(buffer);
        const bool longer = std::any_of(patterns().cbegin(), patterns().cend(), [this](const QString &p) {
            return p.size() > buffer.size() && p.startsWith(buffer);
        });
        if (full && !longer) {
            // Copied first, because reset empties buffer.
            const QString done = buffer;
            reset();
            return command(done);
        }
        if (longer) {
            // "2" is a pattern itself and stays pending, while "22" only waits for a third tap; if
            // none comes, flush clears it and sends nothing.
            pending = full ? std::optional<QString>(buffer) : std::nullopt;
            deadline = time + gap(buffer);
            return std::nullopt;
        }
        if (buffer.size() < 2) {
            reset();
            return std::nullopt;
        }
        // No pattern goes this way: drop the earlier taps unsent and restart from the newest.
        pending.reset();
        deadline = 0;
        buffer = buffer.right(1);
    }
}

std::optional<PadCommand> PhoneTapSequence::flush(double time)
{
    if (deadline <= 0 || time < deadline)
        return std::nullopt;
    // Taken out before reset, which clears pending.
    const std::optional<QString> due = pending;
    reset();
    if (!due)
        return std::nullopt;
    return command(*due);
}

std::optional<double> PhoneTapSequence::nextDeadline() const
{
    if (deadline > 0)
        return deadline;
    return std::nullopt;
}

PadCommand PhoneTapSequence::command(const QString &pattern)
{
    if (pattern == QLatin1String("1"))
        return PadCommand::tap(QStringLiteral("phone-camera-tap"));
    if (pattern == QLatin1String("2"))
        return PadCommand::tap2(QStringLiteral("phone-camera-tap-2"));
    if (pattern == QLatin1String("11"))
        return PadCommand::ttsToggle(QStringLiteral("phone-camera-double-tap"));
    if (pattern == QLatin1String("221"))
        return PadCommand::named(QStringLiteral("mindmap"), QStringLiteral("phone-camera-seq-221"));
    if (pattern == QLatin1String("222"))
        return PadCommand::named(QStringLiteral("animation"), QStringLiteral("phone-camera-seq-222"));
    return PadCommand::named(QStringLiteral("seq:") + pattern, QStringLiteral("phone-camera-seq"));
}

void PhoneTapSequence::reset()
{
    // lastTapEnd may keep its old value, since push reads it only while buffer holds something.
    buffer.clear();
    pending.reset();
    deadline = 0;
}
