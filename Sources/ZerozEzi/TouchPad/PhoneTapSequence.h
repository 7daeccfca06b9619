#pragma once
#include "TouchPad/PadCommand.h"

#include <QString>
#include <QStringList>
#include <optional>

// Collects the pad's short taps into patterns, one digit per tap (its fingers, 1 to 3):
// "1" tap, "11" double tap, "2" two-finger tap, "221" mind map, "222" animation. A pattern
// that a longer one could still become waits for its deadline (flush) before it is sent.
struct PhoneTapSequence {
    QString buffer;
    std::optional<QString> pending;
    double deadline = 0;
    double lastTapEnd = 0;

    bool operator==(const PhoneTapSequence &) const = default;

    static constexpr double seqGap = 0.7;   // wait after a pattern holding a two-finger tap
    static constexpr double onesGap = 0.32; // wait after one-finger taps only
    [[nodiscard]] static const QStringList &patterns();

    // A tap released at time with this many fingers.
    [[nodiscard]] std::optional<PadCommand> push(int fingers, double time);
    // The pending pattern's command once its deadline has passed.
    [[nodiscard]] std::optional<PadCommand> flush(double time);
    [[nodiscard]] std::optional<double> nextDeadline() const;
    // "221" -> named mindmap; a pattern outside the list -> named "seq:" + pattern.
    [[nodiscard]] static PadCommand command(const QString &pattern);

private:
    std::optional<PadCommand> evaluate(double time);
    void reset();
};
