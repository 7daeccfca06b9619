/*
 * Chooses banner and reminder texts from what the caller passes in. Nothing is remembered here, so
 * the caller keeps the dismissal and the reminder count.
 */
#include "Dialog/KeyboardPresence.h"

namespace KeyboardPresence {

QString statusText(bool connected, bool dismissed, bool phoneMaster, bool microphone)
{
    if (connected)
        return QStringLiteral("⌨️ 快捷键已就绪 · ") + (microphone ? shortcutSummary : unheardShortcutSummary);
    // Tested after connected, so a dismissal hides the advice to connect a keyboard but not the
    // shortcut summary.
    if (dismissed)
        return {};
    if (phoneMaster)
        return QStringLiteral("⌨️ 手机主控强烈建议连接无线蓝牙/USB-C小键盘，盲操更顺手（点 ✕ 本次不再提示）");
    return QStringLiteral("⌨️ 键盘还没连上 · 建议连接无线蓝牙/USB-C小键盘使用快捷键（点 ✕ 本次不再提示）");
}

const QStringList &studyReminders(bool microphone)
{
    static const QStringList unheard{
        QStringLiteral("学习提醒：按空格（Space）解答当前框选题目，按回车（Enter）展开问答"),
        QStringLiteral("学习提醒：按 Esc 随时收起问答抽屉，按 F8 一键静音"),
        QStringLiteral("学习提醒：外接蓝牙或 USB-C 小键盘盲操更顺手，按 ? 查看完整快捷键"),
    };
    if (!microphone)
        return unheard;
    static const QStringList list{
        QStringLiteral("学习提醒：按住空格左边（LeftAlt）直接说话提问，松开立即发送"),
        QStringLiteral("学习提醒：按空格（Space）解答当前框选题目，按回车（Enter）展开问答"),
        QStringLiteral("学习提醒：按 Esc 随时取消录音或收起问答抽屉，按 F8 一键静音"),
        QStringLiteral("学习提醒：外接蓝牙或 USB-C 小键盘盲操更顺手，按 ? 查看完整快捷键"),
    };
    return list;
}

QString rotatingReminder(qint64 n, bool microphone)
{
    // With the three texts used without a microphone, -4 leaves -1 and gives the second one.
    const QStringList &reminders = studyReminders(microphone);
    // |n| without overflow at the lowest value: the remainder is taken first.
    const qint64 at = n % reminders.size();
    return reminders.at(int(at < 0 ? -at : at));
}

bool isQuietHours(int hour)
{
    // The remainder of a negative hour is negative, hence the added 24: -1 becomes 23 and is
    // quiet.
    const int h = ((hour % 24) + 24) % 24;
    return h >= 23 || h < 8;
}

} // namespace KeyboardPresence
