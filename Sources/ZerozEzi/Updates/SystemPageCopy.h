#pragma once
#include <QString>
#include <QStringList>

// Every user-facing text of the system page and of the model status bar.
namespace SystemPageCopy {
inline const QString accountTitle = QStringLiteral("账号服务");
inline const QString accountSubtitle = QStringLiteral("查看答案需登录；本地使用不强制登录。改手机号和密码在登录页。客服在本页最下面。");
inline const QString switchNote = QStringLiteral("现在的登录会保留。新的登录成功以后，才会换成新账号。");
inline const QString codeHint = QStringLiteral(
    "💡 验证码获取方式：点击下方「打开登录页」，在网页填写邮箱获取 6 位数字验证码；网页验证后将直接打开本软件完成登录。"
    "如果当前浏览器没有打开应用软件，也可以在下方输入框填入该 6 位数字验证码来验证并登录。");
inline const QString switchAccount = QStringLiteral("切换账号");
inline const QString logout = QStringLiteral("注销当前登录");
inline const QString logoutConfirm = QStringLiteral("确定注销当前登录？只有这一步会清除本机登录。退出程序不会清除。");
inline const QString exit = QStringLiteral("退出");
inline const QString exitTip = QStringLiteral("退出程序，登录会保留");
// The same button while nobody is signed in: no login to keep, and not to be read as signing out.
inline const QString exitSignedOut = QStringLiteral("退出程序");
inline const QString exitSignedOutTip = QStringLiteral("关掉voze");
inline const QString profile = QStringLiteral("改手机号和密码");
inline const QString profileTip = QStringLiteral("在登录页修改手机号和密码");
inline const QString support = QStringLiteral("客服");
inline const QString supportTip = QStringLiteral("滚到本页最下面的客服");
inline const QString openLogin = QStringLiteral("打开登录页");
inline const QString confirm = QStringLiteral("确认");
inline const QString codePlaceholder = QStringLiteral("输入6位验证码");
inline const QString cancel = QStringLiteral("取消");
inline const QString checkupTitle = QStringLiteral("系统服务检测");
inline const QString checkupBody = QStringLiteral("打开检测中心查看各项状态。检测只报告，不自动改设置。");
inline const QString checkupButton = QStringLiteral("打开检测中心");
inline const QString helpButton = QStringLiteral("帮助中心");
inline const QString versionTitle = QStringLiteral("版本检查");
inline const QString versionBody = QStringLiteral("这里是当前安装的发布版本。");
inline const QString versionInfo = QStringLiteral("版本信息");
inline const QString replay = QStringLiteral("重新播放向导");
inline const QString updateTitle = QStringLiteral("更新");
inline const QString updateBody = QStringLiteral("有新版本时在这里升级。");
inline const QString supportTitle = QStringLiteral("客服");
inline const QString usage = QStringLiteral("用量");
inline const QString usageTip = QStringLiteral("打开用量页");
inline const QString addModel = QStringLiteral("新增");
inline const QString addModelTip = QStringLiteral("在登录页新增个人模型；本页不做添加表单");
inline const QString modelCaption = QStringLiteral(
    "本页只选用已配置、能生效的项；系统保底为默认。新增与三字段配置请到个人中心（本页不做网址/模型名/API Key 编辑）。"
    "产品路径仅 DeepSeek / 系统保底。");

// The five card titles in page order.
[[nodiscard]] const QStringList &sections();
// All 33 texts above, in that order, for a host that checks or translates them as a set.
[[nodiscard]] const QStringList &userFacing();
}
