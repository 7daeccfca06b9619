#pragma once
#include <QString>
#include <optional>

// The platform's camera, microphone and speech-recognition states, mapped by the caller.
// Missing: there is no such device at all, which no permission can change.
enum class DeskAuth { NotDetermined, Restricted, Denied, Authorized, Unknown, Missing };
[[nodiscard]] QString toString(DeskAuth auth); // "notDetermined", "restricted", …, "missing"
[[nodiscard]] std::optional<DeskAuth> deskAuthFromString(const QString &text);

// A missing permission and where the user turns it on.
struct DeskPermissionLine {
    QString kind; // "camera", "microphone" or "speech"
    QString line;
    QString settingsURL;
    QString button;
    bool operator==(const DeskPermissionLine &) const = default;
};

namespace DeskPermissions {
inline const QString buttonTitle = QStringLiteral("系统设置");
// The button where this computer has no settings panel to open: it tells what to do instead.
inline const QString howToTitle = QStringLiteral("怎么打开");
inline const QString noMicrophoneLine = QStringLiteral("没有找到麦克风。插上麦克风或耳机后再试。");
// Restricted or denied: the user (or a policy) said no, asking again opens nothing.
[[nodiscard]] bool turnedOff(DeskAuth auth);
// The warning for the first permission the desk needs and the user turned off; not-yet-asked
// and unknown states never warn. Checked in the order camera, microphone, speech.
[[nodiscard]] std::optional<DeskPermissionLine> line(DeskAuth microphone, DeskAuth speech, DeskAuth camera,
                                                     bool sourceIsMacCamera, bool needsMacMicrophone,
                                                     bool needsMacSpeech);
// What the pupil does by hand for a line of this kind ("camera", "microphone"), for a desktop
// without a settings panel the desk can open; "" for any other kind.
[[nodiscard]] QString howTo(const QString &kind);
// Push-to-talk while this computer cannot listen: absent only when both are authorized;
// the speech hint when only the microphone is, else the microphone hint (or, with no
// microphone at all, the line that says so).
[[nodiscard]] std::optional<DeskPermissionLine> holdHint(DeskAuth microphone, DeskAuth speech);
}
