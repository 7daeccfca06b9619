#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// What the pages of a multi-page capture are for.
struct MultiShotGoal {
    enum class Kind { Ask, Grade };
    Kind kind = Kind::Grade;
    QString note; // the pupil's extra request, Ask only (may be empty)

    [[nodiscard]] static MultiShotGoal ask(const QString &note) { return {Kind::Ask, note}; }
    [[nodiscard]] static MultiShotGoal grade() { return {Kind::Grade, {}}; }
    [[nodiscard]] bool isGrade() const { return kind == Kind::Grade; }
    bool operator==(const MultiShotGoal &) const = default;
};

// What a sentence means while a capture session runs.
struct MultiShotCommand {
    enum class Kind { Undo, FinishWithNote, Finish, Shoot, Cancel };
    Kind kind = Kind::Shoot;
    std::optional<int> page; // Undo: the 1-based page, absent for the last one
    QString note;            // FinishWithNote: the extra request

    [[nodiscard]] static MultiShotCommand undo(std::optional<int> page) { return {Kind::Undo, page, {}}; }
    [[nodiscard]] static MultiShotCommand finishWithNote(const QString &note) { return {Kind::FinishWithNote, {}, note}; }
    [[nodiscard]] static MultiShotCommand of(Kind kind) { return {kind, {}, {}}; }
    bool operator==(const MultiShotCommand &) const = default;
};

struct MultiShotStart {
    MultiShotGoal goal;
    std::optional<int> targetPages; // 2 to 8
    bool operator==(const MultiShotStart &) const = default;
};

// The rules of multi-page capture: commands, the page check, picture fingerprints and the
// text sent with the joined pages.
namespace MultiShotRules {
inline constexpr double countdownSec = 2.0;
inline constexpr double stillWaitSec = 0.7;
inline constexpr double stillDiff = 4.0;
inline constexpr double newDiff = 22.0;
inline constexpr int sameThreshold = 10;
inline constexpr int maxPages = 8;
inline constexpr int minText = 30;
inline constexpr double autoStopEmptySec = 60.0;
inline constexpr double waitAfterShootSec = 0.25;

// "帮我拍两页，然后讲一下" -> ask "帮我讲一下", 2 pages; "拍三页批改" -> grade, 3 pages.
[[nodiscard]] std::optional<MultiShotStart> detectStart(const QString &text);
// Every sentence means something during a session; an empty one shoots.
[[nodiscard]] MultiShotCommand inSessionCommand(const QString &text);
// Absent when the page may be kept, else the reason shown to the pupil. A manual shot of the
// picture refused before goes through when its only fault was a cut edge or a little text.
[[nodiscard]] std::optional<QString> checkQuality(int charCount, const QStringList &cutEdges, bool manual,
                                                  bool sameAsLastManualOverride);

// Difference hash of an 8-row, 9-column luma grid: bit r*8+x is set when the value falls
// from column x to x+1. Fewer than 72 values give 0.
[[nodiscard]] quint64 dhash(const QByteArray &luma9x8);
[[nodiscard]] int hamming(quint64 a, quint64 b);
// Mean absolute difference over the common length; 0 when either is empty.
[[nodiscard]] double meanDiff(const QByteArray &a, const QByteArray &b);

// The request sent with the joined picture of `count` pages.
[[nodiscard]] QString promptNote(int count, const MultiShotGoal &goal, const QString &extraNote);
}
