#pragma once
#include "PhoneLink/PhoneLinkTarget.h"
#include "Transport/AndroidAdb.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

class AndroidReverse;
class QSettings;

// Which one of the attached phones the desk serves. When several are connected the desk
// uses only the chosen one; when none is chosen, or it is not there, the first one found.
// The saved pick lives in the settings, a pick for this run only in memory; the latter wins.
class PhonePick
{
public:
    struct Phone {
        QString serial;   // usbmuxd's serial, or adb's exactly as "adb devices" prints it
        QString kind;     // "iphone" or "android"
        QString name;     // "Pixel 7 · 数据线", "iPhone · 数据线 · …A1B2C3"
        QString hardware; // Android: "ro.serialno"; may be empty. iPhone: empty.
        bool operator==(const Phone &) const = default;
    };
    static inline const QString savedKey = QStringLiteral("pickedPhoneSerial");

    // "10.0.0.7:5555" and "adb-XYZ._adb-tls-connect._tcp" are wireless; anything else
    // (iPhones, Android phones on the cable) is a cable serial.
    [[nodiscard]] static bool isWireless(const QString &serial);
    // The serials of "adb devices" output in state "device", in the order printed.
    [[nodiscard]] static QStringList adbSerials(const QString &devicesOutput);
    // picked when listed, else the first serial, else nothing.
    [[nodiscard]] static std::optional<QString> choose(const QStringList &serials, const QString &picked);
    // Cable phones first (order otherwise kept); one entry per "ro.serialno" (the serial
    // when that is empty), the first one kept.
    [[nodiscard]] static QList<Phone> merge(const QList<Phone> &phones);
    // Every candidate: the adb phones that are ready, then the given USB iPhones. Blocks
    // while adb runs (each call within adb's limit); call it off the main thread.
    [[nodiscard]] static QList<Phone> scan(const AndroidAdb &adb, const QStringList &iphoneSerials);

    // settings: where the saved pick lives; it must outlive this object.
    explicit PhonePick(QSettings &settings);
    PhonePick(const PhonePick &) = delete;
    PhonePick &operator=(const PhonePick &) = delete;

    // The adb side: kicked first on a change, asked for its phones by currentTarget.
    void attach(AndroidReverse *android);
    // Called on every change after the adb side, in the order added: the usbmuxd client,
    // the session link, the stream desk. Each must be safe from any thread.
    void addChangeListener(std::function<void()> listener);
    // The same for an owner that may go first: it removes its listeners before it goes.
    void addChangeListener(const void *owner, std::function<void()> listener);
    void removeChangeListeners(const void *owner);

    // Any thread.
    [[nodiscard]] QString picked() const;
    // Saves the pick and drops this run's pick; notifies when either changed.
    void setPicked(const QString &serial);
    [[nodiscard]] QString sessionOverride() const;
    void setSessionOverride(const QString &serial);
    // This run's pick when set, else the saved one.
    [[nodiscard]] QString effectivePick() const;
    void notifyChanged();
    // The phone the desk serves. The first time a pick that is no USB iPhone is asked about,
    // it waits for the adb side's first pass, so a saved Android pick wins at start-up. Never
    // call it on the adb side's own thread.
    [[nodiscard]] PhoneLinkTarget currentTarget(const QStringList &iphoneSerials) const;

private:
    QSettings &m_settings;
    mutable std::mutex m_settingsLock; // QSettings is not shared across threads unguarded
    mutable std::mutex m_pickLock;     // guards the session override only
    QString m_sessionOverride;
    AndroidReverse *m_android = nullptr;
    // Held while the listeners run, so one removed is never called afterwards.
    mutable std::mutex m_listenerLock;
    std::vector<std::pair<const void *, std::function<void()>>> m_listeners;
};
