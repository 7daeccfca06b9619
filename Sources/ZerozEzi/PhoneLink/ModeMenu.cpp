/*
 * Turns mode names, cable states and timings into the texts, buttons and decisions of the mode
 * menu. Free functions handle single values: labels, the reason for offering the menu, the mode
 * taken on timeout, the path a phone follows and the cleaning of stored settings. ModeMenuFace
 * builds on them to describe one complete picture of the menu, and showing is the one that turns
 * an offer into buttons and a caption. Nothing here keeps state between calls.
 */
#include "ModeMenu.h"

#include "Guides/ConnectionGuide.h"

#include <cmath>
#include <limits>

namespace ModeMenu {

namespace {
const QString camera = QStringLiteral("camera");
const QString master = QStringLiteral("master");
const QString extended = QStringLiteral("extended");
const QString cancel = QStringLiteral("cancel");
const QString none = QStringLiteral("none");
}

QString label(const QString &mode)
{
    if (mode == camera)
        return QStringLiteral("电脑主控");
    if (mode == master || mode == extended)
        return QStringLiteral("手机主控");
    if (mode == cancel)
        return QStringLiteral("取消");
    return mode;
}

QString buttonTitle(const QString &mode, bool isDefault)
{
    return isDefault ? label(mode) + QStringLiteral("（默认）") : label(mode);
}

qint64 secondsLeft(qint64 ms)
{
    // An offer that has run out, or a negative rest, still shows 1, so the caption never counts
    // down to 0.
    if (ms < 1)
        return 1;
    return ms / 1000 + (ms % 1000 ? 1 : 0); // (ms + 999) / 1000 without overflow
}

QString caption(const QString &reason, qint64 remainingMs, const QString &mode)
{
    return reason + QStringLiteral("，") + QString::number(secondsLeft(remainingMs)) + QStringLiteral(" 秒后进入「")
           + label(mode) + QStringLiteral("」");
}

QString enteredToast(const QString &mode)
{
    if (mode == cancel)
        return QStringLiteral("已取消。可以在设置里再选模式。");
    return QStringLiteral("已进入「") + label(mode) + QStringLiteral("」");
}

QString lateToast(const QString &mode)
{
    return QStringLiteral("已经进入「") + label(mode) + QStringLiteral("」，这次选择没有生效");
}

// The order decides which reason wins. A phone that refuses debugging or only charges is named
// first, then an external screen, and only then a working connection: "adb" with "present" reports
// the screen.
QString reasonLine(const QString &usb, const QString &display)
{
    if (usb == QStringLiteral("unauthorized"))
        return QStringLiteral("手机未允许 USB 调试");
    if (usb == QStringLiteral("charge_only")) {
        const QString hint = ConnectionGuide::attachedModeHint(QString());
        // Only the first sentence of the guide's hint is used, with its full stop; a hint without
        // one is used whole.
        const qsizetype stop = hint.indexOf(u'。');
        return stop < 0 ? hint : hint.left(stop + 1);
    }
    if (display == QStringLiteral("present") || display == QStringLiteral("creatable"))
        return QStringLiteral("检测到扩展屏");
    if (usb == QStringLiteral("adb") || usb == QStringLiteral("tether"))
        return QStringLiteral("检测到电脑 USB 连接");
    if (usb == QStringLiteral("cable"))
        return QStringLiteral("检测到数据线，电脑还没就绪");
    return QStringLiteral("没有检测到电脑或扩展屏");
}

// A definite default wins, "auto" goes by whether there is a peer, and "last" or an unknown
// default falls to the last mode. With no usable last mode the answer is camera. Default "last"
// with last mode "extended" gives master.
QString timeoutMode(const QString &defaultMode, const QString &lastMode, const QString &peer)
{
    if (defaultMode == QStringLiteral("auto"))
        return peer == none ? master : camera;
    if (defaultMode == extended)
        return master;
    if (defaultMode == camera || defaultMode == master)
        return defaultMode;
    if (lastMode == extended)
        return master;
    if (lastMode == camera || lastMode == master)
        return lastMode;
    return camera;
}

// Every mode other than camera and cancel is treated as the phone being in control. A screen that
// is present is enough for extended, while one that is only creatable also needs a peer; otherwise
// the phone gets master.
QString phonePath(const QString &mode, const QString &display, const QString &peer)
{
    if (mode == camera || mode == cancel)
        return mode;
    if (display == QStringLiteral("present"))
        return extended;
    if (display == QStringLiteral("creatable") && peer != none)
        return extended;
    return master;
}

// "extended" is stored as master, and an unknown text becomes "auto", so the result is always one
// that timeoutMode handles by name or by the last mode.
QString storedDefault(const QString &raw)
{
    if (raw == QStringLiteral("auto") || raw == QStringLiteral("last") || raw == camera || raw == master)
        return raw;
    if (raw == extended)
        return master;
    return QStringLiteral("auto");
}

// Unlike the default, an unknown last mode becomes empty, which timeoutMode then answers with
// camera.
QString storedLast(const QString &raw)
{
    if (raw == camera || raw == master)
        return raw;
    if (raw == extended)
        return master;
    return {};
}

qint64 intValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double d = std::trunc(value.toDouble());
    if (std::isnan(d))
        return 0;
    // Clamped, so a huge number cannot make the conversion undefined.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    // The limits lie just inside the 64-bit range of about 9.22e18 either way, so values a little
    // short of the real end are already clamped.
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

} // namespace ModeMenu

QString ModeMenuFace::toString(Phase phase)
{
    switch (phase) {
    case Phase::Hidden: return QStringLiteral("hidden");
    case Phase::Open: return QStringLiteral("open");
    case Phase::NoPeer: return QStringLiteral("noPeer");
    case Phase::Toast: return QStringLiteral("toast");
    }
    return {};
}

std::optional<ModeMenuFace::Phase> ModeMenuFace::phaseFromString(const QString &text)
{
    // A new phase must be added here as well as in toString, or its name will not be read back.
    for (const Phase phase : {Phase::Hidden, Phase::Open, Phase::NoPeer, Phase::Toast}) {
        if (toString(phase) == text)
            return phase;
    }
    return std::nullopt;
}

ModeMenuFace ModeMenuFace::hidden()
{
    return {};
}

ModeMenuFace ModeMenuFace::toastFace(const QString &text)
{
    // Values are given by position, in the order phase, caption, buttons, toast; reordering the
    // fields would mix up the texts.
    return {Phase::Toast, {}, {}, text};
}

ModeMenuFace ModeMenuFace::noPeer(bool retrying)
{
    // The button's id is "retry", which is not a mode, so whoever handles a press must tell it
    // apart from a choice.
    return {Phase::NoPeer,
            retrying ? QStringLiteral("没有找到手机。正在重试…") : QStringLiteral("没有找到手机。"),
            {{QStringLiteral("retry"), QStringLiteral("重试")}},
            {}};
}

// Expects a resolved mode as the default: "auto" would match no button and appear unchanged in the
// caption.
ModeMenuFace ModeMenuFace::showing(const QString &reason, qint64 remainingMs, const QString &defaultMode,
                                   const QStringList &choices)
{
    const QString extendedScreen = QStringLiteral("检测到扩展屏");
    if (reason == extendedScreen) // an extended screen needs no menu
        return {Phase::Toast, extendedScreen, {}, extendedScreen};
    // There is no button for "extended", so the default mark moves to master: with choices camera
    // and master, the master button gets it.
    const QString fallback = defaultMode == QStringLiteral("extended") ? QStringLiteral("master") : defaultMode;
    QList<ModeMenuButton> buttons;
    for (const QString &choice : choices) {
        if (choice == QStringLiteral("camera") || choice == QStringLiteral("master"))
            buttons.append({choice, ModeMenu::buttonTitle(choice, choice == fallback)});
    }
    // Cancel is added last whatever the choices were, so an offer with no usable choice can still
    // be dismissed.
    buttons.append({QStringLiteral("cancel"), QStringLiteral("取消")});
    return {Phase::Open, ModeMenu::caption(reason, remainingMs, fallback), buttons, {}};
}
