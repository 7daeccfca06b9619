/*
 * Turns permission states into the one line of text the desk shows, with a settings link and
 * button where a panel exists. One table serves both directions between states and names. The line
 * and holdHint functions each return at their first match, so the order of their checks is the
 * priority.
 */
#include "DeskPermissions.h"

#include <array>
#include <utility>

namespace {

// A new DeskAuth value needs a row and a larger array size here; without the row toString gives
// "unknown" and its name can't be read back.
constexpr std::array<std::pair<DeskAuth, const char16_t *>, 6> authNames{{
    {DeskAuth::NotDetermined, u"notDetermined"},
    {DeskAuth::Restricted, u"restricted"},
    {DeskAuth::Denied, u"denied"},
    {DeskAuth::Authorized, u"authorized"},
    {DeskAuth::Unknown, u"unknown"},
    {DeskAuth::Missing, u"missing"},
}};

// The desktop's settings panels, opened by the desk with what this computer has ("settings:"
// followed by the panel). Recognition runs inside the desk: no panel turns it on.
const QString cameraURL = QStringLiteral("settings:camera");
const QString microphoneURL = QStringLiteral("settings:sound");
// Stays empty on purpose: make gives a line without a URL no button.
const QString speechURL;

DeskPermissionLine make(const char16_t *kind, const QString &line, const QString &url)
{
    return {QString::fromUtf16(kind), line, url, url.isEmpty() ? QString() : DeskPermissions::buttonTitle};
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

// The match is exact and case-sensitive; "Denied" gives nullopt, which differs from the state
// named "unknown".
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
    // The camera counts only while it is the chosen source; with the phone as source a denied
    // camera gives no warning.
    if (sourceIsMacCamera && turnedOff(camera))
        return make(u"camera", QStringLiteral("摄像头权限已关闭。本机摄像头打不开，画面仍走手机有线。"), cameraURL);
    // No device is no permission matter: no settings button, only what to do.
    if (needsMacMicrophone && microphone == DeskAuth::Missing)
        return DeskPermissionLine{QStringLiteral("microphone"), noMicrophoneLine, QString(), QString()};
    if (needsMacMicrophone && turnedOff(microphone))
        return make(u"microphone", QStringLiteral("麦克风权限已关闭。这台电脑听不到你说话。"), microphoneURL);
    if (needsMacSpeech && turnedOff(speech))
        return make(u"speech", QStringLiteral("语音识别用不了。说的话转不成文字。"), speechURL);
    return std::nullopt;
}

QString howTo(const QString &kind)
{
    if (kind == QLatin1String("camera"))
        return QStringLiteral("打开系统设置里的隐私设置，允许使用摄像头；或插好摄像头后，在画面来源里再选一次。");
    if (kind == QLatin1String("microphone"))
        return QStringLiteral("打开系统设置里的声音设置，在输入设备里选好麦克风并取消静音，再回到voze。");
    return {};
}

std::optional<DeskPermissionLine> holdHint(DeskAuth microphone, DeskAuth speech)
{
    // Unlike line, this wants a positive yes: NotDetermined or Unknown also brings up a hint.
    if (microphone == DeskAuth::Authorized && speech == DeskAuth::Authorized)
        return std::nullopt;
    if (microphone == DeskAuth::Missing)
        return DeskPermissionLine{QStringLiteral("microphone"),
                                  QStringLiteral("没有找到麦克风。按住说话等手机把这句话送进对话。"), QString(), QString()};
    // Both being authorized was ruled out above, so here speech is what is lacking.
    if (microphone == DeskAuth::Authorized)
        return make(u"speech", QStringLiteral("这台电脑的语音识别还不能用。按住说话等手机把这句话送进对话。"), speechURL);
    // Reached for any other microphone state, whatever speech is: with both denied the pupil sees
    // only the microphone hint.
    return make(u"microphone", QStringLiteral("这台电脑的麦克风还不能用。按住说话等手机把这句话送进对话。"),
                microphoneURL);
}

} // namespace DeskPermissions
