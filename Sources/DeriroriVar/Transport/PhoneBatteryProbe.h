#pragma once
#include "PhoneLink/PhoneBatteryReading.h"
#include "PhoneLink/PhoneLinkTarget.h"
#include "Transport/AndroidAdb.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the battery reading needs from its surroundings; tests swap every part.
struct PhoneBatteryProbeConfig {
    AndroidAdb adb = AndroidAdb::system();
    // The phone the desk serves, given the USB iPhone serials.
    std::function<PhoneLinkTarget(const QStringList &iphoneSerials)> currentTarget;
    std::function<QStringList()> iphoneSerials;
    // The serial of the USB iPhone the desk serves; empty when there is none.
    std::function<QString()> preferredUSBSerial;
    // libimobiledevice's "ideviceinfo": a bare name is looked up on PATH.
    QString ideviceinfo;
    int toolLimitMs = 15000;
    // The real tools and folders; the target and listings must still be given.
    [[nodiscard]] static PhoneBatteryProbeConfig system();
};

// Reads the served phone's battery: adb's battery dump for an Android phone, the lockdown
// battery domain ("ideviceinfo -q com.apple.mobile.battery") for an iPhone, each falling back
// to the other.
class PhoneBatteryProbe
{
public:
    using Config = PhoneBatteryProbeConfig;
    explicit PhoneBatteryProbe(Config config);

    // Blocks while the tools run; call it off the main thread.
    [[nodiscard]] PhoneBatteryReading read() const;
    // The first phone of "adb devices" output in state "device", or empty.
    [[nodiscard]] static QString adbSerial(const QString &devicesOutput);

private:
    [[nodiscard]] PhoneBatteryReading readADB(const QString &adb, const QString &preferredSerial) const;
    [[nodiscard]] PhoneBatteryReading readIdeviceinfo(const QString &device) const;

    const Config m_config;
};
