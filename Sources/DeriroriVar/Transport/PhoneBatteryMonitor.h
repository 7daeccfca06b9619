#pragma once
#include "PhoneLink/PhoneBatteryReading.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The one short battery line of the served phone that the views show ("85% · 充电中 · 37°C",
// "未配置" while nothing is known). Main thread; the reading itself runs in the background,
// at most one at a time and at most one per 20 s.
class PhoneBatteryMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the desk")
    Q_PROPERTY(QString line READ line NOTIFY lineChanged)
public:
    static constexpr int refreshEveryMs = 20000;
    // read: blocking, runs off the main thread. nowSeconds: seconds since 1970, any thread.
    PhoneBatteryMonitor(std::function<PhoneBatteryReading()> read, std::function<double()> nowSeconds,
                        QObject *parent = nullptr);

    [[nodiscard]] QString line() const { return m_line; }
    [[nodiscard]] std::optional<PhoneBatteryCache> cache() const { return m_cache; }
    [[nodiscard]] bool busy() const { return m_busy; }

    // A refresh now and then every 20 s; later calls do nothing.
    void start();
    // Republishes a fresh cached line, or starts a reading unless one runs.
    void refresh();

    // The desk's one monitor once the app made it; views read it from here.
    [[nodiscard]] static PhoneBatteryMonitor *desk();
    static void setDesk(PhoneBatteryMonitor *monitor);

Q_SIGNALS:
    void lineChanged();
    void readingDone(); // a background reading's line is in

private:
    void setLine(const QString &line);

    std::function<PhoneBatteryReading()> m_read;
    std::function<double()> m_now;
    QString m_line;
    std::optional<PhoneBatteryCache> m_cache;
    bool m_busy = false;
    QTimer *m_timer = nullptr;
};
