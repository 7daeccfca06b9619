/*
 * Decides which cameras the desk may offer as a picture source and turns a saved choice back into
 * a usable one. Both allowed and resolved ask blocksPhone, so a camera left out of the picker
 * can't come back through a saved setting either.
 */
#include "ContinuityCameraGate.h"

#include "Support/Text.h"

#include <algorithm>

namespace ContinuityCameraGate {

namespace {

const QString phoneId = QStringLiteral("phone");
const QString camPrefix = QStringLiteral("cam:");

bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
{
    return std::any_of(words.begin(), words.end(), [&](const char16_t *w) { return text.contains(QStringView(w)); });
}

} // namespace

VideoChoice phone()
{
    return {phoneId, QStringLiteral("手机有线画面")};
}

bool blocksPhone(const CaptureDeviceFace &device)
{
    if (device.continuity)
        return true;
    // The face is lowercased first, so the words searched for here and below must stay lowercase:
    // a camera named "Desk View" matches "desk view".
    if (containsAny(device.type.toLower(), {u"continuity", u"deskview"}))
        return true;
    const QString face = (device.name + u' ' + device.modelID).toLower();
    return containsAny(face, {u"iphone", u"continuity", u"desk view", u"deskview"});
}

QList<VideoChoice> allowed(const QList<CaptureDeviceFace> &devices)
{
    QList<VideoChoice> choices{phone()};
    for (const CaptureDeviceFace &device : devices) {
        if (blocksPhone(device))
            continue;
        const QString title = Text::trimmed(device.name);
        choices.append({camPrefix + device.id, title.isEmpty() ? QStringLiteral("本机摄像头") : title});
    }
    return choices;
}

QString resolved(const QString &saved, const QList<CaptureDeviceFace> &devices)
{
    const QString s = Text::trimmed(saved);
    if (!s.startsWith(camPrefix))
        return phoneId;
    const QString id = s.mid(camPrefix.size());
    for (const CaptureDeviceFace &device : devices) {
        // A present camera that is really the phone falls back to the wired channel, like one that
        // is gone.
        if (device.id == id)
            return blocksPhone(device) ? phoneId : camPrefix + id;
    }
    return phoneId;
}

} // namespace ContinuityCameraGate
