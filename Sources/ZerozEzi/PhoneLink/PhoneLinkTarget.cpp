/*
 * Chooses which phone the desk links to from the serials on the cable, and names the phone in use
 * when another one asks. A pick that is still plugged in wins; otherwise the first iPhone goes
 * before the first Android phone.
 */
#include "PhoneLinkTarget.h"

#include "Support/Text.h"

namespace {

QStringList withoutEmpty(QStringList serials)
{
    // An empty serial would otherwise count as a connected phone and could be chosen as the first.
    serials.removeAll(QString());
    return serials;
}

} // namespace

std::optional<QString> PhoneLinkTarget::serial() const
{
    if (m_kind == Kind::None)
        return std::nullopt;
    return m_serial;
}

PhoneLinkTarget PhoneLinkTarget::resolve(const QString &effectivePick, const QStringList &iphoneUSBSerials,
                                         const QStringList &adbSerials)
{
    const QStringList iphones = withoutEmpty(iphoneUSBSerials);
    const QStringList androids = withoutEmpty(adbSerials);
    if (!effectivePick.isEmpty()) {
        // A pick found in neither list is not an error; it falls through to the default order
        // below.
        if (iphones.contains(effectivePick))
            return iphone(effectivePick);
        if (androids.contains(effectivePick))
            return android(effectivePick);
    }
    if (!iphones.isEmpty())
        return iphone(iphones.first());
    if (!androids.isEmpty())
        return android(androids.first());
    return none();
}

QString PhoneLinkTarget::presenceBusyLabel(const QString &forPhoneSerial, const PhoneLinkTarget &target,
                                           const QString &androidName, const QString &iphoneName)
{
    // The target phone itself gets no label, nor does anyone while there is no target.
    if (target.m_kind == Kind::None || forPhoneSerial == target.m_serial)
        return {};
    if (target.isIPhone())
        return iphoneName;
    const QString name = Text::trimmed(androidName);
    return name.isEmpty() ? QStringLiteral("安卓手机") : name;
}
