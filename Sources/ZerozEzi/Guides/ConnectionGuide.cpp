/*
 * Picks the next connection step from the known link facts and builds the Chinese hint for it.
 * step() returns a key, and text() looks up its sentence, fills in the model and adds the notes
 * that step needs. attachedHint() skips step() and goes from the adb state straight to a hint. An
 * empty key or text means there is nothing to say. holdsTheCable() and reminderCount() work on
 * finished text, so they depend on the exact wording.
 */
#include "ConnectionGuide.h"

#include "Support/Text.h"

#include <QHash>

namespace ConnectionGuide {

namespace {

// Keyed by the values step() returns. A sentence without {model} simply ignores the model.
const QHash<QString, QString> &sentences()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("cable"), QStringLiteral("在局域网里找到了你的手机{model}。请用数据线把它连到这台电脑。")},
        {QStringLiteral("dev"), QStringLiteral("手机{model}已连上数据线。请在手机上打开开发者选项，手机上有分步指引。")},
        {QStringLiteral("adb"), QStringLiteral("手机{model}已连上数据线。请在手机的开发者选项里打开「USB 调试」。")},
        {QStringLiteral("allow"),
         QStringLiteral("请在手机上点「允许 USB 调试」，并勾选「始终允许这台计算机」。没有弹窗：开发者选项里「撤销 USB 调试授权」后拔插数据线。")},
        {QStringLiteral("replug"),
         QStringLiteral("电脑和手机的调试连接卡住了。请拔下数据线，等两秒，换一个 USB 口再插上。有时换个口就通了。")},
        {QStringLiteral("install"),
         QStringLiteral("手机{model}已连好，但还没装voze。点「安装手机端」，电脑会自动装好并打开它。")},
        {QStringLiteral("open"), QStringLiteral("手机{model}已连好，但voze没有回应。请解锁手机屏幕，电脑会再打开它一次。")},
        {QStringLiteral("mode"),
         QStringLiteral("手机{model}已插在这台电脑上，但调试口还没出来。华为、荣耀再打开「仅充电模式下允许 ADB 调试」。")},
        {QStringLiteral("unseen"),
         QStringLiteral("手机{model}说数据线已经插上，USB 调试也开着，但这台电脑的 USB 口没有这台手机。"
                        "请把数据线直接插到这台电脑上，换一个 USB 口试一次。只插在外接显示器上时，电脑看不到手机。")},
    };
    return table;
}

// The other steps, cable, install, open and unseen, get no reminder from text().
bool isAttachedStep(const QString &step)
{
    static const QStringList attached{QStringLiteral("dev"), QStringLiteral("adb"), QStringLiteral("allow"),
                                      QStringLiteral("replug"), QStringLiteral("mode")};
    return attached.contains(step);
}

QString sentence(const QString &step, const QString &model)
{
    const auto it = sentences().constFind(step);
    if (it == sentences().constEnd())
        return {};
    const QString trimmed = Text::trimmed(model);
    // A blank model leaves no empty brackets behind, while " X1 " becomes （X1）.
    const QString part = trimmed.isEmpty() ? QString() : QStringLiteral("（") + trimmed + QStringLiteral("）");
    return QString(*it).replace(QStringLiteral("{model}"), part);
}

QString withHealthNote(QString text)
{
    // The check keeps the note from being added to a text that already mentions it.
    if (!text.contains(QStringLiteral("健康使用手机")))
        text += healthNote;
    return text;
}

QString withReminder(QString text)
{
    if (!text.contains(remind))
        text += u' ' + remind;
    return text;
}

} // namespace

QString step(const LinkFacts &facts)
{
    // The adb state is asked before the beacon, since these three states settle the step without
    // it. Any other state falls through to what the phone reports.
    if (facts.adb == QStringLiteral("unauthorized"))
        return QStringLiteral("allow");
    if (facts.adb == QStringLiteral("offline"))
        return QStringLiteral("replug");
    if (facts.adb == QStringLiteral("device")) {
        // Not knowing whether the app is installed gives no step, rather than a guess between open
        // and install.
        if (!facts.appInstalled)
            return {};
        return *facts.appInstalled ? QStringLiteral("open") : QStringLiteral("install");
    }
    if (!facts.beacon)
        return {};
    // The beacon flags are checked in the order the user has to act: cable, developer options,
    // then debugging. With usb true and dev false the step is dev, whatever adb says.
    if (!facts.beacon->usb)
        return QStringLiteral("cable");
    if (!facts.beacon->dev)
        return QStringLiteral("dev");
    if (!facts.beacon->adb)
        return QStringLiteral("adb");
    // By here the beacon reports cable and debugging on, yet adb gave no usable state. hostUSB
    // equal to false selects unseen; otherwise the step is mode.
    if (facts.hostUSB == false)
        return QStringLiteral("unseen");
    return QStringLiteral("mode");
}

// For example, dev gets the health note and then the reminder, allow only the reminder, and cable
// neither.
QString text(const QString &step, const QString &model)
{
    QString out = sentence(step, model);
    if (out.isEmpty())
        return {};
    if (step == QStringLiteral("dev"))
        out = withHealthNote(out);
    if (isAttachedStep(step))
        out = withReminder(out);
    return out;
}

// Unlike text() for the mode step, this also adds the health note.
QString attachedModeHint(const QString &model)
{
    return withReminder(withHealthNote(sentence(QStringLiteral("mode"), model)));
}

std::optional<QString> attachedHint(bool androidOnUSB, const std::optional<QString> &adbState, const QString &model)
{
    if (!androidOnUSB)
        return std::nullopt;
    // A missing state counts as "none" and, like any state not matched below, ends in the mode
    // hint.
    const QString state = Text::trimmed(adbState.value_or(QStringLiteral("none")));
    if (state == QStringLiteral("unauthorized") || state == QStringLiteral("authorizing"))
        return text(QStringLiteral("allow"), model);
    if (state == QStringLiteral("offline"))
        return text(QStringLiteral("replug"), model);
    if (state == QStringLiteral("device"))
        return text(QStringLiteral("open"), model);
    return attachedModeHint(model);
}

bool holdsTheCable(const QString &text)
{
    // Fragments of the mode, allow, replug, dev and open sentences, in that order. Rewording one
    // of those in the table needs the same change here, or its hint is no longer recognised.
    static const QStringList fragments{QStringLiteral("调试口还没出来"), QStringLiteral("允许 USB 调试"),
                                       QStringLiteral("调试连接卡住"), QStringLiteral("打开开发者选项"),
                                       QStringLiteral("voze没有回应")};
    for (const QString &f : fragments) {
        if (text.contains(f))
            return true;
    }
    return false;
}

int reminderCount(const QString &text)
{
    return int(text.count(remind));
}

} // namespace ConnectionGuide
