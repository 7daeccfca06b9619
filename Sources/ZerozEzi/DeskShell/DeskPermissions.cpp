#include "DeskPermissions.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<DeskAuth, const char16_t *>, 6> authNames{{
    {DeskAuth::NotDetermined, u"notDetermined"},
    {DeskAuth::Restricted, u"restricted"},
    {DeskAuth::Denied, u"denied"},
    {DeskAuth::Authorized, u"authorized"},
    {DeskAuth::Unknown, u"unknown"},
    {DeskAuth::Missing, u"missing"},
}};

const QString cameraURL = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
const QString microphoneURL =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
const QString speechURL =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition");

DeskPermissionLine make(const char16_t *kind, const QString &line, const QString &url)
{
    return {QString::fromUtf16(kind), line, url, DeskPermissions::buttonTitle};
}

} // namespace

QString toString(DeskAuth auth)
{
    for (const auto &[value, name] : authNames) {
        if (value == auth)
            return QString::fromUtf16(name);
    }
    return QStringLiteral("unknown");
}

std::optional<DeskAuth> deskAuthFromString(const QString &text)
{
    for (const auto &[value, name] : authNames) {
        if (text == QStringView(name))
            return value;
    }
    return std::nullopt;
}

namespace DeskPermissions {
bool turnedOff(DeskAuth auth)
{
    return auth == DeskAuth::Restricted || auth == DeskAuth::Denied;
}


std::optional<DeskPermissionLine> line(DeskAuth microphone, DeskAuth speech, DeskAuth camera, bool sourceIsMacCamera,
                                       bool needsMacMicrophone, bool needsMacSpeech)
{
    if (sourceIsMacCamera && turnedOff(camera))
        return make(u"camera", QStringLiteral("摄像头权限已关闭。本机摄像头打不开，画面仍走手机有线。"), cameraURL);
    // No device is no permission matter: no settings button, only what to do.
    if (needsMacMicrophone && microphone == DeskAuth::Missing)
        return DeskPermissionLine{QStringLiteral("microphone"), noMicrophoneLine, QString(), QString()};
    if (needsMacMicrophone && turnedOff(microphone))
        return make(u"microphone", QStringLiteral("麦克风权限已关闭。这台电脑听不到你说话。"), microphoneURL);
    if (needsMacSpeech && turnedOff(speech))
        return make(u"speech", QStringLiteral("语音识别权限已关闭。说的话转不成文字。"), speechURL);
    return std::nullopt;
}

std::optional<DeskPermissionLine> holdHint(DeskAuth microphone, DeskAuth speech)
{
    if (microphone == DeskAuth::Authorized && speech == DeskAuth::Authorized)
        return std::nullopt;
    if (microphone == DeskAuth::Missing)
        return DeskPermissionLine{QStringLiteral("microphone"),
                                  QStringLiteral("没有找到麦克风。按住说话等手机把这句话送进对话。"), QString(), QString()};
    if (microphone == DeskAuth::Authorized)
        return make(u"speech", QStringLiteral("这台电脑的语音识别还不能用。按住说话等手机把这句话送进对话。"), speechURL);
    return make(u"microphone", QStringLiteral("这台电脑的麦克风还不能用。按住说话等手机把这句话送进对话。"),
                microphoneURL);
}

} // namespace DeskPermissions
