#pragma once
#include <QString>

// What the support card paints under its button.
struct SupportSendPaint {
    bool sending = false;
    bool ok = false;
    QString note;
    bool operator==(const SupportSendPaint &) const = default;
};

// The support card's rules: time limits, button, and how a result becomes a paint.
namespace SupportSendMachine {
inline constexpr double httpTimeoutSeconds = 35; // the feedback request itself
inline constexpr double timeoutSeconds = 50;     // the card's watchdog; firing first counts as failed
inline const QString plainSuccessNote = QStringLiteral("已发给管理员");
inline const QString failNote = QStringLiteral("没发出去，请检查网络后重试");
inline const QString emptyMessageNote = QStringLiteral("请先输入您遇到的问题或建议内容");

[[nodiscard]] QString buttonTitle(bool sending);
[[nodiscard]] bool buttonEnabled(bool sending);
[[nodiscard]] QString sendingNote(const QString &email);
// " 42 " -> "已发给管理员（42）"; blank -> "已发给管理员".
[[nodiscard]] QString successNote(const QString &recordId);
// A success never shows a failure line and vice versa: a note without the expected key
// phrase is replaced by the standard line.
[[nodiscard]] SupportSendPaint paint(bool ok, const QString &note);
[[nodiscard]] SupportSendPaint timeoutPaint();
}
