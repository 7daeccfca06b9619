#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Which phone the desk serves: an iPhone by USB serial, an Android phone by adb serial, or none.
class PhoneLinkTarget
{
public:
    enum class Kind { IPhone, Android, None };

    [[nodiscard]] static PhoneLinkTarget iphone(const QString &serial) { return {Kind::IPhone, serial}; }
    [[nodiscard]] static PhoneLinkTarget android(const QString &serial) { return {Kind::Android, serial}; }
    [[nodiscard]] static PhoneLinkTarget none() { return {Kind::None, {}}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::optional<QString> serial() const;
    [[nodiscard]] bool isIPhone() const { return m_kind == Kind::IPhone; }
    [[nodiscard]] bool isAndroid() const { return m_kind == Kind::Android; }
    bool operator==(const PhoneLinkTarget &) const = default;

    // The picked serial when a list holds it (iPhones first), else the first phone seen,
    // iPhones first; empty serials are ignored.
    [[nodiscard]] static PhoneLinkTarget resolve(const QString &effectivePick, const QStringList &iphoneUSBSerials,
                                                 const QStringList &adbSerials);
    // Empty unless the desk serves another phone than the asking one; then the served phone's
    // name ("安卓手机" for a nameless Android phone).
    [[nodiscard]] static QString presenceBusyLabel(const QString &forPhoneSerial, const PhoneLinkTarget &target,
                                                   const QString &androidName, const QString &iphoneName);
    [[nodiscard]] static bool shouldServeIPhone(const PhoneLinkTarget &target) { return target.isIPhone(); }

private:
    PhoneLinkTarget(Kind kind, const QString &serial) : m_kind(kind), m_serial(serial) {}
    Kind m_kind = Kind::None;
    QString m_serial;
};
