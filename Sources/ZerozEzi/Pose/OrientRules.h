#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The spoken words for straightening the desk picture and for locking its orientation, the
// hint that invites straightening, and when text or hands may turn the picture.
namespace OrientRules {
enum class SpokenAction { Straighten, Lock, Unlock };

inline constexpr int minConfirmTextRows = 15;
[[nodiscard]] QString hint();
// The same away from the settings, where the straighten button is not: it says where it is.
[[nodiscard]] QString boardHint();
// The settings row's caption while the direction is locked.
[[nodiscard]] QString lockedHint();
// A text holding one of these tips as this desk can follow it: without a microphone the
// spoken command is not offered. "…点「一键自动摆正」或说「把画面摆正」。" -> "…点「一键自动摆正」。"
[[nodiscard]] QString forDesk(QString text, bool microphone);
[[nodiscard]] const QStringList &spokenPhrases();
[[nodiscard]] const QStringList &lockPhrases();
[[nodiscard]] const QStringList &unlockPhrases();

// Case, blanks and punctuation are ignored; unlock wins over lock, lock over straighten:
// "取消方向锁定" -> Unlock, "不要再自动摆正" -> Lock, "请把画面摆正。" -> Straighten.
[[nodiscard]] std::optional<SpokenAction> spokenAction(const QString &text);
[[nodiscard]] bool isSpokenStraighten(const QString &text);
// Once text has confirmed the picture, hands may not turn it.
[[nodiscard]] bool mayAutoTurn(bool textConfirmed, const QString &source, int delta);
// At least minConfirmTextRows text rows read by recognition confirm the picture.
[[nodiscard]] bool confirmsText(const QString &source, int rows);
// The status with the board's hint appended, while unlocked and idle.
[[nodiscard]] QString withHint(const QString &status, bool locked, bool idle);
}
