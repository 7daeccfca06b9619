#pragma once
#include "PhoneLink/PhoneAppLaunch.h"
#include "PhoneLink/PhoneLinkTarget.h"
#include "PhoneLink/PhoneWake.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;
class QSettings;

// What waking the phone app needs from its surroundings; tests swap every part.
struct PhoneWakeLaunchConfig {
    // The phone the desk serves, given the USB iPhone serials.
    std::function<PhoneLinkTarget(const QStringList &iphoneSerials)> currentTarget;
    // A fresh usbmuxd listing; empty: none.
    std::function<QStringList()> iphoneSerials;
    // The serial of the USB iPhone the desk serves; empty when there is none.
    std::function<QString()> preferredUSBSerial;
    // The pupil's switch for automatic waking: nothing when unset or not a flag.
    std::function<std::optional<bool>()> autoWake;
    QString xcrun;
    QString xcodeDevicectl;
    QString developerDir;
    QString linkStatePath;
    QString wakeLogPath;
    int limitMs = 30000;
    std::function<QDateTime()> now;
    // The real tools, files and clock; the target, listings and switch must still be given.
    [[nodiscard]] static PhoneWakeLaunchConfig system();
};

// Starts the phone app on the cabled iPhone with the device tool, off the main thread. It
// checks that an iPhone is served, honours the switch for automatic waking, tries the older
// app identifier when the current one is not installed, and writes one wake-log line per
// attempt that ran the tool.
class PhoneWakeLaunch
{
public:
    using Config = PhoneWakeLaunchConfig;
    struct Outcome {
        bool ok = false;
        QString reason; // one line for the pupil
        PhoneWake::Kind kind = PhoneWake::Kind::Failed;
        QString device; // the tool's device argument; empty when an Android phone is served
        QString bundle;
        bool operator==(const Outcome &) const = default;
    };
    struct Run {
        int status = -1;
        QString output; // standard output, a blank, standard error
        bool operator==(const Run &) const = default;
    };
    static inline const QString autoWakeKey = QStringLiteral("zizivizo.autoWakePhone");

    explicit PhoneWakeLaunch(Config config);

    // Returns at once; completion gets the outcome on the main thread, unless context (a
    // main-thread object) is gone by then.
    void launch(const PhoneAppLaunch::Request &request, bool automatic, QObject *context,
                std::function<void(const Outcome &)> completion) const;
    // Blocks for as long as the tool runs (two attempts of up to two runs each at worst).
    [[nodiscard]] Outcome launchOffMain(const PhoneAppLaunch::Request &request, bool automatic) const;

    // The stored switch: true or false when it holds a flag, nothing otherwise.
    [[nodiscard]] static std::optional<bool> autoWakeFlag(const QSettings &settings);
    // The tool's arguments for the trace, with the environment's JSON left out: it may carry
    // values that are not the trace's business.
    [[nodiscard]] static QString traceArguments(const QStringList &arguments);

private:
    [[nodiscard]] Run runDevicectl(const QString &device, const QString &bundle,
                                   const PhoneAppLaunch::Request &request) const;
    [[nodiscard]] Run run(const QString &executable, const QStringList &arguments) const;

    const Config m_config;
};
