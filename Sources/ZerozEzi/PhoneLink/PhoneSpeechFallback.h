#pragma once
#include <QString>

// Whether the computer repeats a sentence the phone failed to speak, and the voice route's texts.
namespace PhoneSpeechFallback {
inline const QString macStatus = QStringLiteral("手机没读出来，改用本机朗读");
inline const QString phoneFailStatus =
    QStringLiteral("播放失败：手机原声未响应。电脑扬声器已保持静音，未回退本机 TTS。");
inline const QString phoneNoLinkStatus =
    QStringLiteral("播放失败：手机控制链路未就绪。请检查 USB/手机端，电脑端已禁播。");
inline const QString routeLockedCaption = QStringLiteral("路由已锁定：用户手动指定优先，后台探测只读不覆盖。");
inline const QString probeFailStatus =
    QStringLiteral("探测失败：语音路由节点不可用，请手动指定后加锁；不会静默回退。");
inline const QString fiveStepHint =
    QStringLiteral("路由五步：探测 → 默认优选 → 用户手动指定 → 加锁持久化 → 后台探测只读不覆盖。");

// True only when the phone's own voice is not the chosen one, there is text, and the phone's
// acknowledgement is no "start", "done" or "end".
[[nodiscard]] bool useMacVoice(const QString &ack, const QString &text, bool phoneNativeSelected);
// Without knowing the chosen voice the computer never speaks over the phone.
[[nodiscard]] bool useMacVoice(const QString &ack, const QString &text);
}
