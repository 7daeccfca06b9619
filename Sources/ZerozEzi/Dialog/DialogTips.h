#pragma once
#include "Dialog/DialogSkills.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

// Usage tips after tutor replies (which one, spaced out over turns and days) and the chat's
// text size: the size commands the router tries first and the scale arithmetic.
namespace DialogSkills {

struct Tip {
    QString id;   // tips answering a stated wish begin with "want-"
    QString text; // "💡 Tips：…"
    Action action;
    bool operator==(const Tip &) const = default;
};

struct WeightedTip {
    Tip tip;
    double weight = 0;
    bool operator==(const WeightedTip &) const = default;
};

struct WantedTip {
    QStringList words;
    Tip tip;
};

// The tip bookkeeping, kept by the caller in the user defaults under "skills.tips".
struct TipState {
    qint64 questions = 0;
    double installedAt = 0; // seconds since 1970
    qint64 turn = 0;
    bool enabled = true;
    QMap<QString, qint64> shown;
    QMap<QString, qint64> lastTurn;
    QStringList used;
    QMap<QString, qint64> shownDay;
    bool operator==(const TipState &) const = default;

    [[nodiscard]] static TipState fresh(double installedAt);
    // All eight members, always.
    [[nodiscard]] QByteArray toJson() const;
    // Missing members take their defaults; a member of the wrong type (or not a whole number
    // where one is due) makes the record unreadable.
    [[nodiscard]] static std::optional<TipState> fromJson(const QByteArray &bytes);
};

inline const QString tipsKey = QStringLiteral("skills.tips");
inline constexpr int gap = 5;
[[nodiscard]] const QList<WantedTip> &wantedTips();

// Uniform in 0 ..< n (0 when n < 2).
[[nodiscard]] qint64 randomPick(qint64 n);

// The tip after one reply, or none; counts the turn even with tips off. pick chooses among
// the three best tips when no tip weighs 1 or more.
[[nodiscard]] std::optional<Tip> pickTip(TipState &state, const QString &reply, const QString &user, bool onSystemModel,
                                         const QString &style, double now,
                                         const std::function<qint64(qint64)> &pick = randomPick,
                                         const QTimeZone &zone = QTimeZone::systemTimeZone());
// Remembers that the pupil used a command, so tips teaching it weigh less.
void markUsed(TipState &state, const QString &skill);
[[nodiscard]] QList<WeightedTip> candidates(const QString &reply, const QString &user, bool onSystemModel,
                                            const QString &style);
// Non-overlapping occurrences of each word, added up.
[[nodiscard]] int hits(const QString &text, const QStringList &words);
// Local day number of a moment: floor((seconds + zone offset) / 86400).
[[nodiscard]] qint64 dayOf(double seconds, const QTimeZone &zone);
[[nodiscard]] bool isNewUser(const TipState &state, double now);

// ("text_size", "up" | "down" | "reset") for a normalised sentence about the text size.
[[nodiscard]] std::optional<Action> textSizeAction(const QString &n);

namespace TextScale {
inline const QString key = QStringLiteral("chatTextScale");
inline constexpr double minScale = 0.4;
inline constexpr double maxScale = 2.2;
inline constexpr double step = 1.15;
inline constexpr double lineMultiplier = 1.5;
// Into 0.4 ... 2.2 on whole hundredths; not a number -> 0.4.
[[nodiscard]] double clamp(double scale);
[[nodiscard]] double next(double scale, bool bigger);
// 1.15 -> "115%".
[[nodiscard]] QString percent(double scale);
// Half the font size on one decimal: 15 -> 7.5.
[[nodiscard]] double lineSpacing(double fontSize);
}
}
