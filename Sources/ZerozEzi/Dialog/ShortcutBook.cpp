/*
 * Supplies the wording for keys and actions and makes the two kinds of change to a binding map:
 * migrating a stored one and assigning one key. Both return a new map beside their outcome and
 * leave the argument as it was, so the caller must keep the result. Maps hold tokens; display
 * names go into texts only.
 */
#include "Dialog/ShortcutBook.h"

#include "Support/Text.h"

namespace ShortcutBook {

QString display(const QString &token)
{
    static const QMap<QString, QString> names{
        {QStringLiteral("LeftAlt"), QStringLiteral("空格左边")}, {QStringLiteral("RightAlt"), QStringLiteral("右 Alt")},
        {QStringLiteral("Space"), QStringLiteral("空格")},       {QStringLiteral("Return"), QStringLiteral("回车")},
        {QStringLiteral("Escape"), QStringLiteral("Esc")},
    };
    return names.value(token, token);
}

QString detail(const QString &action)
{
    static const QMap<QString, QString> details{
        {QStringLiteral("voice"), QStringLiteral("按住录音，松开就发送。鼠标点麦克风是另一套：点一下开始，再点一下发送")},
        {QStringLiteral("solve"), QStringLiteral("对当前题目做导学解答")},
        {QStringLiteral("chat"), QStringLiteral("展开问答；正在说话时则发送")},
        {QStringLiteral("level1"), QStringLiteral("按钮已收起。按键不再切换，回答始终不给最终答案")},
        {QStringLiteral("level2"), QStringLiteral("按钮已收起。按键不再切换，回答始终不给最终答案")},
        {QStringLiteral("level3"), QStringLiteral("按钮已收起。按键不再切换，回答始终不给最终答案")},
        {QStringLiteral("cancel"), QStringLiteral("一次关闭所有浮层（动画、脑图、放大图、问答、提示窗、录音），只留画面")},
        {QStringLiteral("fullscreen"), QStringLiteral("进入或退出全屏")},
        {QStringLiteral("mute"), QStringLiteral("按一下静音，再按一下恢复。正在打字时也会生效")},
        {QStringLiteral("guide"), QStringLiteral("弹出快捷键与空间手势提示表")},
        {QStringLiteral("control"), QStringLiteral("打开设置总控（控制中心）")},
        {QStringLiteral("keyboardGuide"), QStringLiteral("打开外接或蓝牙键盘配对与连接向导")},
    };
    // An unknown action gives an empty text, whereas display falls back to the token itself.
    return details.value(action);
}

Migrated migrate(const ShortcutMap::Map &stored)
{
    ShortcutMap::Map map = ShortcutMap::defaults();
    // Walking the known order drops stored actions that aren't in it, and an action stored empty
    // or not at all keeps its default.
    for (const QString &action : ShortcutMap::order()) {
        const QString token = stored.value(action);
        if (!token.isEmpty())
            map.insert(action, token);
    }
    if (map.value(QStringLiteral("voice")) == u"V")
        map.insert(QStringLiteral("voice"), QStringLiteral("LeftAlt"));
    // Also true when just a default was filled in, such as for a stored map without "guide".
    return Migrated{map, map != stored};
}

Assigned assign(const QString &action, const QString &token, const ShortcutMap::Map &map)
{
    const QString t = Text::trimmed(token);
    // ShortcutKeys::token gives an empty token for a key that produced nothing, so such a press is
    // refused here.
    if (t.isEmpty() || t == u"RightAlt")
        return Assigned{map, QStringLiteral("这个键不能用作快捷键")};
    // The action's own entry is skipped, so assigning its present key again succeeds. Giving "F8"
    // to "guide" while "mute" holds it returns the map unchanged with a note.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.key() != action && it.value() == t)
            return Assigned{map, display(t) + QStringLiteral(" 已经用于")
                                     + ShortcutMap::titles().value(it.key(), it.key())};
    ShortcutMap::Map next = map;
    // Replaces the action's former token, which frees that key for another action.
    next.insert(action, t);
    return Assigned{next, {}};
}

} // namespace ShortcutBook
