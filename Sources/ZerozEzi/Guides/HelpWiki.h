#pragma once
#include <QString>

// The online help: one "wiki" page under the sign-in pages' web base, the topic as fragment.
namespace HelpWiki {
inline const QString centerCaption = QStringLiteral("在浏览器里打开帮助。不需要登录。");
inline const QString phoneGuideTitle = QStringLiteral("打开图文教程");
inline const QString keyboardGuideTitle = QStringLiteral("查看快捷键与空间手势图解指南 →");
inline const QString phoneGuideTopic = QStringLiteral("phone/intro");
inline const QString keyboardGuideTopic = QStringLiteral("keyboard/shortcuts");
// "<base>/wiki/#<topic>", or the help root "<base>/wiki/" for an empty topic.
[[nodiscard]] QString url(const QString &topic, const QString &base);
}
