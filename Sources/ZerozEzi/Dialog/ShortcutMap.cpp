/*
 * Holds the built-in bindings, the order of the actions and their titles, and does the lookups
 * between them. A key press travels from its code through token to a token text, which action then
 * seeks in the map in use. The three tables are tied together by the action names, so a new action
 * needs an entry in each.
 */
#include "ShortcutMap.h"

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
    // ShortcutBook::migrate reads stored tokens for these names alone; an action missing here
    // would lose the user's binding and fall back to its default.
    static const QStringList list{QStringLiteral("voice"),      QStringLiteral("solve"), QStringLiteral("chat"),
                                  QStringLiteral("cancel"),     QStringLiteral("fullscreen"), QStringLiteral("mute"),
                                  QStringLiteral("guide"),      QStringLiteral("control"), QStringLiteral("keyboardGuide")};
    return list;
}

const QMap<QString, QString> &titles()
{
    // ShortcutBook::assign names the holder of a taken key by these titles, or by the bare action
    // name if there is none.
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
    // A named key's code outranks its characters, so the space bar gives "Space" and not a blank.
    // Code 31 has no case, so O is stored by its character, and absent characters give an empty
    // token.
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
    // Tokens are compared exactly, so "B" doesn't find an action bound to "b". The first match
    // ends the search, which is why a token should have one holder; ShortcutBook::assign refuses a
    // second.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value() == token)
            return it.key();
    return std::nullopt;
}

} // namespace ShortcutMap
