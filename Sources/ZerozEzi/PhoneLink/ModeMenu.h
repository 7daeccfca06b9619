#pragma once
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The vocabulary both ends share for the phone's mode menu: "camera" (the computer is in
// control), "master"/"extended" (the phone is), "cancel". Comparisons are exact.
namespace ModeMenu {
inline constexpr qint64 ttlMs = 5000;          // an offer times out after this
inline constexpr qint64 replugGapMs = 2000;    // a longer link gap counts as a re-plug
inline constexpr qint64 deskPeerWindowMs = 3000; // a desk seen this recently is a peer on the LAN

// "camera" -> "电脑主控", "master"/"extended" -> "手机主控", "cancel" -> "取消"; others unchanged.
[[nodiscard]] QString label(const QString &mode);
[[nodiscard]] QString buttonTitle(const QString &mode, bool isDefault);
// 1 below 1 ms, else whole seconds rounded up: 1001 -> 2.
[[nodiscard]] qint64 secondsLeft(qint64 ms);
// "检测到数据线，电脑还没就绪，5 秒后进入「电脑主控」"
[[nodiscard]] QString caption(const QString &reason, qint64 remainingMs, const QString &mode);
[[nodiscard]] QString enteredToast(const QString &mode);
[[nodiscard]] QString lateToast(const QString &mode);
// Why the menu is offered, from the cable state and the external-screen state.
[[nodiscard]] QString reasonLine(const QString &usb, const QString &display);
// The mode an offer takes when nobody chooses.
[[nodiscard]] QString timeoutMode(const QString &defaultMode, const QString &lastMode, const QString &peer);
// What the phone enters for a chosen mode: camera and cancel as they are, else by the situation.
[[nodiscard]] QString phonePath(const QString &mode, const QString &display, const QString &peer);
[[nodiscard]] QString storedDefault(const QString &raw);
[[nodiscard]] QString storedLast(const QString &raw);
// A JSON number by its whole part (toward zero, held in 64 bits); anything else 0.
[[nodiscard]] qint64 intValue(const QJsonValue &value);
}

struct ModeMenuButton {
    QString id; // a mode, or "retry"
    QString title;
    bool operator==(const ModeMenuButton &) const = default;
};

// What a view draws of the menu.
struct ModeMenuFace {
    enum class Phase { Hidden, Open, NoPeer, Toast };
    Phase phase = Phase::Hidden;
    QString caption;
    QList<ModeMenuButton> buttons;
    QString toast;
    bool operator==(const ModeMenuFace &) const = default;

    [[nodiscard]] static QString toString(Phase phase); // "hidden", "open", "noPeer", "toast"
    [[nodiscard]] static std::optional<Phase> phaseFromString(const QString &text);

    [[nodiscard]] static ModeMenuFace hidden();
    [[nodiscard]] static ModeMenuFace showing(const QString &reason, qint64 remainingMs, const QString &defaultMode,
                                              const QStringList &choices);
    [[nodiscard]] static ModeMenuFace noPeer(bool retrying);
    [[nodiscard]] static ModeMenuFace toastFace(const QString &text);
};

// The desk's facts that go with a mode offer, filled by the desk session.
struct ModeMenuContext {
    bool autoMenu = false;
    QString defaultMode; // as stored: "auto", "last", "camera", "master"
    QString lastMode;
    QString display; // external screen: "present", "creatable" or "none"
    bool companionUp = false;
    bool operator==(const ModeMenuContext &) const = default;
};
