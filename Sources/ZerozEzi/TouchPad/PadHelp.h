#pragma once
#include <QString>

// The touch-pad help card.
namespace PadHelp {
inline const QString title = QStringLiteral("操作提示");
inline const QString body =
    QStringLiteral("点一下是继续。双击开关自动朗读。左滑打开问答，右滑关闭。三指按住打开或关掉这张提示。");
// What the desk asks on the pupil's behalf for the pad's "continue" command.
inline const QString continueAsk = QStringLiteral("继续");
}
