#include "ShortcutMap.h"

#include "Support/Text.h"

#include <cstdlib>

namespace ShortcutMap {

const Map &defaults()
{
    static const Map map{
        {QStringLiteral("voice"), QStringLiteral("LeftAlt")},   {QStringLiteral("solve"), QStringLiteral("Space")},
        {QStringLiteral("chat"), QStringLiteral("Return")},     {QStringLiteral("cancel"), QStringLiteral("Escape")},
        {QStringLiteral("fullscreen"), QStringLiteral("F11")},  {QStringLiteral("mute"), QStringLiteral("F8")},
        {QStringLiteral("guide"), QStringLiteral("F1")},        {QStringLiteral("control"), QStringLiteral("F2")},
        {QStringLiteral("keyboardGuide"), QStringLiteral("F3")},
    };
    return map;
}

const QStringList &order()
{
    static const QStringList list{QStringLiteral("voice"),      QStringLiteral("solve"), QStringLiteral("chat"),
                                  QStringLiteral("cancel"),     QStringLiteral("fullscreen"), QStringLiteral("mute"),
                                  QStringLiteral("guide"),      QStringLiteral("control"), QStringLiteral("keyboardGuide")};
    return list;
}

const QMap<QString, QString> &titles()
{
    static const QMap<QString, QString> map{
        {QStringLiteral("voice"), QStringLiteral("语音对讲")},          {QStringLiteral("solve"), QStringLiteral("解答当前题目")},
        {QStringLiteral("chat"), QStringLiteral("打开问答")},           {QStringLiteral("cancel"), QStringLiteral("取消或收起")},
        {QStringLiteral("fullscreen"), QStringLiteral("全屏")},         {QStringLiteral("mute"), QStringLiteral("全局静音")},
        {QStringLiteral("guide"), QStringLiteral("快捷键提示表")},      {QStringLiteral("control"), QStringLiteral("控制中心")},
        {QStringLiteral("keyboardGuide"), QStringLiteral("蓝牙键盘配对向导")},
    };
    return map;
}

QString token(quint16 keyCode, const std::optional<QString> &characters)
{
    switch (keyCode) {
    case 36: return QStringLiteral("Return");
    case 49: return QStringLiteral("Space");
    case 53: return QStringLiteral("Escape");
    case 58: return QStringLiteral("LeftAlt");
    case 122: return QStringLiteral("F1");
    case 120: return QStringLiteral("F2");
    case 99: return QStringLiteral("F3");
    case 100: return QStringLiteral("F8");
    case 103: return QStringLiteral("F11");
    default: return characters.value_or(QString());
    }
}

std::optional<QString> action(const QString &token, const Map &map)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value() == token)
            return it.key();
    return std::nullopt;
}

} // namespace ShortcutMap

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
    return details.value(action);
}

Migrated migrate(const ShortcutMap::Map &stored)
{
    ShortcutMap::Map map = ShortcutMap::defaults();
    for (const QString &action : ShortcutMap::order()) {
        const QString token = stored.value(action);
        if (!token.isEmpty())
            map.insert(action, token);
    }
    if (map.value(QStringLiteral("voice")) == u"V")
        map.insert(QStringLiteral("voice"), QStringLiteral("LeftAlt"));
    return Migrated{map, map != stored};
}

Assigned assign(const QString &action, const QString &token, const ShortcutMap::Map &map)
{
    const QString t = Text::trimmed(token);
    if (t.isEmpty() || t == u"RightAlt")
        return Assigned{map, QStringLiteral("这个键不能用作快捷键")};
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.key() != action && it.value() == t)
            return Assigned{map, display(t) + QStringLiteral(" 已经用于")
                                     + ShortcutMap::titles().value(it.key(), it.key())};
    ShortcutMap::Map next = map;
    next.insert(action, t);
    return Assigned{next, {}};
}

} // namespace ShortcutBook

namespace KeyboardPresence {

QString statusText(bool connected, bool dismissed, bool phoneMaster)
{
    if (connected)
        return QStringLiteral("⌨️ 快捷键已就绪 · ") + shortcutSummary;
    if (dismissed)
        return {};
    if (phoneMaster)
        return QStringLiteral("⌨️ 手机主控强烈建议连接无线蓝牙/USB-C小键盘，盲操更顺手（点 ✕ 本次不再提示）");
    return QStringLiteral("⌨️ 键盘还没连上 · 建议连接无线蓝牙/USB-C小键盘使用快捷键（点 ✕ 本次不再提示）");
}

const QStringList &studyReminders()
{
    static const QStringList list{
        QStringLiteral("学习提醒：按住空格左边（LeftAlt/⌘）直接说话提问，松开立即发送"),
        QStringLiteral("学习提醒：按空格（Space）解答当前框选题目，按回车（Enter）展开问答"),
        QStringLiteral("学习提醒：按 Esc 随时取消录音或收起问答抽屉，按 F8 一键静音"),
        QStringLiteral("学习提醒：外接蓝牙或 USB-C 小键盘盲操更顺手，按 ? 查看完整快捷键"),
    };
    return list;
}

QString rotatingReminder(qint64 n)
{
    // |n| without overflow at the lowest value: the remainder is taken first.
    const qint64 at = n % 4;
    return studyReminders().at(int(at < 0 ? -at : at));
}

bool isQuietHours(int hour)
{
    const int h = ((hour % 24) + 24) % 24;
    return h >= 23 || h < 8;
}

} // namespace KeyboardPresence
